# Thin wrapper over CMake + Ninja. `make run` and `make test` install missing packages first.
BUILD ?= build
JOBS ?= $(shell nproc)
export CCACHE_BASEDIR ?= $(CURDIR)

# The sanitizer build: a second folder, AddressSanitizer and UndefinedBehaviorSanitizer, leaks detected,
# compiled with clang (a quarter faster than gcc here, and a second compiler's view of the code).
# The fuzz targets (every `*_fuzz_*` test) are left out: the main build's tests already run them sanitized.
SANITIZE_BUILD ?= build-asan
SANITIZE_CC ?= clang
SANITIZE_CXX ?= clang++

.PHONY: setup configure build run test sanitize-build sanitize clean

setup:
	@tools/setup

configure: setup
	@if [ ! -f $(BUILD)/build.ninja ]; then cmake -S . -B $(BUILD) -G Ninja; fi

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# Only what the example's run uses: the player (its plugins are linked in) and quarlo-host-run.
run: configure
	@cmake --build $(BUILD) -j $(JOBS) --target quarlo quarlo-host-run
	@tools/run-example

test: build
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --timeout 600

sanitize-build: setup
	@if [ ! -f $(SANITIZE_BUILD)/build.ninja ]; then \
	  cmake -S . -B $(SANITIZE_BUILD) -G Ninja -DQUARLO_SANITIZE=ON -DQUARLO_BENCHMARKS=OFF \
	    -DCMAKE_C_COMPILER=$(SANITIZE_CC) -DCMAKE_CXX_COMPILER=$(SANITIZE_CXX); fi
	@cmake --build $(SANITIZE_BUILD) -j $(JOBS)

sanitize: sanitize-build
	@ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j $(JOBS) --timeout 900 -E '_fuzz_'

clean:
	@rm -rf $(BUILD) $(SANITIZE_BUILD)
