# Checks that the caller has named a FreeBSD sysroot for a cross build. It is read twice: by the
# top-level CMakeLists.txt before project(), so that a missing sysroot stops the configure with
# one line before any compiler is looked for, and by the toolchain files themselves.

# Where each target's sysroot comes from, as docs/building.md tells: i386 has a base.txz of its
# own, while FreeBSD makes only an SD-card image for armv7.
set(QUORVEL_FREEBSD_SYSROOT_SOURCE_sysroot-i386 "a FreeBSD release's i386 base.txz")
set(QUORVEL_FREEBSD_SYSROOT_SOURCE_sysroot-armv7
  "the UFS root of a FreeBSD release's armv7 SD-card image, since armv7 has no base.txz")

# Stops with one line unless QUORVEL_FREEBSD_SYSROOTS/`sysroot` holds FreeBSD's headers.
function(quorvel_require_freebsd_sysroot sysroot)
  set(source "${QUORVEL_FREEBSD_SYSROOT_SOURCE_${sysroot}}")
  if("$ENV{QUORVEL_FREEBSD_SYSROOTS}" STREQUAL "")
    # Indented, so that CMake prints it as one line.
    message(FATAL_ERROR "  QUORVEL_FREEBSD_SYSROOTS is not set: point it at a folder that holds "
      "${sysroot}/, made from ${source} (see docs/building.md)")
  endif()
  if(NOT EXISTS "$ENV{QUORVEL_FREEBSD_SYSROOTS}/${sysroot}/usr/include/sys/param.h")
    message(FATAL_ERROR "  No FreeBSD sysroot at $ENV{QUORVEL_FREEBSD_SYSROOTS}/${sysroot}: it "
      "needs usr/include, usr/lib and lib from ${source} (see docs/building.md)")
  endif()
endfunction()
