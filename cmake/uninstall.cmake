# Removes the files listed in MANIFEST, one path a line, as the last cmake --install wrote it,
# then the list itself. Folders stay: they may hold other programs' files.
# Usage: cmake -DMANIFEST=build/quorvel_installed_files.txt -P uninstall.cmake
if(NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "Nothing to uninstall: ${MANIFEST} is missing (run cmake --install first)")
endif()
file(STRINGS "${MANIFEST}" files)
foreach(file IN LISTS files)
  if(EXISTS "${file}" OR IS_SYMLINK "${file}")
    file(REMOVE "${file}")
    message(STATUS "Removed ${file}")
  else()
    message(STATUS "Already gone: ${file}")
  endif()
endforeach()
file(REMOVE "${MANIFEST}")
