# SPDX-License-Identifier: MIT
# The library's sources, for its native build (CMakeLists.txt) and its WebAssembly build (web/),
# a folder for each concern, in the order of their layers: a folder's sources
# include only the shared pieces at the top of src/, their own folder's and those of the
# folders before it (the layers test checks it; doc/architecture.md says what each holds).
set(tollax_layers memory colour reduction pnm raster formats reading)
set(tollax_shared_sources
  src/command_line.cpp src/input_error.cpp src/message_text.cpp src/streams.cpp)
set(tollax_memory_sources
  src/memory/cgroup_memory.cpp src/memory/fixed_parts.cpp src/memory/fresh_pages.cpp
  src/memory/image_limits.cpp src/memory/memory_ceiling.cpp src/memory/pixel_grid.cpp
  src/memory/pixel_store.cpp)
set(tollax_colour_sources
  src/colour/census.cpp src/colour/colour_lookup.cpp src/colour/colour_slot_table.cpp)
set(tollax_reduction_sources
  src/reduction/colour_reduction.cpp src/reduction/nearest_colour.cpp
  src/reduction/grey_conversion.cpp src/reduction/palette_design.cpp
  src/reduction/palette_mapping.cpp)
set(tollax_pnm_sources
  src/pnm/header.cpp src/pnm/plain_decoding.cpp src/pnm/raw_decoding.cpp)
set(tollax_raster_sources
  src/raster/caller_rows.cpp src/raster/raster_decoder.cpp src/raster/raster_encoder.cpp
  src/raster/raster_reader.cpp src/raster/raster_reading.cpp src/raster/raster_writing.cpp)
set(tollax_formats_sources
  src/formats/module_loader.cpp src/formats/module_reading.cpp src/formats/unread_formats.cpp)
set(tollax_reading_sources src/reading/read_image.cpp)
