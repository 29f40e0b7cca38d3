# IBM Z (s390x), 64-bit big-endian, with Debian's g++-s390x-linux-gnu:
#   cmake -S . -B build-s390x-linux-gnu -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/s390x-linux-gnu.cmake
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(AACP_CROSS_TRIPLE s390x-linux-gnu)
set(AACP_QEMU_ARCH s390x)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
