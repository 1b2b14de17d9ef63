// SPDX-License-Identifier: MIT
// The plug-in's name and its procedures' names in GIMP's procedure database.
#ifndef ILEAFCONV_GIMP_PROCEDURE_NAMES_H
#define ILEAFCONV_GIMP_PROCEDURE_NAMES_H

// The executable, plug-ins/file-leaf/file-leaf, and the role of its dialog.
inline constexpr char plug_in_binary[] = "file-leaf";
inline constexpr char load_procedure[] = "file-leaf-load";
inline constexpr char thumbnail_procedure[] = "file-leaf-load-thumb";
inline constexpr char save_procedure[] = "file-leaf-save";

#endif
