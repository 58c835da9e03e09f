#!/usr/bin/env bash
# Whole-process comparison of quorvel with its reference programs and with common tools, all in
# one run so that the ratios share the machine's state. Builds everything with the release flags,
# runs each case with hyperfine, and prints three markdown tables of medians and ratios: one on all
# processors and under `taskset -c 0,1`, one for the cases where threads outnumber processors,
# and one for processor time, processors shared with busy loops and CPU quotas.
# The processor-time rows add up user and system time. The quota rows need root: they make a CPU
# cgroup (v2 cpu.max, or v1 cpu.cfs_quota_us), run both programs in it, and remove it; without
# root, or without a CPU controller, they are skipped and the table says so.
# Then a table of 10^8 on each pair of its processors against the pair's own hand-off
# (pairs_table; `bench/compare.sh pairs` prints only that one). `bench/compare.sh host BEFORE
# [QUOTA_BEFORE]` runs only the host batches (host_batches): this build against another one,
# idle and beside busy loops, on 7, 3, 2 and 1 processors and on all, and under CPU quotas.
# Then it draws wall time against length for quorvel and the other generators, on all
# processors and on two, into an SVG (PLOT, by default bench/speed.svg).
# Needs: cmake, g++, hyperfine, python3, gnuplot, /usr/bin/time (Debian: time); pwgen for its
# rows, which are left empty without it.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build/compare}
big=${BIG:-100000000}
small_runs=${SMALL_RUNS:-40}
big_runs=${BIG_RUNS:-5}
plot=${PLOT:-$root/bench/speed.svg}
work=$(mktemp -d)
# start_busy PROCESSOR...: starts a busy loop pinned to each processor, the neighbours that a
# loaded machine brings; stop_busy ends them all.
busy_loops=()
start_busy() {
  for cpu in "$@"; do
    taskset -c "$cpu" sh -c 'while :; do :; done' &
    busy_loops+=($!)
  done
  sleep 0.2
}
stop_busy() {
  if [ "${#busy_loops[@]}" -gt 0 ]; then
    kill "${busy_loops[@]}" 2>/dev/null || true
    wait "${busy_loops[@]}" 2>/dev/null || true
  fi
  busy_loops=()
}
quota_group=""
cleanup() {
  stop_busy
  if [ -n "$quota_group" ]; then rmdir "$quota_group" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DQUORVEL_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j 4 --target quorvel one_thread idle_threads ping_pong collector_limit \
  >/dev/null
quorvel=$build/quorvel
one_thread=$build/bench/one_thread
idle_threads=$build/bench/idle_threads
ping_pong=$build/bench/ping_pong
collector_limit=$build/bench/collector_limit

# CPU quotas: a cgroup of our own, v2 or v1, made for the rows that need one and removed at the
# end; make_quota_group leaves quota_file empty where there is none to be had (not root, no CPU
# controller).
quota_file=""
make_quota_group() {
  [ -z "$quota_group" ] || return 0
  if [ "$(id -u)" = 0 ]; then
    if grep -qw cpu /sys/fs/cgroup/cgroup.controllers 2>/dev/null; then
      echo +cpu > /sys/fs/cgroup/cgroup.subtree_control 2>/dev/null || true
      quota_group=/sys/fs/cgroup/quorvel-bench-$$
      mkdir "$quota_group"
      if [ -e "$quota_group/cpu.max" ]; then quota_file=cpu.max; fi
    elif [ -w /sys/fs/cgroup/cpu ]; then
      quota_group=/sys/fs/cgroup/cpu/quorvel-bench-$$
      mkdir "$quota_group"
      quota_file=cpu.cfs_quota_us
    fi
  fi
}
# set_quota MICROSECONDS: that much processor time per 100 ms period, for the group.
set_quota() {
  if [ "$quota_file" = cpu.max ]; then
    echo "$1 100000" > "$quota_group/cpu.max"
  else
    echo 100000 > "$quota_group/cpu.cfs_period_us"
    echo "$1" > "$quota_group/cpu.cfs_quota_us"
  fi
}

# measure NAME RUNS COMMAND: runs COMMAND with hyperfine; prints "median max user+system" (s).
measure() {
  local name=$1 runs=$2
  shift 2
  hyperfine --style none --warmup 2 --runs "$runs" --output=null \
    --export-json "$work/$name.json" "$@" >/dev/null 2>&1
  python3 -c 'import json,sys; r=json.load(open(sys.argv[1]))["results"][0]
print(r["median"], max(r["times"]), r["user"] + r["system"])' "$work/$name.json"
}
median() { measure "$@" | cut -d' ' -f1; }
field() { echo "$1" | cut -d' ' -f"$2"; }

ratio() { python3 -c 'import sys; print(f"{float(sys.argv[1]) / float(sys.argv[2]):.2f}")' "$1" "$2"; }
ms() { python3 -c 'import sys; print(f"{float(sys.argv[1]) * 1000:.2f} ms")' "$1"; }

# switches PIN... -- COMMAND: median of the context switches (voluntary + involuntary) of 5 runs.
switches() {
  local counts=()
  for _ in 1 2 3 4 5; do
    counts+=("$( { /usr/bin/time -f '%w %c' "$@" >/dev/null; } 2>&1 | awk '{print $1 + $2}')")
  done
  printf '%s\n' "${counts[@]}" | sort -n | sed -n 3p
}


# pairs_table: 10^8 (BIG) on each pair of the processors this script may use, each run judged
# against what that pair itself charges: one-thread's time plus a chunk's one-worker hand-off
# (collector_limit chunks N 1 on the pair) for every chunk, the slower of the hand-offs measured
# just before and just after the run, with the pair's round trip (ping_pong cross) beside them.
# Prints a markdown table; `bench/compare.sh pairs` prints only this one.
pairs_table() {
  local cpus=() i j pair trip1 trip2 hand1 hand2 q one
  read -r -a cpus <<<"$(python3 -c 'import os; print(*sorted(os.sched_getaffinity(0)))')"
  local runs=${PAIR_RUNS:-3} chunks=$(((big + 15) / 16)) handoffs=1000000
  echo "| pair | round trip before, after | one-worker hand-off before, after | quorvel $big (median of $runs) | one-thread | t1 + chunks × slower hand-off | quorvel / that |"
  echo "|---|---|---|---|---|---|---|"
  for ((i = 0; i < ${#cpus[@]}; i++)); do
    for ((j = i + 1; j < ${#cpus[@]}; j++)); do
      pair=${cpus[i]},${cpus[j]}
      trip1=$(taskset -c "$pair" "$ping_pong" cross 200000)
      hand1=$(taskset -c "$pair" "$collector_limit" chunks "$handoffs" 1 | cut -d' ' -f1)
      q=$(wall_median "$runs" taskset -c "$pair" "$quorvel" "$big")
      one=$(wall_median 1 taskset -c "$pair" "$one_thread" "$big")
      hand2=$(taskset -c "$pair" "$collector_limit" chunks "$handoffs" 1 | cut -d' ' -f1)
      trip2=$(taskset -c "$pair" "$ping_pong" cross 200000)
      python3 -c 'import sys
pair, t1, t2, h1, h2, q, one, chunks = sys.argv[1:]
cost = float(one) + int(chunks) * max(float(h1), float(h2)) * 1e-9
print(f"| {pair} | {t1}, {t2} ns | {h1}, {h2} ns a chunk | {float(q) * 1000:.0f} ms |"
      f" {float(one) * 1000:.0f} ms | {cost * 1000:.0f} ms | {float(q) / cost:.2f} |")' \
        "$pair" "$trip1" "$trip2" "$hand1" "$hand2" "$q" "$one" "$chunks"
    done
  done
}
# wall_median RUNS COMMAND...: the median wall time of RUNS runs of COMMAND, output discarded (s).
wall_median() {
  python3 -c 'import subprocess, statistics, sys, time
def once():
    start = time.perf_counter()
    subprocess.run(sys.argv[2:], stdout=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start
print(statistics.median(once() for _ in range(int(sys.argv[1]))))' "$@"
}
if [ "${1:-}" = pairs ]; then
  pairs_table
  exit 0
fi

# host_batches BEFORE: this build against another quorvel (BEFORE, say an older commit's) and
# one-thread, interleaved by bench/ab.py in both orders, on the first 7, 3, 2 and 1 of the
# processors this script may use and on all of them, with no busy loop and with one and two on
# each processor, at 10^8 (BIG) and 10^7, under CPU quotas of one and half a processor, and 16
# characters and 10^5 idle. The cases beside loops run in three batches each, since one batch
# on a shared host says little. Each batch stands between two round trips of its first two
# processors, since the host's pairs move between near and far within a minute.
# `bench/compare.sh host BEFORE [QUOTA_BEFORE]` prints only these, the quota batches against
# QUOTA_BEFORE where it is given. A line of BATCHES: processors (a count, or all), busy loops on
# each, length, rounds, quota (microseconds per 100 ms, or -), batches.
host_batches() {
  local before=$1 quota_before=${2:-$1} cpus=() set loops length runs quota batches batch group against
  read -r -a cpus <<<"$(python3 -c 'import os; print(*sorted(os.sched_getaffinity(0)))')"
  set_of() { local n=$1 list="" k; for ((k = 0; k < n && k < ${#cpus[@]}; k++)); do list+=${list:+,}${cpus[k]}; done; echo "$list"; }
  trip() { taskset -c "$(set_of 2)" "$ping_pong" cross 200000; }
  make_quota_group
  while read -r n loops length runs quota batches; do
    [ "$n" = all ] && n=${#cpus[@]}
    set=$(set_of "$n")
    group=()
    against=$before
    if [ "$quota" != - ]; then
      against=$quota_before
      if [ -z "$quota_file" ]; then echo "### quota $quota us: no CPU cgroup here, skipped"; continue; fi
      set_quota "$quota"
      group=(--cgroup "$quota_group")
    fi
    for ((batch = 0; batch < batches; batch++)); do
      echo "### processors $set, $loops busy loop(s) each, length $length, quota $quota, batch $((batch + 1)) of $batches"
      echo "round trip before: $(trip) ns"
      [ "$loops" -gt 0 ] && for ((k = 0; k < loops; k++)); do start_busy ${set//,/ }; done
      python3 "$root/bench/ab.py" "$against" "$quorvel" "$one_thread" "$runs" --cpus "$set" "${group[@]}" -- "$length"
      python3 "$root/bench/ab.py" "$one_thread" "$quorvel" "$against" "$runs" --swap --cpus "$set" "${group[@]}" -- "$length"
      stop_busy
      echo "round trip after: $(trip) ns"
    done
  done <<BATCHES
7 0 $big 5 - 1
7 0 $((big / 10)) 10 - 1
3 0 $big 5 - 1
3 0 $((big / 10)) 10 - 1
7 1 $big 3 - 3
7 1 $((big / 10)) 5 - 3
7 2 $big 3 - 3
all 1 $big 3 - 3
all 1 $((big / 10)) 5 - 3
all 2 $big 3 - 1
7 0 $((big / 10)) 5 100000 1
7 0 $((big / 10)) 5 50000 1
2 0 $big 3 - 1
2 1 $big 3 - 1
1 0 $((big / 10)) 3 - 1
7 0 16 200 - 1
7 0 100000 100 - 1
BATCHES
}
if [ "${1:-}" = host ]; then
  [ -x "${2:-}" ] || { echo "usage: bench/compare.sh host BEFORE_QUORVEL [QUOTA_BEFORE]" >&2; exit 2; }
  host_batches "$2" "${3:-}"
  exit 0
fi

# The hand-off's bound, 1 + round trip / one-thread's time per chunk: the least processor time a
# chunk can cost against one-thread's, its draw plus one cross-core round trip of a waiting
# worker, since a worker draws its next chunk only once the last is taken. The round trip is the
# median over the pairs of processor 0 and each other one, since workers run anywhere, and one
# pair may share a core (as processors 0 and 1 of a VM may: a fifth of the usual round trip).
# one-thread's time per chunk is its median over 10^8 characters' chunks (three runs).
# measure_bound: prints "bound round-trip-ns chunk-ns".
measure_bound() {
  local trips=() trip one chunk
  for cpu in $(seq 1 $(($(nproc) - 1))); do
    trips+=("$(taskset -c "0,$cpu" "$ping_pong" cross 200000)")
  done
  trip=$(printf '%s\n' "${trips[@]}" | sort -g | sed -n "$(((${#trips[@]} + 1) / 2))p")
  one=$(median "bound-one-$1" 3 -N "$one_thread $big")
  chunk=$(python3 -c 'import sys; print(f"{float(sys.argv[1]) * 1e9 / (int(sys.argv[2]) / 16):.1f}")' \
    "$one" "$big")
  python3 -c 'import sys; print(f"{1 + float(sys.argv[1]) / float(sys.argv[2]):.2f}", sys.argv[1], sys.argv[2])' \
    "$trip" "$chunk"
}
# The bound before any row and after the last: the rows against it count only where the two
# agree within a fifth; otherwise the host moved under the run.
bound_before=$(measure_bound before)

declare -A result
# keep KEY MEASUREMENT: files a measurement's median as result[KEY] and its processor time as
# result[KEYcpu].
keep() {
  result[$1]=$(field "$2" 1)
  result[${1}cpu]=$(field "$2" 3)
}
for cores in all two; do
  pin=()
  [ "$cores" = two ] && pin=(taskset -c 0,1)
  p="${pin[*]}"
  keep "$cores,q16" "$(measure "q16-$cores" "$small_runs" -N "$p $quorvel 16")"
  keep "$cores,idle" "$(measure "idle-$cores" "$small_runs" -N "$p $idle_threads")"
  result[$cores,pwgen]=nan
  if command -v pwgen >/dev/null; then
    result[$cores,pwgen]=$(median "pwgen-$cores" "$small_runs" -N "$p pwgen -s -y 16 1")
  fi
  keep "$cores,qbig" "$(measure "qbig-$cores" "$big_runs" -N "$p $quorvel $big")"
  keep "$cores,one" "$(measure "one-$cores" "$big_runs" -N "$p $one_thread $big")"
  result[$cores,tr]=$(median "tr-$cores" "$big_runs" \
    "$p bash -c \"tr -dc '[:graph:]' < /dev/urandom | head -c $big\"")
  kib=$( { "${pin[@]}" /usr/bin/time -v "$quorvel" "$big" >/dev/null; } 2>&1 |
    awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}')
  result[$cores,rss]=$kib
  result[$cores,switches]=$(switches "${pin[@]}" "$quorvel" "$big")
done

# Threads outnumbering processors.
round_trip=$(taskset -c 0,1 "$ping_pong" cross 2000000)
mid=$((big / 10))
small=$((big / 1000))
one_mid=$(median one-mid 5 -N "taskset -c 0 $one_thread $mid")
q_mid=$(median q-mid 5 -N "taskset -c 0 $quorvel $mid")
handoffs=$(((mid + 15) / 16))
floor_runs=()
for _ in 1 2 3 4 5; do floor_runs+=("$(taskset -c 0 "$ping_pong" same "$handoffs")"); done
floor=$(printf '%s\n' "${floor_runs[@]}" | sort -g | sed -n 3p)
floor=$(python3 -c 'import sys; print(float(sys.argv[1]) + float(sys.argv[2]))' "$floor" "$one_mid")
q_small_idle=$(median q-small-idle 10 -N "taskset -c 0 $quorvel $small")
start_busy 0
q_small_busy=$(median q-small-busy 10 -N "taskset -c 0 $quorvel $small")
q_big_busy=$(measure q-big-busy "$big_runs" -N "taskset -c 0,1 $quorvel $big")
stop_busy

# 10^7 on all processors, against one-thread.
q_mid_all=$(measure q-mid-all 10 -N "$quorvel $mid")
one_mid_all=$(measure one-mid-all 10 -N "$one_thread $mid")

# How many workers draw over a run of 10^8 on all processors, as the pacing rule leaves them.
active_workers=$(python3 "$root/bench/active_workers.py" "$quorvel" "$big")
# The collector's limit: take-and-copy from producers that never draw, paced as in quorvel, and
# the whole process for 10^8 with workers that do not draw.
limit_chunk=$("$collector_limit" chunks 1000000)
limit_big=$(measure limit-big "$big_runs" -N "$collector_limit $big")
# against_bound RATIO: the ratio as a multiple of the hand-off's bound, marked where the bound
# moved during the run.
against_bound() {
  python3 -c 'import sys; print(f"{float(sys.argv[1]) / float(sys.argv[2]):.2f}× the bound" + ("" if sys.argv[3] == "agree" else ", host moved: does not count"))' "$1" "$bound" "$host"
}

# A busy loop pinned to each of the lower half of the processors, both programs under that load.
half=$(($(nproc) / 2))
start_busy $(seq 0 $((half - 1)))
q_big_half=$(measure q-big-half "$big_runs" -N "$quorvel $big")
one_big_half=$(measure one-big-half "$big_runs" -N "$one_thread $big")
half_switches=$(switches "$quorvel" "$big")
stop_busy

make_quota_group
cat > "$work/in-group" <<'SCRIPT'
#!/bin/sh
# in-group GROUP COMMAND...: runs COMMAND inside the cgroup GROUP.
echo $$ > "$1/cgroup.procs" && shift && exec "$@"
SCRIPT
chmod +x "$work/in-group"
declare -A quota
if [ -n "$quota_file" ]; then
  for share in 100000 50000; do
    set_quota "$share"
    quota[$share,q]=$(median "quota-q-$share" 10 -N "$work/in-group $quota_group $quorvel $mid")
    quota[$share,one]=$(median "quota-one-$share" 10 -N "$work/in-group $quota_group $one_thread $mid")
  done
fi
if [ -n "$quota_group" ]; then
  rmdir "$quota_group"
  quota_group=""
fi
# quota_row SHARE LABEL: the table row for one quota, or the reason there is none.
quota_row() {
  if [ -n "$quota_file" ]; then
    local r
    r=$(ratio "${quota[$1,q]}" "${quota[$1,one]}")
    echo "| \`quorvel $mid\` under a quota of $2 processor ($quota_file) | $r ($(against_bound "$r")) | one-thread under the same quota ($(ms "${quota[$1,one]}"); quorvel $(ms "${quota[$1,q]}")) |"
  else
    echo "| \`quorvel $mid\` under a quota of $2 processor | skipped: needs root and a CPU cgroup controller | |"
  fi
}

bound_after=$(measure_bound after)
bound=$(field "$bound_before" 1)
spread_trip=$(field "$bound_before" 2)
chunk_ns=$(field "$bound_before" 3)
host=$(python3 -c 'import sys; a, b = float(sys.argv[1]), float(sys.argv[2])
print("agree" if max(a, b) <= 1.2 * min(a, b) else "moved")' "$bound" "$(field "$bound_after" 1)")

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
| \`quorvel 16\` / idle-threads, wall | $(ratio "${result[all,q16]}" "${result[all,idle]}") | $(ratio "${result[two,q16]}" "${result[two,idle]}") |
| \`quorvel 16\` / idle-threads, processor time | $(ratio "${result[all,q16cpu]}" "${result[all,idlecpu]}") | $(ratio "${result[two,q16cpu]}" "${result[two,idlecpu]}") |
| \`quorvel 16\` / pwgen | $(ratio "${result[all,q16]}" "${result[all,pwgen]}") | $(ratio "${result[two,q16]}" "${result[two,pwgen]}") |
| \`quorvel $big\` median | $(ms "${result[all,qbig]}") | $(ms "${result[two,qbig]}") |
| one-thread median | $(ms "${result[all,one]}") | $(ms "${result[two,one]}") |
| \`tr -dc … \| head -c $big\` median | $(ms "${result[all,tr]}") | $(ms "${result[two,tr]}") |
| \`quorvel $big\` / one-thread | $(ratio "${result[all,qbig]}" "${result[all,one]}") | $(ratio "${result[two,qbig]}" "${result[two,one]}") |
| \`quorvel $big\` / one-thread, processor time | $(ratio "${result[all,qbigcpu]}" "${result[all,onecpu]}") | $(ratio "${result[two,qbigcpu]}" "${result[two,onecpu]}") |
| tr pipeline / \`quorvel $big\` (speed-up) | $(ratio "${result[all,tr]}" "${result[all,qbig]}") | $(ratio "${result[two,tr]}" "${result[two,qbig]}") |
| context switches of \`quorvel $big\` (median) | ${result[all,switches]} | ${result[two,switches]} |
| peak RSS of \`quorvel $big\` | $(bytes_per_char "${result[all,rss]}") | $(bytes_per_char "${result[two,rss]}") |

| threads outnumbering processors | ratio | against |
|---|---|---|
| \`taskset -c 0,1 quorvel $big\` | $(ratio "${result[two,qbig]}" "${result[two,one]}") | one-thread under the same taskset; cross-core round trip $round_trip ns |
| the same with a busy loop on processor 0 | $(ratio "$(field "$q_big_busy" 1)" "${result[two,one]}") (slowest run $(ratio "$(field "$q_big_busy" 2)" "$(field "$q_big_busy" 1)")× the median) | one-thread under the same taskset, no busy loop |
| \`taskset -c 0 quorvel $small\`, busy loop on processor 0 | $(ratio "$q_small_busy" "$q_small_idle") | the same without the busy loop (a fair share is 2) |
| \`taskset -c 0 quorvel $mid\` | $(ratio "$q_mid" "$floor") | two switches per chunk: $handoffs hand-offs on one processor ($(ms "$(python3 -c 'import sys; print(float(sys.argv[1]) - float(sys.argv[2]))' "$floor" "$one_mid")")) plus one-thread's drawing ($(ms "$one_mid")) |

| processor time and shared processors | ratio | against |
|---|---|---|
| \`quorvel $mid\`, all processors, wall | $(ratio "$(field "$q_mid_all" 1)" "$(field "$one_mid_all" 1)") | one-thread ($(ms "$(field "$one_mid_all" 1)"); quorvel $(ms "$(field "$q_mid_all" 1)")) |
| \`quorvel $mid\`, all processors, processor time | $(ratio "$(field "$q_mid_all" 3)" "$(field "$one_mid_all" 3)") ($(against_bound "$(ratio "$(field "$q_mid_all" 3)" "$(field "$one_mid_all" 3)")")) | one-thread ($(ms "$(field "$one_mid_all" 3)"); quorvel $(ms "$(field "$q_mid_all" 3)")) |
| \`quorvel $big\`, all processors, processor time | $(ratio "${result[all,qbigcpu]}" "${result[all,onecpu]}") ($(against_bound "$(ratio "${result[all,qbigcpu]}" "${result[all,onecpu]}")")) | one-thread; the hand-off's bound 1 + round trip / one-thread's time per chunk is $bound ($spread_trip ns, the median over processor 0's pairs, $chunk_ns ns a chunk); $active_workers workers drew on average |
| \`quorvel $big\`, all processors, wall, against the collector's limit | $(ratio "${result[all,qbig]}" "$(field "$limit_big" 1)") | the whole process with workers that do not draw ($(ms "$(field "$limit_big" 1)"), $(ratio "$(field "$limit_big" 1)" "${result[all,one]}")× one-thread's wall); take-and-copy from producers that never draw: $limit_chunk, against one-thread's $chunk_ns ns |
| the hand-off's bound before the rows, and after them | $bound, $(field "$bound_after" 1) | round trip $spread_trip and $(field "$bound_after" 2) ns, one-thread $chunk_ns and $(field "$bound_after" 3) ns a chunk: $([ "$host" = agree ] && echo "within a fifth, the rows against the bound count" || echo "the host moved, the rows against the bound do not count") |
| \`quorvel $big\`, a busy loop on each of processors 0–$((half - 1)) | $(ratio "$(field "$q_big_half" 1)" "$(field "$one_big_half" 1)") median, slowest run $(ratio "$(field "$q_big_half" 2)" "$(field "$one_big_half" 1)") | one-thread's median under the same load ($(ms "$(field "$one_big_half" 1)")); $half_switches context switches (median) |
$(quota_row 100000 one)
$(quota_row 50000 "half a")
TABLE

# The frontier: wall and processor time of the big length at each pinned count of drawing
# workers (bench/pinned_count, benchmarks only), beside the pacing rule's own run, interleaved
# round by round (bench/frontier.py), on FRONTIER_CPUS (all processors unless set), with the
# round trip of two of them before and after, since the host's pairs move between near and far.
frontier_section() {
  local cpus=${FRONTIER_CPUS:-0-$(($(nproc) - 1))} pair
  cmake --build "$build" -j 4 --target pinned_count >/dev/null
  pair=$(python3 -c 'import sys; first = sys.argv[1].split(",")[0].split("-")[0]
print(f"{first},{int(first) + 1}")' "$cpus")
  echo
  echo "round trip on $pair before: $(taskset -c "$pair" "$ping_pong" cross 200000) ns"
  python3 "$root/bench/frontier.py" "$build/bench/pinned_count" "$big" "${FRONTIER_RUNS:-3}" \
    --cpus "$cpus"
  echo "round trip on $pair after: $(taskset -c "$pair" "$ping_pong" cross 200000) ns"
}
frontier_section
echo
pairs_table

# Wall time against length, log-log: quorvel, one-thread, pwgen and the tr pipeline, on all
# processors and on two. PLOT=- skips it.
[ "$plot" = - ] && exit 0
lengths=(16 1000 100000 10000000 "$big")
for cores in all two; do
  pin=""
  [ "$cores" = two ] && pin="taskset -c 0,1"
  for length in "${lengths[@]}"; do
    runs=10
    [ "$length" -ge 10000000 ] && runs=3
    row="$length"
    for command in "$quorvel $length" "$one_thread $length" "pwgen -s -y $length 1" \
      "bash -c \"tr -dc '[:graph:]' < /dev/urandom | head -c $length\""; do
      row+=" $(median "plot-$cores-$length-$(echo "$command" | cut -c1-8 | tr -c 'a-z' _)" \
        "$runs" -N "$pin $command")"
    done
    echo "$row"
  done > "$work/plot-$cores.dat"
done
gnuplot <<PLOT
set terminal svg size 900,420 dynamic font "sans,12" background rgb "white"
set output "$plot"
set multiplot layout 1,2 title "Wall time of one password against its length (medians, one run of bench/compare.sh)"
set logscale xy
set format x "10^{%L}"
set format y "10^{%L}"
set xlabel "characters"
set ylabel "seconds"
set key top left
set grid
set title "all $(nproc) processors"
plot for [i=2:5] "$work/plot-all.dat" using 1:i with linespoints lw 2 \
  title word("quorvel one-thread pwgen tr-pipeline", i - 1)
set title "2 processors (taskset -c 0,1)"
plot for [i=2:5] "$work/plot-two.dat" using 1:i with linespoints lw 2 \
  title word("quorvel one-thread pwgen tr-pipeline", i - 1)
unset multiplot
PLOT
echo
echo "plot: $plot"
