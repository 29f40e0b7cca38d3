#!/usr/bin/env bash
# The thread stage of the test command: the one test that runs several
# parser instances on several threads at once, built alone with
# ThreadSanitizer and run; any reported race fails the stage.
# Environment: TSAN_BUILD_DIR (build-tsan), JOBS (the processor count).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh tests

jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
build=${TSAN_BUILD_DIR:-build-tsan}

CC=gcc CXX=g++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DAACP_BUILD_TESTS=ON \
  -DAACP_BUILD_TOOLS=OFF -DAACP_WERROR=ON -DCMAKE_CXX_FLAGS=-fsanitize=thread \
  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread >/dev/null
cmake --build "$build" -j"$jobs" --target thread_tests
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 "$build/bin/thread_tests"
echo "threads: OK"
