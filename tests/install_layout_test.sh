#!/bin/sh
# Installs the build into a scratch prefix and checks that the files there are exactly those
# the FreeBSD port's pkg-plist lists, so that the two cannot drift apart.
# Usage: install_layout_test.sh CMAKE BUILD_DIR PKG_PLIST
set -eu
cmake=$1
build=$2
plist=$3
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
"$cmake" --install "$build" --prefix "$prefix" >/dev/null
installed=$(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | sort)
listed=$(sed -e 's/%%PORTDOCS%%//' -e 's|%%DOCSDIR%%|share/doc/quorvel|' "$plist" | sort)
if [ "$installed" != "$listed" ]; then
  echo "cmake --install and pkg-plist differ (< installed, > listed):"
  echo "$installed" >"$prefix/installed"
  echo "$listed" >"$prefix/listed"
  diff "$prefix/installed" "$prefix/listed" || true
  exit 1
fi
echo "pkg-plist lists exactly the $(echo "$installed" | wc -l) installed files"
