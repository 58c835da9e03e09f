#!/usr/bin/env bash
# Checks every interleaving of the hand-off queue's model with SPIN: three producers with two
# spares, three with one, two with one, each producer failing before any of its items or never,
# the last one possibly never starting. Then the lost activation that leave() once had is seeded
# back, and the checker must find it.
# Usage: check_model.sh
set -euo pipefail
model=$(cd "$(dirname "$0")" && pwd)/handoff_queue.pml
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# check NAME DEFINES...: checks the model in a folder of its own and writes pan's verdict and
# its count of errors there.
check() {
  local name=$1
  shift
  mkdir -p "$work/$name"
  cd "$work/$name"
  spin "$@" -a "$model" >/dev/null
  gcc -O2 -DSAFETY -DCOLLAPSE -DMEMLIM=8000 -o pan pan.c
  ./pan -m1000000 -n > verdict.txt || true
  local errors states finding
  errors=$(sed -n 's/.*errors: \([0-9]*\).*/\1/p' verdict.txt)
  states=$(sed -n 's/^ *\([0-9.e+]*\) states, stored.*/\1/p' verdict.txt)
  finding=$(grep -o 'pan:[0-9]*: .*' verdict.txt | head -n 1 || true)
  echo "model $*: $states states, ${errors:-no} errors${finding:+ ($finding)}" > summary.txt
  echo "${errors:-1}" > errors.txt
}

# The configurations at once, one processor each.
check two-spares -DP=3 -DACTIVE=1 &
check one-spare -DP=3 -DACTIVE=2 &
check two-producers -DP=2 -DACTIVE=1 &
check seeded -DP=3 -DACTIVE=1 -DOLD_LEAVE &
wait

failed=0
for name in two-spares one-spare two-producers; do
  cat "$work/$name/summary.txt"
  [ "$(cat "$work/$name/errors.txt")" = 0 ] || failed=1
done
cat "$work/seeded/summary.txt"
if [ "$(cat "$work/seeded/errors.txt")" = 0 ]; then
  echo "model: the seeded lost activation went unseen"
  failed=1
else
  echo "model: the seeded lost activation was found, as it must be"
fi
exit "$failed"
