#!/usr/bin/env bash
# Makes sure the build dependencies are present. As root it installs what is
# missing with apt-get; otherwise it prints the exact command and fails.
# Without arguments it asks for what building the library and aacprobe needs
# (cmake, gcc, g++, make); each argument adds what one more job needs.
# "tests" asks for GoogleTest and pkg-config (the test programs, and the check
# of an installed copy).
# "decoder" asks for faad, which only lets the dump test play its output: it is
# installed when we are root and otherwise left out (that test then skips).
# "cross" asks for the cross compilers and qemu-user of the device targets:
# as root each is installed if it can be, and a target whose packages are
# missing is skipped by scripts/cross.sh with one line.
# "gst" asks for GStreamer, for the element and its tests (libsoup too, for
# souphttpsrc), on the same terms.
# "buildflags" asks for dpkg-buildflags (dpkg-dev), with which the test
# command builds the library as Debian would.
# "format" asks for clang-format, with which the test command checks that
# every source is formatted.
set -euo pipefail

need=()
optional=()
cross=()
command -v cmake >/dev/null 2>&1 || need+=(cmake)
command -v g++ >/dev/null 2>&1 || need+=(g++)
command -v cc >/dev/null 2>&1 || need+=(gcc)
command -v make >/dev/null 2>&1 || need+=(make)
for extra in "$@"; do
  case "$extra" in
    tests)
      [ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
      command -v pkg-config >/dev/null 2>&1 || need+=(pkg-config)
      ;;
    bench) [ -f /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev) ;;
    fuzz)
      command -v clang++ >/dev/null 2>&1 || need+=(clang)
      ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 \
        || need+=(libclang-rt-dev)
      ;;
    cross)
      for t in arm-linux-gnueabihf aarch64-linux-gnu s390x-linux-gnu; do
        command -v "$t-g++" >/dev/null 2>&1 || cross+=("g++-$t")
      done
      command -v qemu-arm >/dev/null 2>&1 || command -v qemu-arm-static >/dev/null 2>&1 ||
        cross+=(qemu-user)
      # The GoogleTest sources, built for each target.
      [ -f /usr/src/googletest/CMakeLists.txt ] || cross+=(googletest)
      ;;
    format)
      command -v clang-format-14 >/dev/null 2>&1 || command -v clang-format >/dev/null 2>&1 \
        || need+=(clang-format)
      ;;
    buildflags) command -v dpkg-buildflags >/dev/null 2>&1 || need+=(dpkg-dev) ;;
    decoder)
      command -v faad >/dev/null 2>&1 || command -v ffmpeg >/dev/null 2>&1 || optional+=(faad)
      ;;
    gst)
      # The GStreamer element and its tests: development files, the tools,
      # and the stock elements the tests play through (avdec_aac, faad,
      # gst-discoverer). Installed when we are root; otherwise the element
      # is left out of the build. CMake finds GStreamer through pkg-config.
      command -v pkg-config >/dev/null 2>&1 || optional+=(pkg-config)
      [ -f /usr/include/gstreamer-1.0/gst/gst.h ] || optional+=(libgstreamer1.0-dev)
      [ -f /usr/include/gstreamer-1.0/gst/audio/audio.h ] \
        || optional+=(libgstreamer-plugins-base1.0-dev)
      command -v gst-launch-1.0 >/dev/null 2>&1 || optional+=(gstreamer1.0-tools)
      command -v gst-discoverer-1.0 >/dev/null 2>&1 || optional+=(gstreamer1.0-plugins-base-apps)
      for p in gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav \
        gstreamer1.0-plugins-bad; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || optional+=("$p")
      done
      # souphttpsrc, which the network tests play through, loads libsoup
      # when it first runs.
      soup=0
      for p in libsoup-3.0-0 libsoup2.4-1; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" && soup=1
      done
      [ $soup -eq 1 ] || optional+=(libsoup-3.0-0)
      ;;
  esac
done

root=0
[ "$(id -u)" -eq 0 ] && root=1
if [ $root -eq 1 ] && [ ${#optional[@]} -gt 0 ]; then
  need+=("${optional[@]}")
fi
if [ $root -eq 1 ] && [ ${#cross[@]} -gt 0 ]; then
  echo "Installing the cross toolchains: ${cross[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  # One at a time, so that one that cannot be had leaves the others in.
  for pkg in "${cross[@]}"; do
    apt-get install -y -qq --no-install-recommends "$pkg" || echo "Could not install $pkg"
  done
fi
if [ ${#need[@]} -eq 0 ]; then
  exit 0
fi
if [ $root -eq 1 ]; then
  echo "Installing missing build dependencies: ${need[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${need[@]}"
else
  echo "Missing build dependencies. Install them with:" >&2
  echo "  sudo apt-get install -y ${need[*]}" >&2
  exit 1
fi
