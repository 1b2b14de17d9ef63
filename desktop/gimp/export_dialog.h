// SPDX-License-Identifier: MIT
// The export dialog of Interleaf rasters.
#ifndef ILEAFCONV_GIMP_EXPORT_DIALOG_H
#define ILEAFCONV_GIMP_EXPORT_DIALOG_H

#include "raster_export.h"

// Shows the export dialog with the choices given: "Keep every colour" or "Reduce to N
// colours" (2 to 256) and, for a reduction, "Dither"; count is the N shown (kept while every
// colour is chosen). Returns whether the user chose Export, with the choices made.
bool run_export_dialog(export_choices& choices, gint32& count);

#endif
