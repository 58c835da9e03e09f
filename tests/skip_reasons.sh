#!/bin/sh
# Around a ctest run: "start" forgets the notes of an earlier run; "end" prints why each test
# that skipped was skipped, as the test runner noted it (tests/test_main.cpp), since ctest itself
# says only "Skipped". Shell tests that skip say why in their own output.
# Usage: skip_reasons.sh start|end NOTES_FILE
case $1 in
  start) rm -f "$2" ;;
  end) [ -f "$2" ] && sort "$2" ;;
esac
exit 0
