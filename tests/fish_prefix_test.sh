#!/bin/sh
# fish finds the completion of an install under a prefix other than its own (/usr/local, say)
# in the two ways docs/building.md gives: XDG_DATA_DIRS naming the prefix's share folder, or the line
# that puts the prefix's folder on fish_complete_path. Without either, Debian's fish reads only
# its own folders, /usr/local's not among them when XDG_DATA_DIRS is unset (a console or ssh
# login), which is why docs/building.md gives them.
# Usage: fish_prefix_test.sh CMAKE BUILD_DIR FISH
set -u
cmake=$1
build=$2
fish=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QUORVEL_INSTALL_MANIFEST="$work/manifest"  # not the build's own list
"$cmake" --install "$build" --prefix "$work/prefix" --component Unspecified >/dev/null || exit 1
folder=$work/prefix/share/fish/vendor_completions.d
# fish loads a command's completion once the command is found, as an installed quorvel is.
PATH=$work/prefix/bin:$PATH
export PATH
offers() {  # offers SETUP...: what fish completes after "quorvel ", with SETUP run first
  env -u XDG_DATA_DIRS HOME="$work" "$@" "$fish" -c 'complete -C "quorvel "'
}
failed=0
for way in "xdg" "path"; do
  if [ "$way" = xdg ]; then
    got=$(offers env XDG_DATA_DIRS="$work/prefix/share:/usr/local/share:/usr/share")
  else
    got=$(env -u XDG_DATA_DIRS HOME="$work" "$fish" -c \
      "set -p fish_complete_path $folder; complete -C 'quorvel '")
  fi
  if printf '%s\n' "$got" | grep -q "^20	130 bits"; then
    echo "fish, $way: quorvel <Tab> offers the lengths"
  else
    echo "fish, $way: quorvel <Tab> offers: $got"
    failed=1
  fi
done
# docs/building.md gives the line for /usr/local too, for a console or ssh login: there, with no
# XDG_DATA_DIRS, fish does not look under /usr/local by itself. Where it does, the line can go.
usr_local=/usr/local/share/fish/vendor_completions.d
looks=$(env -u XDG_DATA_DIRS HOME="$work" "$fish" -c 'string join \n -- $fish_complete_path')
if printf '%s\n' "$looks" | grep -qx "$usr_local"; then
  echo "fish looks in $usr_local without XDG_DATA_DIRS; docs/building.md says it does not"
  failed=1
else
  echo "fish, without XDG_DATA_DIRS: not in $usr_local, as docs/building.md says"
fi
if offers env | grep -q "^20	130 bits"; then
  echo "fish: found the completion without being told where; the advice in docs/building.md can go"
fi
exit "$failed"
