# make demo  - install what is missing, build, run the sample job
# make test  - install what is missing, build, run every test, then build the
#             engine and its tests with AddressSanitizer and UndefinedBehavior-
#             Sanitizer in $(ASAN_DIR) and run every test there too
# make fuzz  - libFuzzer targets built with clang (when installed) in $(FUZZ_DIR)
# make windows - build-windows/exam_engine.exe, cross-built with mingw-w64 with
#             every library built from Debian's sources into a prefix outside the
#             repository (scripts/windows_build.sh says where and how)
BUILD_DIR ?= build
ASAN_DIR ?= build-asan
FUZZ_DIR ?= build-fuzz
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=Release

.PHONY: all deps configure build test test-asan fuzz demo bench clean windows

all: build

deps:
	@bash scripts/install_deps.sh

configure:
	@cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS) >/dev/null

build: deps configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# The Windows executable is built first (its prefix too, the first time: about
# 5 minutes here), for the windows_engine test to run under wine; without wine
# or Debian's sources a line says so and the test is skipped.
test: build
	@JOBS=$(JOBS) bash scripts/windows_build.sh --for-test
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)
	@$(MAKE) --no-print-directory test-asan

# -O1 keeps the sanitized suite fast without hiding much; no benchmarks there.
# The Windows registry check is a mingw build run under wine: no sanitizer
# applies to it, and the plain build has run it already.
test-asan: deps
	@cmake -S . -B $(ASAN_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1" \
	  -DEXAM_ENGINE_SANITIZE=ON -DEXAM_ENGINE_BUILD_BENCH=OFF >/dev/null
	@cmake --build $(ASAN_DIR) -j $(JOBS)
	@cd $(ASAN_DIR) && ctest --output-on-failure -j $(JOBS) -E '^windows_'

# libFuzzer targets over the same readers as the fuzz run of the tests, built
# with clang, AddressSanitizer and UndefinedBehaviorSanitizer; seeds written to
# $(FUZZ_DIR)/seeds. README.md, "Fuzzing", says how to run them.
fuzz: deps
	@command -v clang++ >/dev/null || { echo "fuzz: clang++ is not installed"; exit 1; }
	@cmake -S . -B $(FUZZ_DIR) -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" \
	  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1" -DEXAM_ENGINE_LIBFUZZER=ON \
	  -DEXAM_ENGINE_BUILD_TESTS=OFF -DEXAM_ENGINE_BUILD_BENCH=OFF >/dev/null
	@cmake --build $(FUZZ_DIR) -j $(JOBS) --target fuzz_pdf fuzz_image fuzz_vector_meta fuzz_exam_document fuzz_write_seeds
	@$(FUZZ_DIR)/fuzz/fuzz_write_seeds $(FUZZ_DIR)/seeds
	@echo "fuzz: targets in $(FUZZ_DIR)/fuzz, seeds in $(FUZZ_DIR)/seeds"

windows: deps
	@JOBS=$(JOBS) bash scripts/windows_build.sh

demo: build
	@bash scripts/demo.sh $(BUILD_DIR)

# One run of every comparison (bench/run builds its own release folder).
bench: deps
	@bench/run

# Every bench_* executable and comparison script of bench/.
bench-all: build
	@bash bench/run_all.sh $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR) $(ASAN_DIR) $(FUZZ_DIR)
