# SPDX-License-Identifier: MIT
# The WebAssembly module (web/), built beside the native programs into build/web/ when
# emscripten and Node are installed, so that the tests run it against them (tests/web/);
# without them the module's tests say SKIP. The page itself is make web's. The sanitizers'
# and the fuzzer's builds leave it out: their WebAssembly would be the release build's.
find_program(ILEAFCONV_EMCC emcc)
find_program(ILEAFCONV_NODE node)
if(ILEAFCONV_SANITIZER_FLAGS)
  set(ILEAFCONV_WEB_MODULE_MISSING "this build, under sanitizers, leaves out the WebAssembly module (the release build tests it)")
elseif(NOT ILEAFCONV_EMCC OR NOT ILEAFCONV_NODE)
  set(ILEAFCONV_WEB_MODULE_MISSING "the WebAssembly module needs emscripten (emcc) and Node: scripts/install-deps test installs them")
else()
  # Always run: the module's own build, incremental, finds what changed.
  add_custom_target(web_module ALL
    COMMAND ${CMAKE_COMMAND} -E env --unset=MAKEFLAGS --unset=MFLAGS JOBS=4
      ${PROJECT_SOURCE_DIR}/scripts/build-web ${PROJECT_BINARY_DIR}/web-build
      ${PROJECT_BINARY_DIR}/web --module
    USES_TERMINAL
    COMMENT "Building the WebAssembly module in ${PROJECT_BINARY_DIR}/web")
  set(ILEAFCONV_WEB_MODULE ${PROJECT_BINARY_DIR}/web/ileafconv.mjs)
endif()
