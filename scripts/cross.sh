#!/usr/bin/env bash
# The cross stage of the test command: for each device target, builds
# GoogleTest from the sources libgtest-dev ships, then the library, aacprobe,
# the example and the test programs in Release with the target's toolchain
# file, and runs the tests under qemu-user (no binfmt: CTest runs each program
# through qemu-<arch> -L /usr/<triple>). The targets build and run in
# parallel, each with its share of the processors.
#
# Arguments pick the targets (triples); all three by default. Environment:
# CROSS_BUILD_DIR (build-cross; one directory per target inside it),
# JOBS (the processor count).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh cross

all_targets=(arm-linux-gnueabihf aarch64-linux-gnu s390x-linux-gnu)
if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=("${all_targets[@]}")
fi
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
root=${CROSS_BUILD_DIR:-build-cross}
gtest_src=/usr/src/googletest

# The tests of aacprobe start host programs and load host-built plug-ins,
# which qemu-user cannot follow into; they run in the native stage only.
# Left unbuilt, their program stands in CTest as this placeholder test.
exclude='^tool_tests_NOT_BUILT$'

qemu_arch() {
  sed -n 's/^set(AACP_QEMU_ARCH \(.*\))$/\1/p' "cmake/toolchains/$1.cmake"
}

runnable=()
for t in "${targets[@]}"; do
  if [ ! -f "cmake/toolchains/$t.cmake" ]; then
    echo "cross: no toolchain file for $t" >&2
    exit 1
  fi
  arch=$(qemu_arch "$t")
  if ! command -v "$t-g++" >/dev/null 2>&1 ||
     ! { command -v "qemu-$arch" || command -v "qemu-$arch-static"; } >/dev/null 2>&1; then
    echo "cross: SKIPPED $t: g++-$t or qemu-user is not installed and could not be"
    continue
  fi
  runnable+=("$t")
done
[ ${#runnable[@]} -eq 0 ] && exit 0
if [ ! -f "$gtest_src/CMakeLists.txt" ]; then
  echo "cross: SKIPPED ${runnable[*]}: the GoogleTest sources ($gtest_src) are not installed"
  exit 0
fi

# Each target gets an equal share of the processors, at least one.
share=$(( jobs / ${#runnable[@]} ))
[ "$share" -ge 1 ] || share=1

# Runs in the background, where set -e does not stop it: every step that
# can fail returns.
build_and_test() {
  local t=$1 dir=$root/$1 toolchain=$PWD/cmake/toolchains/$1.cmake
  local started=$SECONDS
  # GoogleTest for the target, installed into the build directory.
  if [ ! -f "$dir/gtest/lib/cmake/GTest/GTestConfig.cmake" ]; then
    cmake -S "$gtest_src" -B "$dir/gtest-build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
      -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON \
      -DCMAKE_INSTALL_PREFIX="$PWD/$dir/gtest" >/dev/null || return
    cmake --build "$dir/gtest-build" -j"$share" >/dev/null || return
    cmake --install "$dir/gtest-build" >/dev/null || return
  fi
  cmake -S . -B "$dir/build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DAACP_BUILD_TESTS=ON -DAACP_BUILD_TOOLS=ON -DAACP_WERROR=ON \
    -DGTest_DIR="$PWD/$dir/gtest/lib/cmake/GTest" \
    >/dev/null || return
  # The plug-in, aacprobe, the example and every test program but aacprobe's.
  local help wanted
  help=$(cmake --build "$dir/build" --target help) || return
  wanted=$(sed -n 's/^\.\.\. \([a-z0-9_]*_tests\)$/\1/p' <<<"$help" | grep -vx tool_tests | tr '\n' ' ')
  # shellcheck disable=SC2086
  cmake --build "$dir/build" -j"$share" --target aacparser aacprobe minimal_host $wanted || return
  ctest --test-dir "$dir/build" --output-on-failure -j"$share" -E "$exclude" || return
  echo "cross: $t built and tested in $((SECONDS - started)) s"
}

mkdir -p "$root"
for t in "${runnable[@]}"; do
  build_and_test "$t" >"$root/$t.log" 2>&1 && echo 0 >"$root/$t.status" || echo $? >"$root/$t.status" &
done
wait
failed=()
for t in "${runnable[@]}"; do
  if [ "$(cat "$root/$t.status")" = 0 ]; then
    tail -n 1 "$root/$t.log"
    grep -E '^[0-9]+% tests passed' "$root/$t.log" || true
  else
    failed+=("$t")
    echo "cross: $t FAILED; its log:" >&2
    tail -n 80 "$root/$t.log" >&2
  fi
done
if [ ${#failed[@]} -ne 0 ]; then
  echo "cross: failed on ${failed[*]}" >&2
  exit 1
fi
echo "cross: OK (${runnable[*]})"
