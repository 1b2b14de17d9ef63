// SPDX-License-Identifier: MIT
// The GIMP 2.10 file plug-in of Interleaf rasters (image/x-interleaf, *.leaf, 0x89 "OPS"):
// GIMP's procedure database on one side, tollax's raster decoder and encoder on the other.
//
//   file-leaf-load        run-mode, filename, raw-filename -> image
//   file-leaf-load-thumb  filename, thumb-size -> image, image-width, image-height
//   file-leaf-save        run-mode, image, drawable, filename, raw-filename, colors, dither
//
// A failure returns GIMP_PDB_EXECUTION_ERROR (or GIMP_PDB_CALLING_ERROR for bad arguments)
// with its one-line reason as the procedure's error message, which GIMP shows, and Script-Fu
// gives as the error of the call. No C++ exception leaves run().
#include "export_dialog.h"
#include "procedure_names.h"
#include "raster_export.h"
#include "raster_opening.h"

#include <libgimp/gimp.h>
#include <libgimp/gimpui.h>

#include <exception>
#include <string>
#include <string_view>

namespace {

// The choices that GIMP remembers between exports (gimp_get_data / gimp_set_data), and the
// count the dialog shows when every colour is kept.
struct remembered_choices {
    export_choices choices;
    gint32 count = 16;
};

void query() {
    static const GimpParamDef load_arguments[] = {
        {GIMP_PDB_INT32, const_cast<gchar*>("run-mode"),
         const_cast<gchar*>("The run mode { RUN-INTERACTIVE (0), RUN-NONINTERACTIVE (1) }")},
        {GIMP_PDB_STRING, const_cast<gchar*>("filename"),
         const_cast<gchar*>("The name of the file to load")},
        {GIMP_PDB_STRING, const_cast<gchar*>("raw-filename"),
         const_cast<gchar*>("The name entered")},
    };
    static const GimpParamDef load_results[] = {
        {GIMP_PDB_IMAGE, const_cast<gchar*>("image"), const_cast<gchar*>("Output image")},
    };
    static const GimpParamDef thumbnail_arguments[] = {
        {GIMP_PDB_STRING, const_cast<gchar*>("filename"),
         const_cast<gchar*>("The name of the file to load")},
        {GIMP_PDB_INT32, const_cast<gchar*>("thumb-size"),
         const_cast<gchar*>("Preferred thumbnail size")},
    };
    static const GimpParamDef thumbnail_results[] = {
        {GIMP_PDB_IMAGE, const_cast<gchar*>("image"), const_cast<gchar*>("Thumbnail image")},
        {GIMP_PDB_INT32, const_cast<gchar*>("image-width"),
         const_cast<gchar*>("Width of full-sized image")},
        {GIMP_PDB_INT32, const_cast<gchar*>("image-height"),
         const_cast<gchar*>("Height of full-sized image")},
    };
    static const GimpParamDef save_arguments[] = {
        {GIMP_PDB_INT32, const_cast<gchar*>("run-mode"),
         const_cast<gchar*>("The run mode { RUN-INTERACTIVE (0), RUN-NONINTERACTIVE (1), "
                            "RUN-WITH-LAST-VALS (2) }")},
        {GIMP_PDB_IMAGE, const_cast<gchar*>("image"), const_cast<gchar*>("Input image")},
        {GIMP_PDB_DRAWABLE, const_cast<gchar*>("drawable"),
         const_cast<gchar*>("Drawable to export")},
        {GIMP_PDB_STRING, const_cast<gchar*>("filename"),
         const_cast<gchar*>("The name of the file to export the image in")},
        {GIMP_PDB_STRING, const_cast<gchar*>("raw-filename"),
         const_cast<gchar*>("The name entered")},
        {GIMP_PDB_INT32, const_cast<gchar*>("colors"),
         const_cast<gchar*>("Reduce to at most this many colours, 2 to 256, as ileafconv "
                            "--colors N; 0 keeps every colour")},
        {GIMP_PDB_INT32, const_cast<gchar*>("dither"),
         const_cast<gchar*>("Dither a reduction (1) or not (0, ileafconv --no-dither)")},
    };

    gimp_install_procedure(load_procedure, "Loads Interleaf raster images",
                           "Opens an Interleaf raster: an 8-bit or 1-bit raster as an indexed "
                           "image, a 24-bit raster as an RGB image.",
                           "ileafconv developers", "MIT", "2027", "Interleaf raster image", nullptr,
                           GIMP_PLUGIN, G_N_ELEMENTS(load_arguments), G_N_ELEMENTS(load_results),
                           load_arguments, load_results);
    gimp_register_file_handler_mime(load_procedure, "image/x-interleaf");
    gimp_register_magic_load_handler(load_procedure, "leaf", "", "0,string,\211OPS");

    gimp_install_procedure(thumbnail_procedure, "Loads a preview of an Interleaf raster",
                           "Opens the raster for GIMP's Open dialog to show as a thumbnail.",
                           "ileafconv developers", "MIT", "2027", nullptr, nullptr, GIMP_PLUGIN,
                           G_N_ELEMENTS(thumbnail_arguments), G_N_ELEMENTS(thumbnail_results),
                           thumbnail_arguments, thumbnail_results);
    gimp_register_thumbnail_loader(load_procedure, thumbnail_procedure);

    gimp_install_procedure(save_procedure, "Exports Interleaf raster images",
                           "Writes the drawable as the Interleaf raster that ileafconv makes of "
                           "the same pixels, alpha composited over white: at 1, 8 or 24 bits "
                           "per pixel as its colours need, reduced to at most `colors` colours "
                           "(with or without dithering) when `colors` is not 0.",
                           "ileafconv developers", "MIT", "2027", "Interleaf raster image",
                           "RGB*, GRAY*, INDEXED*", GIMP_PLUGIN, G_N_ELEMENTS(save_arguments), 0,
                           save_arguments, nullptr);
    gimp_register_file_handler_mime(save_procedure, "image/x-interleaf");
    gimp_register_save_handler(save_procedure, "leaf", "");
}

// The copy of an image that GIMP's export made for the export alone, deleted after it.
struct image_copy {
    gint32 image = -1;
    image_copy() = default;
    image_copy(const image_copy&) = delete;
    image_copy& operator=(const image_copy&) = delete;
    ~image_copy() {
        if (image != -1) gimp_image_delete(image);
    }
};

// The run's results: GIMP reads them after run() returns.
GimpParam results[4];
std::string failure_message;

void fail_with(GimpPDBStatusType status, std::string message, gint* result_count) {
    failure_message = std::move(message);
    results[0].data.d_status = status;
    results[1].type = GIMP_PDB_STRING;
    results[1].data.d_string = const_cast<gchar*>(failure_message.c_str());
    *result_count = 2;
}

void load(const GimpParam* arguments, bool thumbnail, gint* result_count) {
    const char* filename = arguments[thumbnail ? 0 : 1].data.d_string;
    const bool interactive = !thumbnail && arguments[0].data.d_int32 == GIMP_RUN_INTERACTIVE;
    if (interactive) gimp_progress_init_printf("Opening '%s'", gimp_filename_to_utf8(filename));
    const gint32 image = open_raster(filename, interactive);
    results[1].type = GIMP_PDB_IMAGE;
    results[1].data.d_image = image;
    *result_count = 2;
    if (thumbnail) {
        results[2].type = GIMP_PDB_INT32;
        results[2].data.d_int32 = gimp_image_width(image);
        results[3].type = GIMP_PDB_INT32;
        results[3].data.d_int32 = gimp_image_height(image);
        *result_count = 4;
    }
}

void save(gint n_arguments, const GimpParam* arguments, gint* result_count) {
    const auto run_mode = GimpRunMode(arguments[0].data.d_int32);
    gint32 image = arguments[1].data.d_image;
    gint32 drawable = arguments[2].data.d_drawable;
    const char* filename = arguments[3].data.d_string;

    remembered_choices remembered;
    gimp_get_data(save_procedure, &remembered);
    if (run_mode == GIMP_RUN_NONINTERACTIVE) {
        if (n_arguments != 7)
            return fail_with(GIMP_PDB_CALLING_ERROR,
                             "file-leaf-save takes 7 arguments: run-mode, image, drawable, "
                             "filename, raw-filename, colors, dither",
                             result_count);
        const gint32 colours = arguments[5].data.d_int32;
        const gint32 dither = arguments[6].data.d_int32;
        if (colours != 0 && (colours < 2 || colours > 256))
            return fail_with(GIMP_PDB_CALLING_ERROR,
                             "colors must be 0 (every colour) or 2 to 256, not " +
                                 std::to_string(colours),
                             result_count);
        if (dither != 0 && dither != 1)
            return fail_with(GIMP_PDB_CALLING_ERROR,
                             "dither must be 0 or 1, not " + std::to_string(dither), result_count);
        remembered.choices = {.colours = colours, .dither = dither};
    }

    // With GIMP's user interface (not in gimp-console, which has no display), the export goes
    // through GIMP's export, which merges the visible layers into a copy of the image when
    // there are several, as for PNG; then the dialog, when interactive.
    // Without it, or non-interactively, the drawable given is exported.
    const gchar* display = gimp_display_name();
    const bool with_interface =
        run_mode != GIMP_RUN_NONINTERACTIVE && display != nullptr && *display != '\0';
    image_copy copy;
    if (with_interface) {
        gimp_ui_init(plug_in_binary, FALSE);
        const GimpExportReturn exported = gimp_export_image(
            &image, &drawable, "Interleaf raster",
            GimpExportCapabilities(GIMP_EXPORT_CAN_HANDLE_RGB | GIMP_EXPORT_CAN_HANDLE_GRAY |
                                   GIMP_EXPORT_CAN_HANDLE_INDEXED | GIMP_EXPORT_CAN_HANDLE_ALPHA));
        if (exported == GIMP_EXPORT_CANCEL) {
            results[0].data.d_status = GIMP_PDB_CANCEL;
            return;
        }
        if (exported == GIMP_EXPORT_EXPORT) copy.image = image;
        if (run_mode == GIMP_RUN_INTERACTIVE &&
            !run_export_dialog(remembered.choices, remembered.count)) {
            results[0].data.d_status = GIMP_PDB_CANCEL;
            return;
        }
        gimp_progress_init_printf("Exporting '%s'", gimp_filename_to_utf8(filename));
    }
    if (remembered.choices.colours != 0) remembered.count = remembered.choices.colours;
    export_raster(drawable, filename, remembered.choices);
    gimp_set_data(save_procedure, &remembered, sizeof remembered);
}

void run(const gchar* name, gint n_arguments, const GimpParam* arguments, gint* result_count,
         GimpParam** result_values) {
    *result_count = 1;
    *result_values = results;
    results[0].type = GIMP_PDB_STATUS;
    results[0].data.d_status = GIMP_PDB_SUCCESS;
    gegl_init(nullptr, nullptr);

    const std::string_view procedure = name;
    try {
        if (procedure == load_procedure)
            load(arguments, false, result_count);
        else if (procedure == thumbnail_procedure)
            load(arguments, true, result_count);
        else if (procedure == save_procedure)
            save(n_arguments, arguments, result_count);
        else
            fail_with(GIMP_PDB_CALLING_ERROR, "no procedure " + std::string(procedure),
                      result_count);
    } catch (const opening_failure& e) {
        fail_with(GIMP_PDB_EXECUTION_ERROR, e.message, result_count);
    } catch (const export_failure& e) {
        fail_with(GIMP_PDB_EXECUTION_ERROR, e.message, result_count);
    } catch (const std::exception& e) {
        fail_with(GIMP_PDB_EXECUTION_ERROR, e.what(), result_count);
    }
}

} // namespace

const GimpPlugInInfo PLUG_IN_INFO = {nullptr, nullptr, query, run};

int main(int argc, char* argv[]) {
    return gimp_main(&PLUG_IN_INFO, argc, argv);
}
