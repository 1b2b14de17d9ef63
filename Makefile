# SPDX-License-Identifier: MIT
# make run:     build the program and the library, then convert the bundled example image to
#               build/example.leaf
# make test:    build everything, then run the whole test suite, in build/ and again in
#               build-asan/ with AddressSanitizer and UndefinedBehaviorSanitizer (any report
#               fails the run)
# make install: build, then install under PREFIX (default /usr/local)
# make package: build the Debian packages libtollax1, libtollax-dev and ileafconv with
#               debhelper in build-deb/, and check them with lintian
# make bench:   build, then run the speed and memory benchmark on 48-megapixel images
#               (BENCH_ARGS=--smoke for a quick run on tiny ones)
BUILD := build
SANITIZE_BUILD := build-asan
PACKAGE_BUILD := build-deb
EXAMPLE := examples/sunset.ppm
PREFIX := /usr/local
JOBS := $(shell nproc 2>/dev/null || echo 2)

.PHONY: all configure build run sanitize-build test install package bench clean

all: build

configure:
	@scripts/install-deps build
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release

build: configure
	@scripts/install-deps test
	cmake --build $(BUILD) -j $(JOBS)

run: configure
	cmake --build $(BUILD) -j $(JOBS) --target ileafconv
	$(BUILD)/ileafconv $(EXAMPLE) > $(BUILD)/example.leaf
	@echo "converted $(EXAMPLE) into $(BUILD)/example.leaf ($$(wc -c < $(BUILD)/example.leaf) bytes)"

sanitize-build:
	@scripts/install-deps test
	cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DILEAFCONV_SANITIZE=ON
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)

test: build sanitize-build
	ctest --test-dir $(BUILD) --output-on-failure
	ctest --test-dir $(SANITIZE_BUILD) --output-on-failure

install: configure
	cmake --build $(BUILD) -j $(JOBS) --target ileafconv
	cmake --install $(BUILD) --prefix $(PREFIX)

package:
	@scripts/install-deps package
	scripts/build-packages $(PACKAGE_BUILD) $(JOBS)
	lintian --pedantic --fail-on error,warning $(PACKAGE_BUILD)/*.deb

bench: build
	python3 bench/run --program $(BUILD)/ileafconv --decoder $(BUILD)/ileaf2pnm \
	    --measure $(BUILD)/bench_measure \
	    --floor $(BUILD)/bench_design_floor $(BENCH_ARGS)

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(PACKAGE_BUILD)
