# Cross-compiling with Debian's cross toolchains (g++-<triple>): the
# per-target files set AACP_CROSS_TRIPLE and CMAKE_SYSTEM_PROCESSOR and
# include this one. Libraries, headers and CMake packages are looked up in the
# target's tree /usr/<triple> only; programs on the build machine.
#
# When qemu-user is installed, the target's programs (the tests, and the
# discovery of the GoogleTest cases at build time) run through it with the
# target's library tree, so `ctest` works without binfmt.
if(NOT AACP_CROSS_TRIPLE OR NOT AACP_QEMU_ARCH)
  message(FATAL_ERROR "Use one of the per-target toolchain files beside this one")
endif()

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${AACP_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${AACP_CROSS_TRIPLE}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${AACP_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config would otherwise answer with the build machine's packages: only
# the target's multiarch tree and the architecture-independent files count.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/${AACP_CROSS_TRIPLE}/pkgconfig:/usr/share/pkgconfig")

find_program(AACP_QEMU NAMES qemu-${AACP_QEMU_ARCH} qemu-${AACP_QEMU_ARCH}-static
             NO_CMAKE_FIND_ROOT_PATH)
if(AACP_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${AACP_QEMU} -L /usr/${AACP_CROSS_TRIPLE})
endif()
