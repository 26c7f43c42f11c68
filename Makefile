# Convenience wrapper around CMake. `make demo` builds and runs the bundled example; `make test`
# builds and runs every test.
BUILD_DIR ?= build
SAN_DIR ?= build-sanitize
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all build test recovery checkpoint-kill demo bench fuzz long memcheck clean sanitize-test

all: build

build:
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR) -j $(JOBS)

# Every test but the long studies: the recovery study (label `recovery`, run by `make recovery`), the
# checkpoints killed at random moments (label `checkpoint_kill`, run by `make checkpoint-kill`) and the
# coupled chains' posterior (label `heated_long`: ctest --test-dir build -L heated_long).
test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS) -LE 'recovery|checkpoint_kill|heated_long'

# The sampler recovers a selected block from genes simulated by simgene (about 15 s).
recovery: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -L recovery

# Runs killed by SIGKILL at random moments and continued from their checkpoints (about a minute).
checkpoint-kill: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -L checkpoint_kill

# The unit and end-to-end tests again, built with AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize-test:
	cmake -S . -B $(SAN_DIR) -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=ON -DBUILD_BENCH=OFF
	cmake --build $(SAN_DIR) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(SAN_DIR) --output-on-failure -j $(JOBS) -LE 'recovery|checkpoint_kill|heated_long'

demo: build
	bash examples/run_demo.sh $(BUILD_DIR)

bench: build
	bash bench/run_bench.sh $(BUILD_DIR)

# Fuzz targets of the readers, each for a bounded time (needs clang with libFuzzer).
fuzz:
	bash tests/fuzz/run_fuzz.sh

# Nightly-size checks: a run of a million iterations under the sanitizers, and valgrind's memcheck.
long:
	bash tests/long/run_long.sh

memcheck: build
	bash tests/valgrind/run_memcheck.sh $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR) $(SAN_DIR)
