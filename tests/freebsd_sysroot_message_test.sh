#!/bin/sh
# A FreeBSD cross build without its sysroot stops with one line that says where the sysroot comes
# from, as docs/building.md tells it: i386's from its base.txz, armv7's from the SD-card image,
# since FreeBSD makes no base.txz for armv7. Both with the variable unset and with a folder that
# holds no sysroot.
# Usage: freebsd_sysroot_message_test.sh CMAKE SOURCE_DIR
set -u
cmake=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
guide=$source/docs/building.md
# The guide's own words for each target's source, so that the two are seen to agree.
bullet() {  # bullet WORD: the guide's bullet that begins with **WORD, as one line
  awk -v start="- **$1" 'index($0, start) == 1 { on = 1 } on && /^$/ { exit }
    on && index($0, "- ") == 1 && index($0, start) != 1 { exit } on { printf "%s ", $0 }' "$guide"
}
case $(bullet i386) in *'has a `base.txz` of its own'*) ;; *)
  echo "docs/building.md no longer says that i386 has a base.txz"; failed=1 ;; esac
case $(bullet armv7) in *'has none.'*'SD-card image'*) ;; *)
  echo "docs/building.md no longer says that armv7's sysroot comes from the SD-card image"; failed=1 ;; esac
for target in i386 armv7; do
  for folder in unset "$work/empty"; do
    mkdir -p "$work/empty"
    if [ "$folder" = unset ]; then
      said=$(env -u QUORVEL_FREEBSD_SYSROOTS "$cmake" -S "$source" -B "$work/build-$target" \
        --toolchain "$source/cmake/toolchains/freebsd-$target.cmake" 2>&1)
    else
      said=$(QUORVEL_FREEBSD_SYSROOTS=$folder "$cmake" -S "$source" -B "$work/build-$target" \
        --toolchain "$source/cmake/toolchains/freebsd-$target.cmake" 2>&1)
    fi
    line=$(printf '%s\n' "$said" | grep -E 'QUORVEL_FREEBSD_SYSROOTS is not set|No FreeBSD sysroot at')
    case $target in
      i386) wanted="i386 base.txz" unwanted="SD-card" ;;
      armv7) wanted="armv7 SD-card image" unwanted="release's base.txz" ;;
    esac
    case $line in
      *"$unwanted"* | "") echo "$target ($folder): says '$line'"; failed=1 ;;
      *"$wanted"*) echo "$target ($folder): names $wanted, as docs/building.md does" ;;
      *) echo "$target ($folder): says '$line', without '$wanted'"; failed=1 ;;
    esac
  done
done
exit "$failed"
