#!/usr/bin/env bash
# Builds the release, i686 and armhf binaries and the .deb twice, from two fresh clones in
# folders of different names, one after the other, and checks that each pair is byte-identical.
# Then the same for the release binary and the .deb from two trees of git archive, which have
# no history: the package takes its dates from the changelog there.
# Usage: check_reproducible.sh (from the checkout)
set -euo pipefail
source=$(pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
epoch=$(git log -1 --format=%ct)
for clone in a "second-clone-with-a-longer-name"; do
  git clone -q "$source" "$scratch/$clone"
  for preset in release i686 armhf; do
    (cd "$scratch/$clone" && cmake --preset "$preset" -DBUILD_TESTING=OFF >/dev/null &&
      cmake --build --preset "$preset" --target quorvel >/dev/null)
  done
  (cd "$scratch/$clone/build/release" && SOURCE_DATE_EPOCH=$epoch cpack -G DEB >/dev/null)
  sleep 1  # a second build at another time
done
for tree in archive-a "archive-b-with-a-longer-name"; do
  mkdir "$scratch/$tree"
  git archive HEAD | tar -x -C "$scratch/$tree"
  (cd "$scratch/$tree" && env -u SOURCE_DATE_EPOCH cmake --preset release -DBUILD_TESTING=OFF \
    >/dev/null && cmake --build --preset release --target quorvel >/dev/null &&
    cd build/release && env -u SOURCE_DATE_EPOCH cpack -G DEB >/dev/null)
  sleep 1
done
failed=0
deb="build/release/quorvel_$(sed -n 's/^project(quorvel VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)_amd64.deb"
for file in build/release/quorvel "$deb"; do
  first=$(sha256sum "$scratch/archive-a/$file" | cut -d' ' -f1)
  second=$(sha256sum "$scratch/archive-b-with-a-longer-name/$file" | cut -d' ' -f1)
  echo "$first  $second  $file (from git archive)"
  [ "$first" = "$second" ] || { echo "not reproducible from git archive: $file"; failed=1; }
done
for file in build/release/quorvel build/i686/quorvel build/armhf/quorvel "$deb"; do
  first=$(sha256sum "$scratch/a/$file" | cut -d' ' -f1)
  second=$(sha256sum "$scratch/second-clone-with-a-longer-name/$file" | cut -d' ' -f1)
  echo "$first  $second  $file"
  [ "$first" = "$second" ] || { echo "not reproducible: $file"; failed=1; }
done
exit "$failed"
