# FreeBSD 14 and later on 32-bit ARMv7 with hardware floating point, cross-built with Debian's
# clang 16 and lld 16 against a FreeBSD 14 sysroot that the caller supplies in
# QUORVEL_FREEBSD_SYSROOTS/sysroot-armv7.
set(CMAKE_SYSTEM_NAME FreeBSD)
set(CMAKE_SYSTEM_VERSION 14.0)
set(CMAKE_SYSTEM_PROCESSOR armv7)
include(${CMAKE_CURRENT_LIST_DIR}/freebsd-common.cmake)
quorvel_freebsd_toolchain(armv7-unknown-freebsd14.0-gnueabihf sysroot-armv7 " -march=armv7-a -mfpu=vfpv3-d16 -mfloat-abi=hard")
