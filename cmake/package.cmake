# The Debian package `ileafconv` (`make package`): the program, the library, its header,
# tollax.pc and the man page, installed under /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ileafconv)
set(CPACK_PACKAGE_VENDOR "ileafconv developers")
set(CPACK_PACKAGE_CONTACT "ileafconv developers <dev@ileafconv.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert PNM images into Interleaf rasters")
set(CPACK_PACKAGE_DESCRIPTION [[
ileafconv reads one PBM, PGM, PPM or PAM image and writes it as an Interleaf
raster, at 1, 8 or 24 bits per pixel as its number of colours requires. It
reads a named file or standard input and writes standard output, so it can
stand in a pipeline.

The package also holds tollax, the small shared library that reads the
images, with its C++ header and its pkg-config file.]])
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# A shlibs entry for libtollax.so.1, and ldconfig run on install and removal.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
find_program(DPKG_SHLIBDEPS dpkg-shlibdeps)
if(DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
endif()

include(CPack)
