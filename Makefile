# SPDX-License-Identifier: MIT
# The developers' front end; doc/testing.md says what each test target runs and how long.
#
# make run:     build the programs and the library in build/, then convert the bundled
#               example image to build/example.leaf
# make install: build the programs and the library, then install them under PREFIX
#               (default /usr/local)
# make test:    build everything in build/, then run the quick test suite
# make check:   make test, then make web and the heavy battery: valgrind memcheck, the page in
#               Chromium and the package test
#               (the Debian packages built, checked by lintian and run) in build/, the quick
#               suite again in a memory cgroup of 1 GiB, make run and make test in one of
#               2 GiB (build-small-memory/), the whole suite again under
#               AddressSanitizer and UndefinedBehaviorSanitizer in build-asan/, and the
#               ThreadSanitizer, clang, 32-bit, arm64 and s390x builds
# make package: build the Debian packages libtollax1, libtollax1-formats, libtollax-dev,
#               ileafconv, the Qt plugins', python3-pillow-interleaf, gimp-interleaf and
#               ileafconv-web with debhelper in build-deb/, and check them with lintian
# make web:     build the page and its WebAssembly module with emscripten in build/web/, to be
#               served by any static web server (doc/web.md)
# make bench:   build, then run the speed and memory benchmark on 48-megapixel PNM images and
#               24-megapixel PNG and JPEG ones, gdk-pixbuf opening a 24-megapixel raster, Qt,
#               gdk-pixbuf and Pillow saving a 24-megapixel photo as a raster against PNG and
#               PPM or BMP, Pillow opening it, GIMP exporting and opening it against PNG,
#               tollax's encoder on rows against ileafconv, and
#               the colour reduction's quality and speed against ImageMagick, Pillow and
#               pngquant, and the WebAssembly module (make web) in Node and in Chromium
#               against ileafconv and Chromium's PNG encoder (BENCH_ARGS=--smoke for a quick
#               run on tiny images)
BUILD := build
SANITIZE_BUILD := build-asan
PACKAGE_BUILD := build-deb
EXAMPLE := examples/sunset.ppm
PREFIX := /usr/local
# Parallel jobs: as many as the cores and the memory allow (scripts/build-jobs); JOBS=N on the
# command line or in the environment overrides.
ifeq ($(origin JOBS),undefined)
JOBS := $(shell scripts/build-jobs)
endif
# What the install rules install: the two programs, the library, its format modules and the
# desktop plugins.
INSTALLED_TARGETS := ileafconv ileaf2pnm tollax tollax_modules qt_plugins interleaf_pixbuf_loader \
    pillow_interleaf_extension gimp_file_leaf

.PHONY: all configure build programs run install test check sanitize-build package web bench clean

all: build

configure:
	@scripts/install-deps build
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release

programs: configure
	cmake --build $(BUILD) -j $(JOBS) --target $(INSTALLED_TARGETS)

build: configure
	@scripts/install-deps test
	cmake --build $(BUILD) -j $(JOBS)

run: programs
	$(BUILD)/ileafconv $(EXAMPLE) > $(BUILD)/example.leaf
	@echo "converted $(EXAMPLE) into $(BUILD)/example.leaf ($$(wc -c < $(BUILD)/example.leaf) bytes)"

install: programs
	cmake --install $(BUILD) --prefix $(PREFIX)

test: build
	ctest --test-dir $(BUILD) -j $(JOBS) --label-exclude heavy --output-on-failure

sanitize-build:
	@scripts/install-deps test
	cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DILEAFCONV_SANITIZE=ON
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)

check: test sanitize-build
	@scripts/install-deps check
	$(MAKE) --no-print-directory web
	ctest --test-dir $(BUILD) -j $(JOBS) --label-regex heavy --output-on-failure
	scripts/test-small-memory $(BUILD) 1G
	scripts/test-small-memory-build build-small-memory 2G
	ctest --test-dir $(SANITIZE_BUILD) -j $(JOBS) --output-on-failure
	scripts/test-threads
	scripts/test-clang
	scripts/test-32bit
	scripts/test-cross

package:
	@scripts/install-deps package
	scripts/build-packages $(PACKAGE_BUILD) $(JOBS)
	lintian --pedantic --fail-on error,warning $(PACKAGE_BUILD)/*.deb

web:
	@scripts/install-deps web
	JOBS=$(JOBS) scripts/build-web $(BUILD)/web-build $(BUILD)/web

bench: build web
	@scripts/install-deps bench
	python3 bench/run --program $(BUILD)/ileafconv --decoder $(BUILD)/ileaf2pnm --web $(BUILD)/web \
	    --measure $(BUILD)/bench_measure \
	    --floor $(BUILD)/bench_design_floor --copy-floor $(BUILD)/bench_copy_floor \
	    --grid-floor $(BUILD)/bench_grid_floor --decode-floor $(BUILD)/bench_decode_floor \
	    --jpeg-writer $(BUILD)/bench_jpeg_writer --image-error $(BUILD)/bench_image_error \
	    --pixbuf-load $(BUILD)/bench_pixbuf_load --pixbuf-save $(BUILD)/bench_pixbuf_save \
	    --pixbuf-loaders-cache $(BUILD)/desktop/gdk-pixbuf/loaders.cache \
	    --qt5-write $(BUILD)/bench_qt5_write --qt6-write $(BUILD)/bench_qt6_write \
	    --pillow-plugin $(BUILD)/python --encoder-rows $(BUILD)/bench_encoder_rows \
	    --gimp-plug-ins $(BUILD)/gimp-plug-ins $(BENCH_ARGS)

clean:
	rm -rf $(BUILD) build-*
