#!/bin/sh
# What docs/building.md says of a machine without GoogleTest: a plain configure builds the
# program alone and says so in one line; asking for the tests there is an error. GoogleTest is
# hidden rather than removed: CMake looks for packages, headers and libraries only in an empty
# folder.
# Usage: without_gtest_test.sh CMAKE SOURCE_DIR
set -u
cmake=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
mkdir "$work/nothing"
set -- -DCMAKE_FIND_ROOT_PATH="$work/nothing" -DCMAKE_FIND_ROOT_PATH_MODE_PACKAGE=ONLY \
  -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY

said=$("$cmake" -S "$source" -B "$work/plain" "$@" 2>&1)
status=$?
lines=$(printf '%s\n' "$said" | grep -c 'GoogleTest') || true
if [ "$status" -ne 0 ] || [ "$lines" -ne 1 ] ||
  ! printf '%s\n' "$said" | grep -q 'GoogleTest not found: building without the tests'; then
  echo "a plain configure without GoogleTest: status $status, $lines lines about it:"
  printf '%s\n' "$said" | grep -i 'gtest\|googletest'
  failed=1
fi
targets=$("$cmake" --build "$work/plain" --target help 2>/dev/null)
case $targets in *quorvel_tests*) echo "the test binary is still a target"; failed=1 ;; esac
case $targets in *" quorvel"*) ;; *) echo "the program is no target"; failed=1 ;; esac

said=$("$cmake" -S "$source" -B "$work/tests" "$@" -DBUILD_TESTING=ON 2>&1)
if [ $? -eq 0 ] || ! printf '%s\n' "$said" | grep -q 'Could NOT find GTest'; then
  echo "asking for the tests without GoogleTest did not fail for want of it:"
  printf '%s\n' "$said" | tail -n 5
  failed=1
fi
[ "$failed" = 0 ] && echo "without GoogleTest: the program alone, said in one line; the tests refused"
exit "$failed"
