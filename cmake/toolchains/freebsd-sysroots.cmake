# Checks that the caller has named a FreeBSD sysroot for a cross build. It is read twice: by the
# top-level CMakeLists.txt before project(), so that a missing sysroot stops the configure with
# one line before any compiler is looked for, and by the toolchain files themselves.

# Stops with one line unless QUORVEL_FREEBSD_SYSROOTS/`sysroot` holds FreeBSD's headers.
function(quorvel_require_freebsd_sysroot sysroot)
  if("$ENV{QUORVEL_FREEBSD_SYSROOTS}" STREQUAL "")
    # Indented, so that CMake prints it as one line.
    message(FATAL_ERROR "  QUORVEL_FREEBSD_SYSROOTS is not set: point it at a folder that holds "
      "${sysroot}/, made from a FreeBSD release's base.txz (see docs/building.md)")
  endif()
  if(NOT EXISTS "$ENV{QUORVEL_FREEBSD_SYSROOTS}/${sysroot}/usr/include/sys/param.h")
    message(FATAL_ERROR "  No FreeBSD sysroot at $ENV{QUORVEL_FREEBSD_SYSROOTS}/${sysroot}: it "
      "needs usr/include, usr/lib and lib from a FreeBSD release's base.txz (see docs/building.md)")
  endif()
endfunction()
