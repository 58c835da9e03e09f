#!/usr/bin/env python3
"""The pacing rule against the frontier: runs bench/pinned_count at every count k of drawing
workers from 1 to the processors less one, and at 0 (quorvel's own generation, paced), all in
turn for each round, so that every figure shares the machine's state, and prints a markdown
table of the medians of wall and processor time (user + system), then where the rule lands: its
wall against the best pinned count's, and its processor time against that of the least pinned
count whose wall is within 5% of the best.
  --cpus LIST   runs everything on those processors only (as taskset -c LIST)
Usage: frontier.py PINNED_COUNT LENGTH ROUNDS [--cpus LIST]"""
import os
import statistics
import sys

from ab import processors, run as run_once

# Within this of the best pinned wall, a count is as fast as the best.
AS_FAST = 1.05
# The most processor time the rule may take against the least count as fast as the best.
CPU_WITHIN = 1.1


def main():
    args = sys.argv[1:]
    cpus = None
    if "--cpus" in args:
        at = args.index("--cpus")
        cpus = processors(args[at + 1])
        del args[at:at + 2]
    binary, length, rounds = args[0], int(args[1]), int(args[2])
    width = len(cpus) if cpus else os.cpu_count()
    counts = [0] + list(range(1, max(2, width)))
    runs = {k: [] for k in counts}
    for _ in range(rounds):
        for k in counts:
            runs[k].append(run_once(binary, [str(k), str(length)], cpus, None)[:2])
    wall = {k: statistics.median(r[0] for r in runs[k]) for k in counts}
    cpu = {k: statistics.median(r[1] for r in runs[k]) for k in counts}
    print(f"| drawing workers ({length} characters, {rounds} rounds"
          f"{', cpus ' + sys.argv[sys.argv.index('--cpus') + 1] if cpus else ''}) "
          "| wall | processor time |")
    print("|---|---|---|")
    for k in counts[1:]:
        print(f"| {k}, pinned | {wall[k] * 1000:.1f} ms | {cpu[k] * 1000:.1f} ms |")
    print(f"| the pacing rule | {wall[0] * 1000:.1f} ms | {cpu[0] * 1000:.1f} ms |")
    pinned = counts[1:]
    best = min(pinned, key=lambda k: wall[k])
    least = min(k for k in pinned if wall[k] <= AS_FAST * wall[best])
    print()
    print(f"best pinned count {best} ({wall[best] * 1000:.1f} ms); the rule's wall "
          f"{wall[0] / wall[best]:.3f}× it (target ≤ {AS_FAST}); the least count within "
          f"{round((AS_FAST - 1) * 100)}% of it is {least} ({cpu[least] * 1000:.1f} ms of "
          f"processor time); the rule's processor time {cpu[0] / cpu[least]:.3f}× that "
          f"(target ≤ {CPU_WITHIN})")


main()
