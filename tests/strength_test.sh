#!/bin/sh
# Computes the strength table from the pool sizes that the program itself shows (the distinct
# characters of a long password, with and without -s) and checks that the manual page and the
# README print the same figures, in their tables and in the prose around them.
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
less10=$(pool_size "$@" 100000 -r=abcdefghij)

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
# The prose around the tables: 20 of the full pool in whole bits, what -s costs a character, and
# a pool with 10 characters removed, each computed and looked for in both documents as written.
bits20=$(awk -v n="$full" 'BEGIN { printf "%d", 20 * log(n) / log(2) }')
costs=$(awk -v a="$full" -v s="$alnum" 'BEGIN { printf "%.2f", (log(a) - log(s)) / log(2) }')
bits10=$(awk -v n="$less10" 'BEGIN { printf "%.2f", log(n) / log(2) }')
len128=$(row "$alnum" | cut -d ' ' -f 4)
page_prose=$(printf '%s\n' "$rendered" | tr -s ' \n' '  ')
readme_prose=$(tr -s ' \n' '  ' <"$readme")
for claim in "page:A length of 20 from the full pool gives $bits20 bits" \
  "page:characters from the full pool leaves $less10, or $bits10 bits a character" \
  "README:(${bits20} bits, beyond any guessing attack), or $len128 with \`-s\`" \
  "README:at $costs bits less a character, $len128 characters for 128 bits instead of 20" \
  "README:from the full pool leave $less10, $bits10 bits a character"; do
  text=${claim#*:}
  if [ "${claim%%:*}" = page ]; then prose=$page_prose; else prose=$readme_prose; fi
  case $prose in
    *"$text"*) ;;
    *) echo "${claim%%:*} lacks: $text"; failed=1 ;;
  esac
done

[ "$failed" = 0 ] &&
  echo "strength tables agree with pools of $full, $alnum, $letters and $digits characters"
exit "$failed"
