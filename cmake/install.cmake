# SPDX-License-Identifier: MIT
# Install rules. Below the prefix:
#   bin/ileafconv, bin/ileaf2pnm, and their pages share/man/man1/ileafconv.1, ileaf2pnm.1
#   lib/libtollax.so.1.2.0, with the links libtollax.so.1 (the SONAME) and libtollax.so
#   lib/tollax1/<format>.so, the format modules that the library opens from beside itself
#   include/tollax/tollax.h
#   lib/pkgconfig/tollax.pc
#   share/man/man3/tollax.3
#
# The library directory is lib/ whatever the prefix, where GNUInstallDirs alone would choose
# lib64 on some systems or, for /usr on Debian, lib/<multiarch>. Setting CMAKE_INSTALL_LIBDIR
# chooses another; the Debian package build (debhelper's cmake configure step) does so.
if(NOT DEFINED CACHE{CMAKE_INSTALL_LIBDIR})
  set(CMAKE_INSTALL_LIBDIR lib CACHE PATH "Object code libraries (lib)")
endif()
include(GNUInstallDirs)

# The programs; each has its man page doc/<program>.1. (The Debian package ileafconv takes
# every program and section 1 page installed.)
set(installed_programs ileafconv ileaf2pnm)

install(TARGETS ${installed_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
list(TRANSFORM installed_programs PREPEND doc/ OUTPUT_VARIABLE program_pages)
list(TRANSFORM program_pages APPEND .1)
install(FILES ${program_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(TARGETS tollax LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
get_property(codec_modules GLOBAL PROPERTY TOLLAX_CODEC_MODULES)
install(TARGETS ${codec_modules}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/tollax${TOLLAX_SOVERSION})
install(DIRECTORY tollax/include/tollax DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES doc/tollax.3 DESTINATION ${CMAKE_INSTALL_MANDIR}/man3)

# install_rpath(DIRECTORY TARGET...): the TARGETs, installed in DIRECTORY below the prefix,
# find the installed library through an RPATH relative to their own directory, so that any
# prefix works (an absolute library or target directory gets the absolute library directory
# instead); in a directory the dynamic linker searches anyway (/usr/lib/<multiarch> for the
# Debian packages) they need none.
function(install_rpath directory)
  if(CMAKE_INSTALL_FULL_LIBDIR IN_LIST CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES)
    return()
  endif()
  if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${directory}")
    set(rpath "${CMAKE_INSTALL_FULL_LIBDIR}")
  else()
    file(RELATIVE_PATH library_dir_from_target /${directory} /${CMAKE_INSTALL_LIBDIR})
    set(rpath "$ORIGIN/${library_dir_from_target}")
  endif()
  set_target_properties(${ARGN} PROPERTIES INSTALL_RPATH "${rpath}")
endfunction()
install_rpath(${CMAKE_INSTALL_BINDIR} ${installed_programs})

# tollax.pc names the prefix, which `cmake --install --prefix` may change after configuring,
# so it is written when installing.
install(CODE "
  set(tollax_libdir [[${CMAKE_INSTALL_LIBDIR}]])
  set(tollax_includedir [[${CMAKE_INSTALL_INCLUDEDIR}]])
  set(tollax_version [[${TOLLAX_VERSION}]])
  set(tollax_pc_template [[${PROJECT_SOURCE_DIR}/tollax/tollax.pc.in]])
  set(tollax_pc_staging [[${PROJECT_BINARY_DIR}/tollax-pc]])
  include([[${CMAKE_CURRENT_LIST_DIR}/write_tollax_pc.cmake]])")
