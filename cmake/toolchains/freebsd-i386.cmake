# FreeBSD 14 and later on 32-bit x86, cross-built with Debian's clang 16 and lld 16 against a
# FreeBSD 14 sysroot that the caller supplies in QUORVEL_FREEBSD_SYSROOTS/sysroot-i386.
set(CMAKE_SYSTEM_NAME FreeBSD)
set(CMAKE_SYSTEM_VERSION 14.0)
set(CMAKE_SYSTEM_PROCESSOR i386)
include(${CMAKE_CURRENT_LIST_DIR}/freebsd-common.cmake)
quorvel_freebsd_toolchain(i386-unknown-freebsd14.0 sysroot-i386 "")
