# SPDX-License-Identifier: MIT
# Runs when installing (see install.cmake): installs tollax.pc, written for the prefix being
# installed to. Expects tollax_libdir and tollax_includedir (relative to the prefix, or
# absolute), tollax_version, tollax_pc_template and tollax_pc_staging (a directory of the
# build in which the file is written first; each install takes its own, so that installs
# running at the same time do not meet).
set(pc_prefix "${CMAKE_INSTALL_PREFIX}")
foreach(dir IN ITEMS libdir includedir)
  if(IS_ABSOLUTE "${tollax_${dir}}")
    set(pc_${dir} "${tollax_${dir}}")
  else()
    set(pc_${dir} "\${prefix}/${tollax_${dir}}")
  endif()
endforeach()
string(REPLACE "\${prefix}" "${pc_prefix}" installed_libdir "${pc_libdir}")

string(RANDOM LENGTH 12 staging_name)
set(staging "${tollax_pc_staging}/${staging_name}")
configure_file("${tollax_pc_template}" "${staging}/tollax.pc" @ONLY)
file(INSTALL DESTINATION "${installed_libdir}/pkgconfig" TYPE FILE FILES "${staging}/tollax.pc")
file(REMOVE_RECURSE "${staging}")
