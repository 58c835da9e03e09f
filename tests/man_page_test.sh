#!/bin/sh
# Checks the manual page: mandoc finds nothing to warn about, its SYNOPSIS names exactly the
# options that the program's help text names and lets them combine, every example gives a
# password, and its version is the program's version.
# Usage: man_page_test.sh MANDOC PAGE [EMULATOR] QUORVEL
set -eu
mandoc=$1
page=$2
shift 2

# Style messages too. Whether the pages we refer to (pwgen(1), say) are installed, and the
# mandoc.db note, are about this machine's man pages, not ours.
lint=$("$mandoc" -Tlint -W style "$page" 2>&1 |
  grep -v -e 'outdated mandoc.db' -e 'referenced manual not found') || true
if [ -n "$lint" ]; then
  echo "mandoc finds:"; echo "$lint"; exit 1
fi

rendered=$("$mandoc" -Tascii "$page" | col -b)
synopsis=$(printf '%s\n' "$rendered" | sed -n '/^SYNOPSIS/,/^DESCRIPTION/p')
help=$("$@" -h)
options_of() { grep -o -- '-[a-z]=\{0,1\}' | sort -u; }
from_help=$(printf '%s\n' "$help" | sed -n '/^Usage/,$p' | options_of)
from_page=$(printf '%s\n' "$synopsis" | options_of)
if [ "$from_help" != "$from_page" ]; then
  echo "options in -h: $(echo $from_help); in the SYNOPSIS: $(echo $from_page)"; exit 1
fi
# The page quotes the example with "!", which interactive shells would expand; -h does not.
for example in "quorvel 16" "quorvel 16 -s" "quorvel 16 -r=abc123!@#"; do
  printf '%s\n' "$help" | grep -q -- "Example: $example\$" || { echo "help lacks $example"; exit 1; }
  quoted=$(printf '%s\n' "$example" | sed "s/\(-r=.*!.*\)/'\1'/")
  printf '%s\n' "$rendered" | sed 's/^[[:space:]]*//' | grep -q -F -x -- "\$ $quoted" ||
    { echo "page lacks $quoted"; exit 1; }
done

# The options combine: the SYNOPSIS repeats the choice of one ("[-s | -r=characters] ..."),
# not a choice between -s and a list of -r=, and every example, those that mix them too, gives a
# password of the length it asks for: no blank, status 0.
printf '%s\n' "$synopsis" | grep -q -- '^ *quorvel length \[.*\] \.\.\.$' ||
  { echo "the SYNOPSIS does not repeat the options as a whole:"; echo "$synopsis"; exit 1; }
examples=$(printf '%s\n' "$rendered" | sed -n 's/^[[:space:]]*\$ quorvel //p')
[ -n "$examples" ] || { echo "no examples found"; exit 1; }
command=""
for word in "$@"; do command="$command '$word'"; done
printf '%s\n' "$examples" | while IFS= read -r example; do
  eval "set -- $example" && length=$1
  reply=$(eval "$command $example") || { echo "quorvel $example: status $?"; exit 1; }
  [ "${#reply}" -eq "$length" ] && [ "${reply#* }" = "$reply" ] ||
    { echo "quorvel $example: no password: $reply"; exit 1; }
done || exit 1

version=$("$@" -v | sed -n 's/^Quorvel version //p')
page_version=$(sed -n 's/^\.Os quorvel //p' "$page")
if [ -z "$version" ] || [ "$version" != "$page_version" ]; then
  echo "version: program says '$version', page says '$page_version'"; exit 1
fi
echo "manual page agrees with quorvel $version"
