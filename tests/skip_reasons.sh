#!/bin/sh
# Prints, after a ctest run, why each skipped GoogleTest test was skipped: ctest itself says only
# "Skipped", and keeps the reason in its log. Shell tests that skip say why in their own output.
# Usage: skip_reasons.sh LAST_TEST_LOG
[ -f "$1" ] || exit 0
awk '
  /^[0-9]+\/[0-9]+ Test: / { name = $3 }
  reason_next { print "skipped: " name ": " $0; reason_next = 0 }
  /: Skipped$/ { reason_next = 1 }
' "$1"
