#!/usr/bin/env bash
# Compares the frame pump's speed of a git revision with the working tree's:
#   scripts/bench-compare.sh REF [aacp_pump_bench options...]
# builds the plug-in of REF (any revision git knows: a commit, a branch,
# main, HEAD~3) from a clean export of it, and the working tree's plug-in and
# benchmark program, both in Release, then runs the pump benchmarks of both
# plug-ins interleaved in one process run (aacp_pump_bench --lib ref=...
# --lib new=...), pinned to one core, and prints each workload's ratio to its
# baseline for each plug-in and the ratio new/ref, as medians over the rounds
# with their spread. Uncommitted changes of the working tree are included.
# Not part of the test command: these machines are shared and noisy.
# Environment: BENCH_CPU, the core to pin to (default: the last one);
# JOBS (6); BENCH_BUILD_DIR (build-bench).
# Example: scripts/bench-compare.sh main --rounds 15 --filter scan
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -lt 1 ] || [[ $1 == -* ]]; then
  sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
fi
ref=$1
shift
commit=$(git rev-parse --verify --quiet "$ref^{commit}") || {
  echo "bench-compare: no such revision: $ref" >&2
  exit 2
}
scripts/deps.sh bench

jobs=${JOBS:-6}
build=${BENCH_BUILD_DIR:-build-bench}
cpus=$(nproc 2>/dev/null || echo 1)
cpu=${BENCH_CPU:-$((cpus - 1))}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "== the plug-in of $ref (${commit:0:12}), Release"
mkdir -p "$work/source"
git archive "$commit" | tar -x -C "$work/source"
cmake -S "$work/source" -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DAACP_BUILD_TOOLS=OFF \
  -DAACP_BUILD_GST=OFF -DAACP_BUILD_TESTS=OFF >/dev/null
cmake --build "$work/build" -j"$jobs" --target aacparser >/dev/null
reflib=$(find "$work/build/lib" -name 'libaacparser.so.*.*' -type f | head -n1)
[ -n "$reflib" ] || { echo "bench-compare: $ref built no plug-in" >&2; exit 1; }

echo "== the working tree's plug-in and aacp_pump_bench, Release"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DAACP_BUILD_BENCH=ON -DAACP_BUILD_TOOLS=ON \
  >/dev/null
cmake --build "$build" -j"$jobs" --target aacp_pump_bench >/dev/null
newlib=$(find "$build/lib" -name 'libaacparser.so.*.*' -type f | head -n1)

echo "== both, interleaved, on core $cpu"
taskset -c "$cpu" "$build/bin/aacp_pump_bench" --lib ref="$reflib" --lib new="$newlib" "$@"
