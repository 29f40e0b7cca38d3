#!/usr/bin/env bash
# The robustness stage of the test command:
#  1. the whole test suite built with AddressSanitizer and
#     UndefinedBehaviorSanitizer (every UBSan report fatal) and run;
#  2. each libFuzzer target run for a bounded time on a temporary copy of
#     its committed seed corpus; any finding fails the stage.
# Arguments pick the stages, `sanitizers` and/or `fuzz`; both by default.
# Environment: ASAN_BUILD_DIR (build-asan), FUZZ_BUILD_DIR (build-fuzz),
# FUZZ_SECONDS per target (60), JOBS (the processor count).
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
asan=${ASAN_BUILD_DIR:-build-asan}
fuzz=${FUZZ_BUILD_DIR:-build-fuzz}
seconds=${FUZZ_SECONDS:-60}
targets=(plugin id3 index bitstream)
stages=${*:-sanitizers fuzz}

# The sanitizer stage builds the test suite; only fuzzing needs clang.
extras=()
[[ " $stages " == *" sanitizers "* ]] && extras+=(tests)
[[ " $stages " == *" fuzz "* ]] && extras+=(fuzz)
scripts/deps.sh "${extras[@]}"

if [[ " $stages " == *" sanitizers "* ]]; then
  echo "== sanitizers: the test suite under ASan and UBSan"
  # GCC links the sanitizer runtimes into the plug-in as shared libraries, so
  # the tests that load it through dlopen run instrumented as well.
  CC=gcc CXX=g++ cmake -S . -B "$asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DAACP_SANITIZE=ON \
    -DAACP_BUILD_TESTS=ON -DAACP_BUILD_TOOLS=ON -DAACP_WERROR=ON >/dev/null
  cmake --build "$asan" -j"$jobs"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$asan" --output-on-failure -j"$jobs"
fi

if [[ " $stages " != *" fuzz "* ]]; then
  exit 0
fi

echo "== fuzzing: each target for ${seconds} s"
CC=clang CXX=clang++ cmake -S . -B "$fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DAACP_BUILD_FUZZ=ON \
  -DAACP_BUILD_TESTS=OFF -DAACP_BUILD_TOOLS=OFF -DAACP_WERROR=ON >/dev/null
cmake --build "$fuzz" -j"$jobs" --target "${targets[@]/%/_fuzzer}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# One target per processor at a time, each in its own directory with its own
# copy of the corpus, so that the committed seeds stay as they are.
run_target() {
  local t=$1 dir=$work/$1
  mkdir -p "$dir"
  cp -r "fuzz/corpus/$t" "$dir/corpus"
  "$fuzz/bin/${t}_fuzzer" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$dir/" "$dir/corpus" >"$dir/log" 2>&1 </dev/null && echo 0 >"$dir/status" \
    || echo $? >"$dir/status"
}
for t in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
    wait -n || true
  done
  run_target "$t" &
done
wait
failed=()
for t in "${targets[@]}"; do
  if [ "$(cat "$work/$t/status" 2>/dev/null)" = 0 ]; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$t/log")
    echo "${t}_fuzzer: ${runs:-?} executions, no finding"
  else
    failed+=("$t")
    echo "${t}_fuzzer: FINDING" >&2
    tail -n 60 "$work/$t/log" >&2
    for artifact in "$work/$t"/crash-* "$work/$t"/leak-* "$work/$t"/timeout-* "$work/$t"/oom-*; do
      [ -f "$artifact" ] || continue
      echo "input $(basename "$artifact") (hex):" >&2
      od -An -tx1 -v "$artifact" | head -n 64 >&2
    done
  fi
done
if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzzing found faults in: ${failed[*]}" >&2
  exit 1
fi
echo "robustness: OK"
