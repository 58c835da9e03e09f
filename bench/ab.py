#!/usr/bin/env python3
"""Interleaved comparison of two or more quorvel binaries: runs each command line N times, the
binaries in turn (in the order given, or the reverse with --swap), and prints for each binary the
medians (and the largest) of wall time, processor time (user + system) and context switches
(voluntary and not),
and for each later binary the median of its pairwise ratios against each earlier one. Output
goes to /dev/null.
  --cpus LIST     runs every binary on those processors only (as taskset -c LIST)
  --cgroup PATH   runs every binary inside that cgroup (v1 or v2: its cgroup.procs)
Usage: ab.py A B [C...] RUNS [--swap] [--cpus LIST] [--cgroup PATH] -- ARGS..."""
import os
import statistics
import sys
import time


def processors(text):
    """The processors of a taskset-style list: 0-6,9."""
    cpus = set()
    for part in text.split(","):
        first, _, last = part.partition("-")
        cpus.update(range(int(first), int(last or first) + 1))
    return cpus


def run(binary, args, cpus, cgroup):
    start = time.perf_counter()
    pid = os.fork()
    if pid == 0:
        if cgroup:
            with open(os.path.join(cgroup, "cgroup.procs"), "w") as procs:
                procs.write(str(os.getpid()))
        if cpus:
            os.sched_setaffinity(0, cpus)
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
    swap = "--swap" in options
    cpus = cgroup = None
    if "--cpus" in options:
        cpus = processors(options[options.index("--cpus") + 1])
    if "--cgroup" in options:
        cgroup = options[options.index("--cgroup") + 1]
    positional = [o for i, o in enumerate(options)
                  if not o.startswith("--") and options[i - 1] not in ("--cpus", "--cgroup")]
    binaries, runs = positional[:-1], int(positional[-1])
    results = [[] for _ in binaries]
    order = list(range(len(binaries)))
    if swap:
        order.reverse()
    for _ in range(runs):
        for index in order:
            results[index].append(run(binaries[index], args, cpus, cgroup))
    where = (f", cpus {options[options.index('--cpus') + 1]}" if cpus else "") + \
            (f", cgroup {cgroup}" if cgroup else "")
    label = f"{' '.join(args)} ({'reversed' if swap else 'in order'}, {runs} rounds{where})"
    names = [chr(ord("A") + i) for i in range(len(binaries))]
    for name, binary in zip(names, binaries):
        print(f"{label} {name} = {binary}")
    for what, index, scale, unit in (("wall", 0, 1000, " ms"), ("processor", 1, 1000, " ms"),
                                     ("context switches", 2, 1, "")):
        medians = ", ".join(
            f"{name} {statistics.median(r[index] for r in result) * scale:.2f}{unit}"
            f" (slowest {max(r[index] for r in result) * scale:.2f})"
            for name, result in zip(names, results))
        ratios = []
        for later in range(1, len(binaries)):
            for earlier in range(later):
                pairs = [rb[index] / max(ra[index], 1e-9)
                         for ra, rb in zip(results[earlier], results[later])]
                ratios.append(f"{names[later]}/{names[earlier]} {statistics.median(pairs):.3f}")
        print(f"{label} {what}: {medians}; median {', '.join(ratios)}")


if __name__ == "__main__":
    main()
