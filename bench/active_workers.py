#!/usr/bin/env python3
"""Runs one quorvel and samples its threads every half millisecond through /proc (Linux): the
workers that are running (drawing or spinning, state R), the collector not counted. A spare
that rests sleeps. Prints the mean over the run.
Usage: active_workers.py QUORVEL ARGS..."""
import os
import subprocess
import sys
import time

process = subprocess.Popen(sys.argv[1:], stdout=subprocess.DEVNULL)
samples = []
while process.poll() is None:
    running = 0
    try:
        for thread in os.listdir(f"/proc/{process.pid}/task"):
            with open(f"/proc/{process.pid}/task/{thread}/stat") as stat:
                running += stat.read().rsplit(")", 1)[1].split()[0] == "R"
    except OSError:
        break
    if running > 0:
        samples.append(running - 1)
    time.sleep(0.0005)
print(f"{sum(samples) / max(1, len(samples)):.1f}")
