# What both FreeBSD cross toolchains share: the compiler, the linker and the sysroot. The
# sysroots are the caller's: QUORVEL_FREEBSD_SYSROOTS names a folder that holds sysroot-i386/
# and sysroot-armv7/, made from a FreeBSD release (docs/building.md says how for each).
include(${CMAKE_CURRENT_LIST_DIR}/freebsd-sysroots.cmake)

# Sets the compilers for `triple`, with the sysroot in the folder `sysroot` of
# QUORVEL_FREEBSD_SYSROOTS and the further compiler flags `flags`.
macro(quorvel_freebsd_toolchain triple sysroot flags)
  quorvel_require_freebsd_sysroot(${sysroot})
  set(CMAKE_SYSROOT "$ENV{QUORVEL_FREEBSD_SYSROOTS}/${sysroot}")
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

# The test suites are built with GoogleTest from Debian's sources. They run on a FreeBSD machine,
# from the folder that holds both binaries (tests/freebsd_guest_checks.sh changes into it).
set(QUORVEL_GTEST_FROM_SOURCE ON CACHE BOOL "")
set(QUORVEL_TEST_BINARY ./quorvel CACHE STRING "")
