#!/usr/bin/env bash
# Runs every `sh` command block of the README that is meant for Debian, in order and as written,
# in a fresh clone of this checkout. Left out: the blocks for a FreeBSD host, the benchmarks, and
# the two that .ci/run itself runs as its first and its 32-bit steps. Filled in: the sysroots
# tarball's path, the repository and the commit where the README has placeholders, and a scratch
# folder for the install prefix, so that the CI machine's /usr/local stays as it was.
# Usage: check_readme.sh SYSROOTS_TARBALL
set -euo pipefail
tarball=$(realpath "$1")
source=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
git clone -q "$source" "$work/quorvel"
commit=$(git -C "$source" rev-parse HEAD)
git -C "$work/quorvel" checkout -q "$commit"
prefix="$work/prefix"

# Each block into a file of its own, named by the line it starts on.
awk -v out="$work/blocks" '
  /^```sh$/ { block = sprintf("%s/%04d.sh", out, NR); next }
  /^```$/ && block { close(block); block = ""; next }
  block { print > block }
' <(mkdir -p "$work/blocks"; cat "$source/README.md")

ran=0
for block in "$work"/blocks/*.sh; do
  line=$(basename "$block" .sh)
  case $(cat "$block") in
    *"# on FreeBSD/"*) echo "readme: line $((10#$line)): for a FreeBSD host, left out"; continue ;;
    *bench/compare.sh* | *QUORVEL_BENCHMARKS*) echo "readme: line $((10#$line)): benchmarks, left out"; continue ;;
    *"cmake --workflow --preset release"*) echo "readme: line $((10#$line)): .ci/run's first step"; continue ;;
    *"--preset i686"*) echo "readme: line $((10#$line)): .ci/run's 32-bit step"; continue ;;
  esac
  sed -i -e "s|path/to/sysroots.tar.xz|$tarball|g" -e "s|<repository>|$source|g" \
    -e "s|<commit>|$commit|g" -e "s|--prefix /usr/local|--prefix $prefix|g" "$block"
  echo "readme: line $((10#$line)):"
  sed 's/^/  $ /' "$block"
  # The programs the README has just built are the ones its later blocks call.
  (cd "$work/quorvel" && PATH="$work/quorvel/build:$PATH" bash -euo pipefail "$block") ||
    { echo "readme: the block at line $((10#$line)) failed"; exit 1; }
  ran=$((ran + 1))
done
[ "$ran" -gt 0 ] || { echo "readme: no blocks found"; exit 1; }
test -x "$prefix/bin/quorvel"
echo "readme: $ran command blocks ran as written"
