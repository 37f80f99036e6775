# A thin wrapper over CMake: `make run` builds and starts the program,
# `make test` builds and runs every test.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: all build run test bench clean

all: build

$(BUILD_DIR)/CMakeCache.txt:
	cmake -S . -B $(BUILD_DIR)

build: $(BUILD_DIR)/CMakeCache.txt
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	./$(BUILD_DIR)/records

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

# Benchmarks in a release build of their own; see bench/README.md.
# ROWS='dialogue memory' runs only those rows.
bench:
	bash bench/run $(ROWS)

clean:
	rm -rf $(BUILD_DIR)
