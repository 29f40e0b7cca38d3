#!/usr/bin/env bash
# Builds the plug-in and aacprobe, and runs aacprobe on the shipped sample.
# Needs nothing but bash: on a fresh machine make itself may be missing, and
# scripts/deps.sh installs it with the rest.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh

jobs=$(nproc 2>/dev/null || echo 2)
build=${BUILD_DIR:-build}

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# Only what the run needs.
cmake --build "$build" -j"$jobs" --target aacprobe
"$build"/bin/aacprobe samples/sample.aac
