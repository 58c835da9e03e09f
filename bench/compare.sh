#!/usr/bin/env bash
# Whole-process comparison of quorvel with its two reference programs and with common tools.
# Builds everything with the release flags, runs each case with hyperfine on all cores and
# under `taskset -c 0,1`, and prints one markdown table of medians and ratios.
# Needs: cmake, g++, hyperfine, pwgen, python3, /usr/bin/time (Debian: time).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build/compare}
big=${BIG:-100000000}
small_runs=${SMALL_RUNS:-40}
big_runs=${BIG_RUNS:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DQUORVEL_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j 4 --target quorvel one_thread idle_threads >/dev/null
quorvel=$build/quorvel
one_thread=$build/bench/one_thread
idle_threads=$build/bench/idle_threads

# median NAME RUNS COMMAND...: runs COMMAND with hyperfine and prints its median in seconds.
median() {
  local name=$1 runs=$2
  shift 2
  hyperfine --style none --warmup 2 --runs "$runs" --output=null \
    --export-json "$work/$name.json" "$@" >/dev/null 2>&1
  python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["results"][0]["median"])' \
    "$work/$name.json"
}

ratio() { python3 -c 'import sys; print(f"{float(sys.argv[1]) / float(sys.argv[2]):.2f}")' "$1" "$2"; }
ms() { python3 -c 'import sys; print(f"{float(sys.argv[1]) * 1000:.2f} ms")' "$1"; }

declare -A result
for cores in all two; do
  pin=()
  [ "$cores" = two ] && pin=(taskset -c 0,1)
  p="${pin[*]}"
  result[$cores,q16]=$(median "q16-$cores" "$small_runs" -N "$p $quorvel 16")
  result[$cores,idle]=$(median "idle-$cores" "$small_runs" -N "$p $idle_threads")
  result[$cores,pwgen]=$(median "pwgen-$cores" "$small_runs" -N "$p pwgen -s -y 16 1")
  result[$cores,qbig]=$(median "qbig-$cores" "$big_runs" -N "$p $quorvel $big")
  result[$cores,one]=$(median "one-$cores" "$big_runs" -N "$p $one_thread $big")
  result[$cores,tr]=$(median "tr-$cores" "$big_runs" \
    "$p bash -c \"tr -dc '[:graph:]' < /dev/urandom | head -c $big\"")
  kib=$( { "${pin[@]}" /usr/bin/time -v "$quorvel" "$big" >/dev/null; } 2>&1 |
    awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}')
  result[$cores,rss]=$kib
done

bytes_per_char() {
  python3 -c 'import sys; k, n = int(sys.argv[1]), int(sys.argv[2]); \
print(f"{k / 1024:.0f} MiB = {(k * 1024 - 16 * 2**20) / n:.2f} B/char + 16 MiB")' "$1" "$big"
}

cat <<TABLE
| case | all cores ($(nproc)) | 2 cores (taskset -c 0,1) |
|---|---|---|
| \`quorvel 16\` median | $(ms "${result[all,q16]}") | $(ms "${result[two,q16]}") |
| idle-threads median | $(ms "${result[all,idle]}") | $(ms "${result[two,idle]}") |
| \`pwgen -s -y 16 1\` median | $(ms "${result[all,pwgen]}") | $(ms "${result[two,pwgen]}") |
| \`quorvel 16\` / idle-threads | $(ratio "${result[all,q16]}" "${result[all,idle]}") | $(ratio "${result[two,q16]}" "${result[two,idle]}") |
| \`quorvel 16\` / pwgen | $(ratio "${result[all,q16]}" "${result[all,pwgen]}") | $(ratio "${result[two,q16]}" "${result[two,pwgen]}") |
| \`quorvel $big\` median | $(ms "${result[all,qbig]}") | $(ms "${result[two,qbig]}") |
| one-thread median | $(ms "${result[all,one]}") | $(ms "${result[two,one]}") |
| \`tr -dc … \| head -c $big\` median | $(ms "${result[all,tr]}") | $(ms "${result[two,tr]}") |
| \`quorvel $big\` / one-thread | $(ratio "${result[all,qbig]}" "${result[all,one]}") | $(ratio "${result[two,qbig]}" "${result[two,one]}") |
| tr pipeline / \`quorvel $big\` (speed-up) | $(ratio "${result[all,tr]}" "${result[all,qbig]}") | $(ratio "${result[two,tr]}" "${result[two,qbig]}") |
| peak RSS of \`quorvel $big\` | $(bytes_per_char "${result[all,rss]}") | $(bytes_per_char "${result[two,rss]}") |
TABLE
