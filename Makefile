# The two set-up commands: `make run` builds and runs the plug-in on the
# shipped sample, `make test` builds and runs every test.
.PHONY: all run test build clean

# The build tree's own makefiles need not announce every directory.
MAKEFLAGS += --no-print-directory

all: build

build:
	scripts/deps.sh
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build build -j$$(nproc 2>/dev/null || echo 2)

# Builds only the plug-in and aacprobe, and runs it on the sample.
run:
	scripts/run.sh

test:
	scripts/test.sh

clean:
	rm -rf build

# The benchmarks (Release, in build-bench); extra flags for the benchmark
# program go in BENCH_ARGS, e.g. BENCH_ARGS=--benchmark_filter=deliver.
.PHONY: bench
bench:
	scripts/deps.sh bench
	cmake -S . -B build-bench -DAACP_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build build-bench -j$$(nproc 2>/dev/null || echo 2) --target aacp_bench
	build-bench/bin/aacp_bench --benchmark_repetitions=5 --benchmark_display_aggregates_only=true $(BENCH_ARGS)

# The frame pump's benchmarks (Release, in build-bench), pinned to the last
# core; extra flags in BENCH_ARGS, e.g. BENCH_ARGS="--rounds 21 --filter scan".
.PHONY: bench-pump
bench-pump:
	scripts/deps.sh bench
	cmake -S . -B build-bench -DAACP_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build build-bench -j$$(nproc 2>/dev/null || echo 2) --target aacp_pump_bench
	taskset -c $$(($$(nproc) - 1)) build-bench/bin/aacp_pump_bench $(BENCH_ARGS)

# The fuzz targets (clang, in build-fuzz), each run for FUZZ_SECONDS (60)
# on a temporary copy of its seed corpus.
.PHONY: fuzz
fuzz:
	scripts/robustness.sh fuzz
