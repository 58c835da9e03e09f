# What both FreeBSD cross toolchains share: the compiler, the linker and the sysroot.
if(NOT DEFINED ENV{QUORVEL_FREEBSD_SYSROOTS} OR "$ENV{QUORVEL_FREEBSD_SYSROOTS}" STREQUAL "")
  # Indented, so that CMake prints it as one line.
  message(FATAL_ERROR "  QUORVEL_FREEBSD_SYSROOTS is not set: unpack the sysroots with "
    "mkdir -p /tmp/freebsd && tar -C /tmp/freebsd -xJf path/to/sysroots.tar.xz && "
    "export QUORVEL_FREEBSD_SYSROOTS=/tmp/freebsd")
endif()

# Sets the compilers for `triple`, with the sysroot in the folder `sysroot` of the unpacked
# tarball and the further compiler flags `flags`.
macro(quorvel_freebsd_toolchain triple sysroot flags)
  set(CMAKE_SYSROOT "$ENV{QUORVEL_FREEBSD_SYSROOTS}/${sysroot}")
  if(NOT EXISTS "${CMAKE_SYSROOT}/usr/include/sys/param.h")
    message(FATAL_ERROR "No FreeBSD sysroot at ${CMAKE_SYSROOT}: unpack sysroots.tar.xz into "
      "QUORVEL_FREEBSD_SYSROOTS ($ENV{QUORVEL_FREEBSD_SYSROOTS})")
  endif()
  set(CMAKE_C_COMPILER clang-16)
  set(CMAKE_CXX_COMPILER clang++-16)
  set(CMAKE_C_COMPILER_TARGET ${triple})
  set(CMAKE_CXX_COMPILER_TARGET ${triple})
  set(CMAKE_C_FLAGS_INIT "${flags}")
  set(CMAKE_CXX_FLAGS_INIT "${flags}")
  set(CMAKE_EXE_LINKER_FLAGS_INIT "-fuse-ld=lld")
  set(CMAKE_LINKER ld.lld-16)
  set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
  set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
  set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
  set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
endmacro()

# The test suites are built with GoogleTest from Debian's sources and run inside the FreeBSD
# virtual machine, where the program disk holds both binaries side by side in /mnt.
set(QUORVEL_GTEST_FROM_SOURCE ON CACHE BOOL "")
set(QUORVEL_TEST_BINARY /mnt/quorvel CACHE STRING "")
