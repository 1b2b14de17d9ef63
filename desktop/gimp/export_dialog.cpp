// SPDX-License-Identifier: MIT
// The export dialog, made with GIMP's export dialog and GTK 2 widgets, as GIMP's own file
// plug-ins make theirs.
#include "export_dialog.h"

#include "procedure_names.h"

#include <libgimp/gimpui.h>

namespace {

struct dialog_widgets {
    GtkWidget* reduce;
    GtkWidget* count;
    GtkWidget* dither;
};

// The count and the dithering apply to a reduction alone.
void follow_reduction(GtkToggleButton* reduce, gpointer data) {
    const auto* widgets = static_cast<const dialog_widgets*>(data);
    const gboolean active = gtk_toggle_button_get_active(reduce);
    gtk_widget_set_sensitive(widgets->count, active);
    gtk_widget_set_sensitive(widgets->dither, active);
}

} // namespace

bool run_export_dialog(export_choices& choices, gint32& count) {
    gimp_ui_init(plug_in_binary, FALSE);
    GtkWidget* dialog = gimp_export_dialog_new("Interleaf raster", plug_in_binary, save_procedure);

    GtkWidget* box = gtk_vbox_new(FALSE, 6);
    gtk_container_set_border_width(GTK_CONTAINER(box), 12);
    gtk_box_pack_start(GTK_BOX(gimp_export_dialog_get_content_area(dialog)), box, TRUE, TRUE, 0);

    GtkWidget* keep = gtk_radio_button_new_with_mnemonic(nullptr, "_Keep every colour");
    gtk_box_pack_start(GTK_BOX(box), keep, FALSE, FALSE, 0);

    GtkWidget* row = gtk_hbox_new(FALSE, 6);
    gtk_box_pack_start(GTK_BOX(box), row, FALSE, FALSE, 0);
    dialog_widgets widgets{};
    widgets.reduce =
        gtk_radio_button_new_with_mnemonic_from_widget(GTK_RADIO_BUTTON(keep), "_Reduce to");
    gtk_box_pack_start(GTK_BOX(row), widgets.reduce, FALSE, FALSE, 0);
    GtkObject* adjustment = gtk_adjustment_new(count, 2, 256, 1, 16, 0);
    widgets.count = gtk_spin_button_new(GTK_ADJUSTMENT(adjustment), 1, 0);
    gtk_spin_button_set_numeric(GTK_SPIN_BUTTON(widgets.count), TRUE);
    gtk_box_pack_start(GTK_BOX(row), widgets.count, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(row), gtk_label_new("colours"), FALSE, FALSE, 0);

    widgets.dither = gtk_check_button_new_with_mnemonic("_Dither (diffuse each pixel's error)");
    gtk_box_pack_start(GTK_BOX(box), widgets.dither, FALSE, FALSE, 0);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(widgets.dither), choices.dither != 0);

    g_signal_connect(widgets.reduce, "toggled", G_CALLBACK(follow_reduction), &widgets);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(widgets.reduce), choices.colours != 0);
    follow_reduction(GTK_TOGGLE_BUTTON(widgets.reduce), &widgets);

    gtk_widget_show_all(dialog);
    const bool chosen = gimp_dialog_run(GIMP_DIALOG(dialog)) == GTK_RESPONSE_OK;
    if (chosen) {
        count = gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(widgets.count));
        choices.colours =
            gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(widgets.reduce)) ? count : 0;
        choices.dither = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(widgets.dither));
    }
    gtk_widget_destroy(dialog);
    return chosen;
}
