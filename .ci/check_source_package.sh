#!/usr/bin/env bash
# Checks the source package that a distribution starts from: cmake's package_source target makes
# quorvel-VERSION.tar.gz, which must hold exactly the tree of `git archive HEAD`, byte for byte,
# under quorvel-VERSION/ and nothing beside it; then that tree, unpacked on its own, must build
# and pass the README's test command.
# Usage: check_source_package.sh BUILD_DIR (a configured build of this checkout)
set -euo pipefail
build=$1
source=$(pwd)
version=$(sed -n 's/^project(quorvel VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
name=quorvel-$version
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The process tests run quorvel as nobody too, who must reach the binary.
chmod 755 "$work"
rm -f "$build/$name.tar.gz"
cmake --build "$build" --target package_source >/dev/null
tarball=$build/$name.tar.gz
[ -f "$tarball" ] || { echo "source package: package_source made no $name.tar.gz"; exit 1; }

# Every entry under quorvel-VERSION/, and the same files as git archive, with the same bytes.
outside=$(tar -tzf "$tarball" | grep -v "^$name/" || true)
[ -z "$outside" ] || { echo "source package: entries outside $name/:"; echo "$outside" | head; exit 1; }
mkdir "$work/package" "$work/archive"
tar -xzf "$tarball" -C "$work/package"
git archive --prefix="$name/" HEAD | tar -x -C "$work/archive"
if ! diff -r "$work/archive/$name" "$work/package/$name" >"$work/differences"; then
  echo "source package: differs from git archive HEAD:"
  head -20 "$work/differences"
  exit 1
fi
echo "source package: $name.tar.gz holds exactly git archive HEAD under $name/ ($(tar -tzf "$tarball" | wc -l) entries, $(du -k "$tarball" | cut -f1) KiB)"

# Unpacked alone, without git, it builds and passes the quick tests.
(cd "$work/package/$name" && cmake --workflow --preset release --fresh >"$work/build.log" 2>&1) ||
  { tail -40 "$work/build.log"; echo "source package: the unpacked tree failed to build or test"; exit 1; }
grep -E "tests passed|tests failed" "$work/build.log"
