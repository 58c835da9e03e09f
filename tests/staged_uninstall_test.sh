#!/bin/sh
# A staged install (DESTDIR) and its uninstall: the uninstall removes every staged file and the
# folder only quorvel made, and never touches the live prefix that the staged paths name, where
# a decoy stands in for an installed package's binary. Under another DESTDIR, or none, it refuses
# and removes nothing; a folder that holds another program's file stays.
# Usage: staged_uninstall_test.sh CMAKE BUILD_DIR UNINSTALL_SCRIPT
set -eu
cmake=$1
build=$2
script=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QUORVEL_INSTALL_MANIFEST="$work/manifest"
live=$work/live
stage=$work/stage
mkdir -p "$live/bin"
echo decoy > "$live/bin/quorvel"
fail() { echo "$1"; exit 1; }

DESTDIR=$stage "$cmake" --install "$build" --prefix "$live" >/dev/null
staged=$(find "$stage" -type f | wc -l)
[ "$staged" -ge 5 ] || fail "the staged install laid down $staged files"

# Without the DESTDIR, and with another: refused, nothing removed.
for other in "" "$work/elsewhere"; do
  if DESTDIR=$other "$cmake" -DMANIFEST="$work/manifest" -P "$script" >/dev/null 2>&1; then
    fail "the uninstall under DESTDIR='$other' ran"
  fi
  [ "$(find "$stage" -type f | wc -l)" -eq "$staged" ] || fail "DESTDIR='$other' removed files"
done
[ "$(cat "$live/bin/quorvel")" = decoy ] || fail "the live binary was touched"

DESTDIR=$stage "$cmake" -DMANIFEST="$work/manifest" -P "$script" >/dev/null
left=$(find "$stage" -type f)
[ -z "$left" ] || fail "the uninstall left $left"
[ ! -d "$stage$live/share/doc/quorvel" ] || fail "share/doc/quorvel is still there"
[ "$(cat "$live/bin/quorvel")" = decoy ] || fail "the live binary was removed"

# A folder quorvel made but someone else has used since stays, with that file.
DESTDIR=$stage "$cmake" --install "$build" --prefix "$live" >/dev/null
echo other > "$stage$live/share/doc/quorvel/other"
DESTDIR=$stage "$cmake" -DMANIFEST="$work/manifest" -P "$script" >/dev/null
[ "$(find "$stage" -type f)" = "$stage$live/share/doc/quorvel/other" ] ||
  fail "the uninstall removed another program's file or left one of ours"
echo "a staged install was uninstalled from its stage alone, and the live prefix kept"
