# make run:  build, then convert the bundled example image to build/example.leaf
# make test: build, then run the whole test suite
# make bench: build, then run the speed and memory benchmark (BENCH_ARGS=--smoke for a quick one)
BUILD := build
EXAMPLE := examples/sunset.ppm

.PHONY: all deps build run test bench clean

all: build

deps:
	@scripts/install-deps

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j

run: build
	$(BUILD)/ileafconv $(EXAMPLE) > $(BUILD)/example.leaf
	@echo "converted $(EXAMPLE) into $(BUILD)/example.leaf ($$(wc -c < $(BUILD)/example.leaf) bytes)"

test: build
	ctest --test-dir $(BUILD) --output-on-failure

bench: build
	python3 bench/run --program $(BUILD)/ileafconv --measure $(BUILD)/bench_measure $(BENCH_ARGS)

clean:
	rm -rf $(BUILD)
