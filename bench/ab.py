#!/usr/bin/env python3
"""Interleaved A/B of two quorvel binaries: runs each command line N times, alternating A and B
(or B and A with --swap), and prints the medians of wall time, processor time and context
switches (voluntary and not) and the median of the pairwise ratios B/A. Output goes to
/dev/null.
Usage: ab.py A_BINARY B_BINARY RUNS [--swap] -- ARGS..."""
import os
import statistics
import sys
import time


def run(binary, args):
    start = time.perf_counter()
    pid = os.fork()
    if pid == 0:
        fd = os.open(os.devnull, os.O_WRONLY)
        os.dup2(fd, 1)
        os.execv(binary, [binary] + args)
    _, status, usage = os.wait4(pid, 0)
    wall = time.perf_counter() - start
    if status != 0:
        sys.exit(f"{binary} {args}: status {status}")
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_nvcsw + usage.ru_nivcsw


def main():
    split = sys.argv.index("--")
    options, args = sys.argv[1:split], sys.argv[split + 1:]
    a, b, runs = options[0], options[1], int(options[2])
    swap = "--swap" in options
    results = {a: [], b: []}
    for _ in range(runs):
        for binary in ((b, a) if swap else (a, b)):
            results[binary].append(run(binary, args))
    for what, index, scale, unit in (("wall", 0, 1000, " ms"), ("processor", 1, 1000, " ms"),
                                     ("context switches", 2, 1, "")):
        ratios = [rb[index] / max(ra[index], 1e-9) for ra, rb in zip(results[a], results[b])]
        print(f"{' '.join(args)} {what}: A {statistics.median(r[index] for r in results[a]) * scale:.2f}{unit},"
              f" B {statistics.median(r[index] for r in results[b]) * scale:.2f}{unit},"
              f" median B/A {statistics.median(ratios):.3f}"
              f" ({'B first' if swap else 'A first'}, {runs} pairs)")


main()
