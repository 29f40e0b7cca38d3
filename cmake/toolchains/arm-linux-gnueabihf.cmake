# 32-bit ARM (armhf), hard-float EABI, with Debian's g++-arm-linux-gnueabihf:
#   cmake -S . -B build-arm-linux-gnueabihf -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/arm-linux-gnueabihf.cmake
set(CMAKE_SYSTEM_PROCESSOR arm)
set(AACP_CROSS_TRIPLE arm-linux-gnueabihf)
set(AACP_QEMU_ARCH arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
