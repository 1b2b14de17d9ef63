# make run:     build, then convert the bundled example image to build/example.leaf
# make test:    build, then run the whole test suite
# make install: build, then install under PREFIX (default /usr/local)
# make package: build the Debian package in build-deb/, for /usr with the library in
#               Debian's multiarch directory
BUILD := build
PACKAGE_BUILD := build-deb
EXAMPLE := examples/sunset.ppm
PREFIX := /usr/local

.PHONY: all deps build run test install package clean

all: build

deps:
	@scripts/install-deps

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $$(nproc)

run: build
	$(BUILD)/ileafconv $(EXAMPLE) > $(BUILD)/example.leaf
	@echo "converted $(EXAMPLE) into $(BUILD)/example.leaf ($$(wc -c < $(BUILD)/example.leaf) bytes)"

test: build
	ctest --test-dir $(BUILD) --output-on-failure

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

package: deps
	cmake -S . -B $(PACKAGE_BUILD) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
	    -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_LIBDIR=lib/$$($(CXX) -print-multiarch)
	cmake --build $(PACKAGE_BUILD) -j --target package
	@echo "built $$(ls $(PACKAGE_BUILD)/ileafconv_*.deb)"

clean:
	rm -rf $(BUILD) $(PACKAGE_BUILD)
