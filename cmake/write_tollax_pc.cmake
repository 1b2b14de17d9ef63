# Runs when installing (see install.cmake): writes tollax.pc for the prefix being installed to.
# Expects tollax_libdir, tollax_includedir (relative to the prefix, or absolute),
# tollax_version, tollax_pc_template and tollax_pc.
foreach(dir IN ITEMS libdir includedir)
  if(IS_ABSOLUTE "${tollax_${dir}}")
    set(pc_${dir} "${tollax_${dir}}")
  else()
    set(pc_${dir} "\${prefix}/${tollax_${dir}}")
  endif()
endforeach()
set(pc_prefix "${CMAKE_INSTALL_PREFIX}")
configure_file("${tollax_pc_template}" "${tollax_pc}" @ONLY)
