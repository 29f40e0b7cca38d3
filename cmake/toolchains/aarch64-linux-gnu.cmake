# 64-bit ARM (arm64), with Debian's g++-aarch64-linux-gnu:
#   cmake -S . -B build-aarch64-linux-gnu -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(AACP_CROSS_TRIPLE aarch64-linux-gnu)
set(AACP_QEMU_ARCH aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
