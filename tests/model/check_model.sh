#!/usr/bin/env bash
# Checks the hand-off queue's model with SPIN, each producer failing at any of its items or
# never (failing before the first is also a thread that never started):
# - every interleaving for two producers, one of them a spare or both active, two items each,
#   the consumer asking either to rest or waking a spare after any take, twice a run, and
#   counting the roles slot by slot as the queue does;
# - every interleaving for three producers with two spares or with one, one item each, the
#   consumer asking the first to rest or waking a spare once a run, with the roles counted in
#   one step (slot by slot does not fit in memory; the model says what that leaves out);
# - a partial search (bitstate hashing, 2^28 bits) for three producers with two items each,
#   rests asked of any slot and the roles counted slot by slot: the second buffer, a put after
#   a rest and an activation again are in it.
# Then, once those are done (so that memory holds both batches), [S] in weak orders: the taken
# marks and the sleeper flags in store buffers, with a fence on each side and with the
# sleeper's process-wide fence alone, for two producers (every interleaving) and for three with
# two items each (partial).
# Then faults are seeded, and the checker must find each: a leave() that lets an activation
# pick a spare that has left, a producer that turns spare only after it has published, and an
# activation beyond the most (which breaks the bound on active producers); the last two in the
# partial search too; and in weak orders a sweep without its fence, and a sleeper without its
# process-wide fence. Every run must end in pan's verdict line; a run without one (SPIN or pan
# killed, say) fails, whether it was meant to find an error or not.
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
  local width="" partial=""
  case " $* " in
    *" -DBITSTATE "*)
      gcc -O2 -DSAFETY -DBITSTATE -o pan pan.c
      width=-w28
      partial=", partial (bitstate, 2^28 bits)"
      ;;
    *)
      gcc -O2 -DSAFETY -DCOLLAPSE -DMEMLIM=8000 -o pan pan.c
      # Three producers take over 10^8 states: a table of 2^27 from the start, since growing
      # it to 2^28 on the way would pass the memory bound.
      case " $* " in *" -DP=3 "*) width=-w27 ;; esac
      ;;
  esac
  # PAN_MEMORY (KiB) caps pan's address space: the self-check below starves pan with it.
  (if [ -n "${PAN_MEMORY:-}" ]; then ulimit -v "$PAN_MEMORY"; fi
    exec ./pan -m1000000 -n $width) > verdict.txt 2>&1 || true
  local errors states finding
  errors=$(sed -n 's/.*errors: \([0-9]*\).*/\1/p' verdict.txt)
  states=$(sed -n 's/^ *\([0-9.e+]*\) states, stored.*/\1/p' verdict.txt)
  finding=$(grep -o 'pan:[0-9]*: .*' verdict.txt | head -n 1 || true)
  local count="$errors errors"
  if [ -z "$errors" ]; then
    finding=""
    errors=none
    count="no verdict: pan did not finish"
  elif [ "$errors" = 0 ] && grep -q 'reached -DMEMLIM bound' verdict.txt; then
    # A search that ran out of memory before it found anything proves nothing.
    finding="out of memory: the search was not completed"
    errors=incomplete
    count="search incomplete"
  fi
  echo "model $*: ${states:-no} states$partial, $count${finding:+ ($finding)}" > summary.txt
  echo "$errors" > errors.txt
}

# The configurations at once, one processor each.
three=(-DK=1 -DSTEPS=1 -DREST_SLOTS=1 -DCOUNT_AT_ONCE)
wide=(-DP=3 -DACTIVE=1 -DK=2 -DSTEPS=2 -DBITSTATE)
check two-spares -DP=3 -DACTIVE=1 "${three[@]}" &
check one-spare -DP=3 -DACTIVE=2 "${three[@]}" &
check two-producers -DP=2 -DACTIVE=1 &
check two-active -DP=2 -DACTIVE=2 &
check three-two-items "${wide[@]}" &
check gone-spare -DP=3 -DACTIVE=1 "${three[@]}" -DLEAVE_ACTIVATES_GONE_SPARE &
check rest-after-publish -DP=2 -DACTIVE=1 -DREST_AFTER_PUBLISH &
check beyond-the-most -DP=2 -DACTIVE=1 -DACTIVATES_BEYOND_THE_MOST &
check wide-rest-after-publish "${wide[@]}" -DREST_AFTER_PUBLISH &
check wide-beyond-the-most "${wide[@]}" -DACTIVATES_BEYOND_THE_MOST &
# A seeded run whose pan cannot even start gives no verdict, and must not count as a finding.
PAN_MEMORY=1000 check no-verdict -DP=2 -DACTIVE=1 -DREST_AFTER_PUBLISH &
wait
check weak-two-producers -DP=2 -DACTIVE=1 -DWEAK &
check weak-two-active -DP=2 -DACTIVE=2 -DWEAK &
check sleeper-two-producers -DP=2 -DACTIVE=1 -DWEAK -DSLEEPER_FENCE &
check sleeper-two-active -DP=2 -DACTIVE=2 -DWEAK -DSLEEPER_FENCE &
check sleeper-three-two-items "${wide[@]}" -DWEAK -DSLEEPER_FENCE &
check no-sweep-fence -DP=2 -DACTIVE=1 -DWEAK -DNO_SWEEP_FENCE &
check no-sleep-fence -DP=2 -DACTIVE=1 -DWEAK -DSLEEPER_FENCE -DNO_SLEEP_FENCE &
wait

failed=0
for name in two-spares one-spare two-producers two-active three-two-items weak-two-producers \
  weak-two-active sleeper-two-producers sleeper-two-active sleeper-three-two-items; do
  cat "$work/$name/summary.txt"
  [ "$(cat "$work/$name/errors.txt")" = 0 ] || failed=1
done
# seeded NAME WHAT: the seeded fault NAME must have been found.
seeded() {
  cat "$work/$1/summary.txt"
  case "$(cat "$work/$1/errors.txt")" in
    0 | incomplete | none)
      echo "model: the seeded $2 went unseen"
      failed=1
      ;;
    *) echo "model: the seeded $2 was found, as it must be" ;;
  esac
}
seeded gone-spare "activation of a spare that has left"
seeded rest-after-publish "rest after the publish"
seeded beyond-the-most "activation beyond the most"
seeded wide-rest-after-publish "rest after the publish, in the partial search,"
seeded wide-beyond-the-most "activation beyond the most, in the partial search,"
seeded no-sweep-fence "sweep without its fence, in weak orders,"
seeded no-sleep-fence "sleeper without its process-wide fence, in weak orders,"
cat "$work/no-verdict/summary.txt"
if [ "$(cat "$work/no-verdict/errors.txt")" != none ]; then
  echo "model: a pan that ended without a verdict was not caught"
  failed=1
fi
exit "$failed"
