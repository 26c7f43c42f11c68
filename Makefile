# Convenience wrapper around CMake. `make demo` builds the programs of the bundled example and runs
# it (it needs only a compiler, CMake and make, whatever else is installed); `make test` builds and
# runs every test (it installs the libraries the tests need, GoogleTest, Google Benchmark, CLI11,
# Bio++ and nlohmann-json, with apt-get when run as root, or prints the apt-get line); `make install`
# installs the programs, the plot command, the workflow, the manual pages and the docs under PREFIX
# (DESTDIR is honoured: make install PREFIX=/usr DESTDIR=/tmp/stage).
BUILD_DIR ?= build
SAN_DIR ?= build-sanitize
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
PREFIX ?= /usr/local

.PHONY: all build test test-build test-cluster test-deps recovery checkpoint-kill demo bench fuzz long memcheck clean sanitize-test install

all: build

build:
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR) -j $(JOBS)

test-deps:
	bash tests/need_test_deps.sh

# The tests and benchmarks are asked for here, so a build folder first configured without them (by
# make demo on a machine that lacked GoogleTest) gets them now.
test-build: test-deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON -DBUILD_BENCH=ON \
	  -DBUILD_SIMGENE=ON -DBUILD_ALNPREP=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR) -j $(JOBS)

# Every test but the long studies: the recovery study (label `recovery`, run by `make recovery`), the
# checkpoints killed at random moments (label `checkpoint_kill`, run by `make checkpoint-kill`), the
# coupled chains' posterior (label `heated_long`: ctest --test-dir build -L heated_long) and the
# cluster commands (label `cluster`, run by `make test-cluster`).
test: test-build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS) -LE 'recovery|checkpoint_kill|heated_long|cluster'

# The sampler recovers a selected block from genes simulated by simgene (about 15 s).
recovery: test-build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -L recovery

# Runs killed by SIGKILL at random moments and continued from their checkpoints (about a minute).
checkpoint-kill: test-build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -L checkpoint_kill

# The cluster commands of docs/workflow.md against a stand-in SLURM (about a minute).
test-cluster: test-build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -L cluster

install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD_DIR) --prefix $(PREFIX)

# The unit and end-to-end tests again, built with AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize-test: test-deps
	cmake -S . -B $(SAN_DIR) -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=ON -DBUILD_TESTING=ON -DBUILD_BENCH=OFF \
	  -DBUILD_SIMGENE=ON -DBUILD_ALNPREP=ON
	cmake --build $(SAN_DIR) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(SAN_DIR) --output-on-failure -j $(JOBS) -LE 'recovery|checkpoint_kill|heated_long|cluster|readers|chaindiag_rule'

# Only the programs the demo runs are built, so the first command on a fresh machine is quick.
DEMO_TARGETS = vellaKor hpdsummary ldpermtest makeorders
demo:
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR) -j $(JOBS) --target $(DEMO_TARGETS)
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
