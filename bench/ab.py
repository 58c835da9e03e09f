#!/usr/bin/env python3
"""Interleaved A/B of two quorvel binaries: runs each command line N times, alternating A and B
(or B and A with --swap), and prints the medians of wall and processor time and the median of
the pairwise ratios B/A. Output goes to /dev/null.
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
    return wall, usage.ru_utime + usage.ru_stime


def main():
    split = sys.argv.index("--")
    options, args = sys.argv[1:split], sys.argv[split + 1:]
    a, b, runs = options[0], options[1], int(options[2])
    swap = "--swap" in options
    results = {a: [], b: []}
    for _ in range(runs):
        for binary in ((b, a) if swap else (a, b)):
            results[binary].append(run(binary, args))
    for what, index in (("wall", 0), ("processor", 1)):
        ratios = [rb[index] / ra[index] for ra, rb in zip(results[a], results[b])]
        print(f"{' '.join(args)} {what}: A {statistics.median(r[index] for r in results[a]) * 1000:.2f} ms,"
              f" B {statistics.median(r[index] for r in results[b]) * 1000:.2f} ms,"
              f" median B/A {statistics.median(ratios):.3f}"
              f" ({'B first' if swap else 'A first'}, {runs} pairs)")


main()
