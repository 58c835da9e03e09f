# Run by cpack once it has made the packages: writes Built-Using (CPACK_QUORVEL_BUILT_USING, the
# source packages whose code the static binary holds) into the .deb's control file, which
# cpack has no field for. The package is unpacked and packed again with dpkg-deb, owned by
# root, compressed as cpack compresses it, and dated by SOURCE_DATE_EPOCH as cpack dated it.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.deb$" OR CPACK_QUORVEL_BUILT_USING STREQUAL "")
    continue()
  endif()
  set(tree "${package}.tree")
  file(REMOVE_RECURSE "${tree}")
  execute_process(COMMAND dpkg-deb -R "${package}" "${tree}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "dpkg-deb could not unpack ${package}")
  endif()
  # cpack's control file ends in a blank line, which would start a new stanza.
  file(READ "${tree}/DEBIAN/control" control)
  string(STRIP "${control}" control)
  file(WRITE "${tree}/DEBIAN/control" "${control}\nBuilt-Using: ${CPACK_QUORVEL_BUILT_USING}\n")
  execute_process(COMMAND dpkg-deb --root-owner-group -Zgzip -b "${tree}" "${package}"
    OUTPUT_QUIET RESULT_VARIABLE failed)
  file(REMOVE_RECURSE "${tree}")
  if(failed)
    message(FATAL_ERROR "dpkg-deb could not pack ${package} again")
  endif()
endforeach()
