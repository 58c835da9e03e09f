#!/bin/sh
# Installs the build into scratch prefixes as the FreeBSD port does, with its DOCS option on and
# off and without the copyright file (the port has LICENSE_FILE), and checks that the files there
# are exactly those the port's pkg-plist lists, so that the two cannot drift apart.
# Usage: install_layout_test.sh CMAKE BUILD_DIR PKG_PLIST
set -eu
cmake=$1
build=$2
plist=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QUORVEL_INSTALL_MANIFEST="$work/manifest"  # not the build's own list
failed=0
for docs in on off; do
  prefix=$work/$docs
  "$cmake" --install "$build" --prefix "$prefix" --component Unspecified >/dev/null
  if [ "$docs" = on ]; then
    "$cmake" --install "$build" --prefix "$prefix" --component docs >/dev/null
    listed=$(sed -e 's/%%PORTDOCS%%//' -e 's|%%DOCSDIR%%|share/doc/quorvel|' "$plist" | sort)
  else
    listed=$(grep -v '%%PORTDOCS%%' "$plist" | sort)
  fi
  installed=$(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | sort)
  if [ "$installed" != "$listed" ]; then
    echo "DOCS $docs: cmake --install and pkg-plist differ (< installed, > listed):"
    echo "$installed" >"$work/installed"
    echo "$listed" >"$work/listed"
    diff "$work/installed" "$work/listed" || true
    failed=1
  fi
done
[ "$failed" = 0 ] && echo "pkg-plist lists exactly the installed files, with DOCS on and off"
exit "$failed"
