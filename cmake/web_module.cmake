# SPDX-License-Identifier: MIT
# The WebAssembly module (web/), built beside the native programs into build/web/ when
# emscripten and Node are installed, so that the tests run it against them (tests/web/);
# without them the module's tests say SKIP. The page itself is make web's.
find_program(ILEAFCONV_EMCC emcc)
find_program(ILEAFCONV_NODE node)
if(ILEAFCONV_EMCC AND ILEAFCONV_NODE)
  # Always run: the module's own build, incremental, finds what changed.
  add_custom_target(web_module ALL
    COMMAND ${CMAKE_COMMAND} -E env --unset=MAKEFLAGS --unset=MFLAGS JOBS=4
      ${PROJECT_SOURCE_DIR}/scripts/build-web ${PROJECT_BINARY_DIR}/web-build
      ${PROJECT_BINARY_DIR}/web --module
    USES_TERMINAL
    COMMENT "Building the WebAssembly module in ${PROJECT_BINARY_DIR}/web")
  set(ILEAFCONV_WEB_MODULE ${PROJECT_BINARY_DIR}/web/ileafconv.mjs)
endif()
