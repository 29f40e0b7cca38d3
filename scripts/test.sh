#!/usr/bin/env bash
# Builds and runs the whole test suite, then checks an installed copy the way
# an integrator uses it. Each stage is a plain block; add new ones at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh tests decoder gst buildflags

jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
build=${BUILD_DIR:-build}
sample=samples/sample.aac

echo "== every source formatted"
scripts/format.sh --check

echo "== build and run the tests"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DAACP_BUILD_TESTS=ON \
  -DAACP_BUILD_TOOLS=ON -DAACP_WERROR=ON >/dev/null
cmake --build "$build" -j"$jobs"
ctest --test-dir "$build" --output-on-failure -j"$jobs"

echo "== installed copy: aacprobe, pkg-config and find_package"
prefix=$(mktemp -d)
work=$(mktemp -d)
trap 'rm -rf "$prefix" "$work"' EXIT
cmake --install "$build" --prefix "$prefix/usr" >/dev/null
# The example prints "<file>: 44100 Hz, 2 channels, ..." for the sample.
expect_example() {
  local out
  out=$("$@" "$sample")
  echo "$out"
  grep -q "44100 Hz, 2 channels" <<<"$out"
}
# An installed aacprobe loads the plug-in installed beside it.
plugin=$("$prefix/usr/bin/aacprobe" --json "$sample" | grep -o '"path": "[^"]*"')
echo "aacprobe from the prefix loads $plugin"
grep -q "\"path\": \"$prefix/usr/lib" <<<"$plugin"
# ... by its soname, and its man page and bash completion are installed.
grep -q 'libaacparser\.so\.3"' <<<"$plugin"
test -s "$prefix/usr/share/man/man1/aacprobe.1"
test -s "$prefix/usr/share/bash-completion/completions/aacprobe"
# The pkg-config file names its prefix, absolute.
pcdir=$(dirname "$(find "$prefix/usr" -name aacparser.pc)")
test "$(PKG_CONFIG_PATH=$pcdir pkg-config --variable=prefix aacparser)" = "$prefix/usr"
libdir=$(PKG_CONFIG_PATH=$pcdir pkg-config --variable=libdir aacparser)
# shellcheck disable=SC2046
cc -std=c99 -Wall -Wextra -Werror -pedantic examples/minimal_host.c \
  $(PKG_CONFIG_PATH=$pcdir pkg-config --cflags --libs aacparser) -Wl,-rpath,"$libdir" \
  -o "$prefix/minimal_host"
expect_example "$prefix/minimal_host"
# The example is C++ as well.
# shellcheck disable=SC2046
c++ -x c++ -std=c++20 -Wall -Wextra -Werror -pedantic examples/minimal_host.c \
  $(PKG_CONFIG_PATH=$pcdir pkg-config --cflags --libs aacparser) -Wl,-rpath,"$libdir" \
  -o "$prefix/minimal_host_cxx"
expect_example "$prefix/minimal_host_cxx"
# The installed GStreamer element, found through GST_PLUGIN_PATH, plays the
# sample through the plug-in installed beside it.
gstdir=$(find "$prefix/usr" -type d -name gstreamer-1.0 -path '*/lib*' | head -n1)
if [ -n "$gstdir" ]; then
  test -f "$gstdir/libgstaacparser.so"
  GST_REGISTRY="$prefix/registry.bin" GST_PLUGIN_PATH="$gstdir" \
    gst-launch-1.0 -q filesrc location="$sample" ! aacparserdemux ! fakesink
  echo "GStreamer element from the prefix: $gstdir"
fi
# A tree moved elsewhere still serves: pkg-config given the new prefix, and
# the CMake package as it is.
moved=$prefix/moved
mv "$prefix/usr" "$moved"
pcdir=$moved${pcdir#"$prefix/usr"}
libdir=$(PKG_CONFIG_PATH=$pcdir pkg-config --define-variable=prefix="$moved" --variable=libdir aacparser)
[[ $libdir == "$moved"/* && -d $libdir ]]
# shellcheck disable=SC2046
cc -std=c99 -Wall -Wextra -Werror -pedantic examples/minimal_host.c \
  $(PKG_CONFIG_PATH=$pcdir pkg-config --define-variable=prefix="$moved" --cflags --libs aacparser) \
  -Wl,-rpath,"$libdir" -o "$prefix/minimal_host_moved"
expect_example "$prefix/minimal_host_moved"
cmake -S examples -B "$prefix/example" -DCMAKE_PREFIX_PATH="$moved" -DAACP_WERROR=ON >/dev/null
cmake --build "$prefix/example" >/dev/null
expect_example "$prefix/example/minimal_host"
# Installed for /usr (staged through DESTDIR), the flags leave the system
# directories out: nothing but the library remains.
DESTDIR="$work/staged" cmake --install "$build" --prefix /usr >/dev/null
staged=$(dirname "$(find "$work/staged" -name aacparser.pc)")
flags=$(PKG_CONFIG_PATH=$staged pkg-config --cflags --libs aacparser | xargs)
echo "pkg-config for /usr: $flags"
test "$flags" = "-laacparser"
echo "installed copy: OK"

echo "== robustness: the tests under ASan and UBSan, each fuzz target for a minute"
scripts/robustness.sh

echo "== threads: parser instances on several threads under ThreadSanitizer"
scripts/tsan.sh

echo "== device targets: armhf, arm64 and s390x, the tests under qemu-user"
scripts/cross.sh

echo "== a distribution's build: the library with Debian's flags"
# dpkg-buildflags adds -Wdate-time among others: a warning must not stop a
# build outside our own test builds. Without SOURCE_DATE_EPOCH, so that the
# compiler's own date is used and warned about.
distro=$work/distro
env -u SOURCE_DATE_EPOCH \
  CFLAGS="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
  CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
  LDFLAGS="$(dpkg-buildflags --get LDFLAGS)" \
  cmake -S . -B "$distro" -DCMAKE_BUILD_TYPE=None -DAACP_BUILD_TOOLS=OFF -DAACP_BUILD_GST=OFF \
  >/dev/null
env -u SOURCE_DATE_EPOCH cmake --build "$distro" -j"$jobs" --target aacparser >"$distro.log" 2>&1 ||
  { cat "$distro.log"; exit 1; }
echo "built with Debian's flags ($(grep -c 'warning:' "$distro.log" || true) warnings)"

echo "== reproducible builds: the same library from two source and build folders"
# With SOURCE_DATE_EPOCH the version string carries that date, and no folder
# name reaches the library. Sep 26 2022 16:15:08 UTC. The second copy holds
# only what the library's build reads.
copy=$work/reproducible/source
mkdir -p "$copy"
cp -r CMakeLists.txt LICENSE cmake include common bitstream index id3 parser "$copy"
for tree in ".:$work/reproducible/first" "$copy:$copy/build"; do
  SOURCE_DATE_EPOCH=1664208908 cmake -S "${tree%%:*}" -B "${tree#*:}" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DAACP_BUILD_TOOLS=OFF -DAACP_BUILD_GST=OFF \
    -DAACP_WERROR=ON >/dev/null
  cmake --build "${tree#*:}" -j"$jobs" --target aacparser >/dev/null
done
cmp "$work/reproducible/first/lib/libaacparser.so.3" "$copy/build/lib/libaacparser.so.3"
# The version string names the project's version, two digits a part.
version=$(sed -n 's/^project(aacparser VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
# shellcheck disable=SC2086
digits=$(IFS=.; printf '%02d.%02d.%02d' $version)
grep -q "AACPARSER_${digits}_LINUX  build on Sep 26 2022 16:15:08" \
  "$work/reproducible/first/lib/libaacparser.so.3"
echo "reproducible: the two builds are identical, dated Sep 26 2022 16:15:08"
