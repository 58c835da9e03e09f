#!/bin/sh
# Computes the strength table from the pool sizes that the program itself shows (the distinct
# characters of a long password, with and without -s) and checks that the manual page and the
# README print the same figures.
# Usage: strength_test.sh MANDOC PAGE README [EMULATOR] QUORVEL
set -eu
mandoc=$1
page=$2
readme=$3
shift 3
failed=0

# The distinct characters in 100000 draws: a correct program misses one of 91 with a chance
# below 10^-40.
pool_size() { "$@" | head -c 100000 | fold -w 1 | sort -u | wc -l; }
full=$(pool_size "$@" 100000)
alnum=$(pool_size "$@" 100000 -s)
letters=$(pool_size "$@" 100000 -s -r=0123456789)
digits=$(pool_size "$@" 100000 -s -r=abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ)

# "bits/char len64 len80 len128 len256" for a pool of N characters.
row() {
  awk -v n="$1" 'BEGIN {
    b = log(n) / log(2); printf "%.2f", b
    split("64 80 128 256", goals, " ")
    for (i = 1; i <= 4; i++) { l = int(goals[i] / b); if (l * b < goals[i]) l++; printf " %d", l }
    print ""
  }'
}

rendered=$("$mandoc" -Tascii "$page" | col -b | sed -n '/^STRENGTH/,/^SECURITY/p')
# The figures after "NAME (SIZE)" on a line of the page or the README, blank-separated.
figures() { grep -E "^[ |]*\`?$1\`? \($2\)" | head -n 1 | sed -E "s/.*\($2\)//; s/[|]/ /g" | xargs; }

for pool in "full $full" "-s $alnum" "letters $letters" "digits $digits"; do
  set -- $pool
  expected=$(row "$2")
  for source in page README; do
    if [ "$source" = page ]; then got=$(printf '%s\n' "$rendered" | figures "$1" "$2"); else
      got=$(figures "$1" "$2" <"$readme"); fi
    if [ "$got" != "$expected" ]; then
      echo "$source, pool $1 ($2): '$got', computed '$expected'"
      failed=1
    fi
  done
done
[ "$failed" = 0 ] &&
  echo "strength tables agree with pools of $full, $alnum, $letters and $digits characters"
exit "$failed"
