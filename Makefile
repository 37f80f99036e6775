# A thin wrapper over CMake: `make run` builds and starts the program,
# `make test` builds and runs every test, `make test-cross ARCH=s390x` does
# so for another processor under its emulator, `make install` installs both
# programs with their manual pages (PREFIX=/usr/local, DESTDIR for staging).
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local
DESTDIR ?=
# More configure options, e.g. CMAKE_ARGS=-DCMAKE_BUILD_TYPE=Debug.
CMAKE_ARGS ?=

.PHONY: all build run test test-cross install bench clean windows

all: build

# Configures $(BUILD_DIR) with the options given, quietly: CMake's output
# is shown only when it fails. A configure that fails is tried once more
# from an empty cache, so that nothing a failed one left behind (a cache
# without a Makefile, a bad cached value) can stop the next.
configure = log=$$(mktemp) && \
	{ cmake -S . -B $(BUILD_DIR) $(1) $(CMAKE_ARGS) >$$log 2>&1 || \
	  cmake --fresh -S . -B $(BUILD_DIR) $(1) $(CMAKE_ARGS) >$$log 2>&1 || \
	  { cat $$log >&2; rm -f $$log; exit 1; }; } && rm -f $$log

# The tests are built where GoogleTest and Python 3 are there.
build:
	@$(call configure,-DRECORDS_REQUIRE_TESTS=OFF)
	cmake --build $(BUILD_DIR) -j $(JOBS)

# Both programs, with the build's output on standard error and only
# when it fails, so that standard input and output are the program's.
run:
	@echo "building records and records-dump..." >&2
	@$(call configure,-DRECORDS_REQUIRE_TESTS=OFF)
	@log=$$(mktemp) && \
	  { cmake --build $(BUILD_DIR) --target records records-dump -j $(JOBS) >$$log 2>&1 || \
	    { cat $$log >&2; rm -f $$log; exit 1; }; } && rm -f $$log
	@exec ./$(BUILD_DIR)/records

test:
	@$(call configure,-DRECORDS_REQUIRE_TESTS=ON)
	cmake --build $(BUILD_DIR) -j $(JOBS)
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

# The whole suite built for ARCH (aarch64 or s390x: cmake/ARCH.cmake) in
# build-ARCH, and run under qemu's user-mode emulator. Needs Debian's
# g++-ARCH-linux-gnu, qemu-user and libgtest-dev.
ARCH ?= aarch64
test-cross:
	@[ -f cmake/$(ARCH).cmake ] || { echo "make test-cross: ARCH=$(ARCH): use aarch64 or s390x" >&2; exit 2; }
	@command -v $(ARCH)-linux-gnu-g++ >/dev/null && command -v qemu-$(ARCH) >/dev/null || \
	  { echo "make test-cross: needs apt-get install g++-$(ARCH)-linux-gnu qemu-user" >&2; exit 2; }
	@$(MAKE) --no-print-directory test BUILD_DIR=build-$(ARCH) \
	  CMAKE_ARGS="-DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/$(ARCH).cmake $(CMAKE_ARGS)"

install:
	@$(call configure,-DRECORDS_REQUIRE_TESTS=OFF)
	cmake --build $(BUILD_DIR) --target records records-dump compressed_docs completions -j $(JOBS)
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD_DIR) --prefix "$(PREFIX)"

# Benchmarks in a release build of their own; see bench/README.md.
# ROWS='dialogue memory' runs only those rows.
bench:
	bash bench/run $(ROWS)

clean:
	rm -rf $(BUILD_DIR)

# The Windows programs, cross-built by MinGW-w64 into build-windows, and
# their zip there; see "On Windows" in README.md.
WINDOWS_BUILD_DIR ?= build-windows
windows:
	@$(MAKE) --no-print-directory build BUILD_DIR=$(WINDOWS_BUILD_DIR) \
	  CMAKE_ARGS="-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DBUILD_TESTING=OFF $(CMAKE_ARGS)"
	cd $(WINDOWS_BUILD_DIR) && cpack -G ZIP
