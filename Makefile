# make run:  build, then convert the bundled example image to build/example.leaf
# make test: build, then run the whole test suite, in build/ and again in build-asan/ with
#            AddressSanitizer and UndefinedBehaviorSanitizer (any report fails the run)
BUILD := build
SANITIZE_BUILD := build-asan
EXAMPLE := examples/sunset.ppm

.PHONY: all deps build sanitize-build run test clean

all: build

deps:
	@scripts/install-deps

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j2

run: build
	$(BUILD)/ileafconv $(EXAMPLE) > $(BUILD)/example.leaf
	@echo "converted $(EXAMPLE) into $(BUILD)/example.leaf ($$(wc -c < $(BUILD)/example.leaf) bytes)"

sanitize-build: deps
	cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DILEAFCONV_SANITIZE=ON
	cmake --build $(SANITIZE_BUILD) -j2

test: build sanitize-build
	ctest --test-dir $(BUILD) --output-on-failure
	ctest --test-dir $(SANITIZE_BUILD) --output-on-failure

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD)
