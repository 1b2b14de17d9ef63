# make run:     build, then convert the bundled example image to build/example.leaf
# make test:    build, then run the whole test suite, in build/ and again in build-asan/ with
#               AddressSanitizer and UndefinedBehaviorSanitizer (any report fails the run)
# make install: build, then install under PREFIX (default /usr/local)
# make package: build the Debian package in build-deb/, for /usr with the library in
#               Debian's multiarch directory
# make bench:   build, then run the speed and memory benchmark on 48-megapixel images
#               (BENCH_ARGS=--smoke for a quick run on tiny ones)
BUILD := build
SANITIZE_BUILD := build-asan
PACKAGE_BUILD := build-deb
EXAMPLE := examples/sunset.ppm
PREFIX := /usr/local
JOBS := $(shell nproc 2>/dev/null || echo 2)

.PHONY: all deps build sanitize-build run test install package bench clean

all: build

deps:
	@scripts/install-deps

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/ileafconv $(EXAMPLE) > $(BUILD)/example.leaf
	@echo "converted $(EXAMPLE) into $(BUILD)/example.leaf ($$(wc -c < $(BUILD)/example.leaf) bytes)"

sanitize-build: deps
	cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DILEAFCONV_SANITIZE=ON
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)

test: build sanitize-build
	ctest --test-dir $(BUILD) --output-on-failure
	ctest --test-dir $(SANITIZE_BUILD) --output-on-failure

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

package: deps
	cmake -S . -B $(PACKAGE_BUILD) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
	    -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_LIBDIR=lib/$$($(CXX) -print-multiarch)
	cmake --build $(PACKAGE_BUILD) -j $(JOBS) --target package
	@echo "built $$(ls $(PACKAGE_BUILD)/ileafconv_*.deb)"

bench: build
	python3 bench/run --program $(BUILD)/ileafconv --measure $(BUILD)/bench_measure \
	    --floor $(BUILD)/bench_design_floor $(BENCH_ARGS)

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(PACKAGE_BUILD)
