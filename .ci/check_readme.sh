#!/usr/bin/env bash
# Runs every `sh` command block of README.md and docs/building.md that is meant for Debian, in
# order and as written,
# in a fresh clone of this checkout. Left out: the blocks for a FreeBSD host, the benchmarks, and
# the two that .ci/run itself runs as its first and its 32-bit steps, and the FreeBSD cross
# builds, which need the caller's sysroots. Filled in: the repository and the commit where the
# README has placeholders, and a scratch folder for the install prefix, so that the CI
# machine's /usr/local stays as it was.
# Usage: check_readme.sh
set -euo pipefail
source=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
git clone -q "$source" "$work/quorvel"
commit=$(git -C "$source" rev-parse HEAD)
git -C "$work/quorvel" checkout -q "$commit"
prefix="$work/prefix"

# Each block into a file of its own, named by its document and the line it starts on.
mkdir -p "$work/blocks"
for doc in README.md docs/building.md; do
  awk -v out="$work/blocks/$(echo "$doc" | tr / _)" '
    /^```sh$/ { block = sprintf("%s-%04d.sh", out, FNR); next }
    /^```$/ && block { close(block); block = ""; next }
    block { print > block }
  ' "$source/$doc"
done

ran=0
# In the order of the documents: the README builds what docs/building.md then packages.
for block in "$work"/blocks/README.md-*.sh "$work"/blocks/docs_building.md-*.sh; do
  line=$(basename "$block" .sh)
  line="${line%-*}: line $((10#${line##*-}))"
  case $(cat "$block") in
    *"# on FreeBSD"*) echo "readme: $line: for a FreeBSD host, left out"; continue ;;
    *"--preset freebsd-"*) echo "readme: $line: needs FreeBSD sysroots, left out"; continue ;;
    *bench/compare.sh* | *QUORVEL_BENCHMARKS*) echo "readme: $line: benchmarks, left out"; continue ;;
    *xclip*) echo "readme: $line: needs a display; tests/script_check_test.sh runs it"; continue ;;
    *"cmake --workflow --preset release"*) echo "readme: $line: .ci/run's first step"; continue ;;
    *"--preset i686"*) echo "readme: $line: .ci/run's 32-bit step"; continue ;;
  esac
  sed -i -e "s|<repository>|$source|g" \
    -e "s|<commit>|$commit|g" -e "s|--prefix /usr/local|--prefix $prefix|g" "$block"
  echo "readme: $line:"
  sed 's/^/  $ /' "$block"
  # The programs the README has just built are the ones its later blocks call.
  (cd "$work/quorvel" && PATH="$work/quorvel/build/release:$PATH" bash -euo pipefail "$block") ||
    { echo "readme: the block at $line failed"; exit 1; }
  ran=$((ran + 1))
done
[ "$ran" -gt 0 ] || { echo "readme: no blocks found"; exit 1; }
test -x "$prefix/bin/quorvel"
echo "readme: $ran command blocks ran as written"
