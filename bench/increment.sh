#!/usr/bin/env bash
# bench/increment.sh [runs]: times `ravlin increment action` against the same transaction
# run by the sqlite3 shell on the same demo installation, and prints the medians and
# their ratio (ravlin / sqlite3), the binary's size and both programs' peak memory.
# Builds ravlin first when needed (not when RAVLIN names a binary); installs `time` (for
# /usr/bin/time -v) when missing.
#   runs             runs of each program per round (default 100)
#   ROUNDS=n         rounds (default 3); the medians pool all rounds, and each round's
#                    ratio is printed to show the spread
#   LOG_LEVEL=0..4   the installation's LogLevel (default 2: a successful run logs nothing;
#                    3 or 4 make every run write its log lines through the log's worker)
#   BENCH_DIR=<dir>  where the demo installation is made (default build/bench); on a
#                    tmpfs such as /dev/shm the fdatasyncs cost nothing and start-up shows
#   RAVLIN=<path>    time another ravlin binary (copied like the built one)
#   BASELINE=<path>  also time this ravlin binary (say, the tool before a change), copied the
#                    same way, taking turns with the other two, and print the median ratio
#                    ravlin / baseline: the cost of a change, which the shell's own noise hides
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-100}
rounds=${ROUNDS:-3}

"$root/scripts/install-deps.sh" time
if [ -z "${RAVLIN:-}" ]; then
  "$root/scripts/build.sh" "$root/build/release" -DRAVLIN_WERROR=ON >/dev/null
fi
built=${RAVLIN:-$root/build/release/src/Vell/Ravlin/ravlin}
demo=${BENCH_DIR:-$root/build/bench}
"$root/scripts/make-installation.sh" "$demo"
# The program is timed from a copy written in large pieces, as a package's
# unpacking writes it. The page cache keeps a file in pieces of the size it
# was written in: the linker's small writes leave the build tree's copy in
# small pieces, from which a run takes more page faults (about a tenth more
# time), while the sqlite3 shell and its libraries were written whole.
copy_binary() {
  rm -f "$2"
  dd if="$1" of="$2" bs=4M status=none
  chmod 755 "$2"
}
ravlin=$demo/bin/ravlin
mkdir -p "$demo/bin"
copy_binary "$built" "$ravlin"
baseline=
if [ -n "${BASELINE:-}" ]; then
  baseline=$demo/bin/ravlin-baseline
  copy_binary "$BASELINE" "$baseline"
fi
sed -i "s#<LogLevel>[^<]*</LogLevel>#<LogLevel>${LOG_LEVEL:-2}</LogLevel>#" "$demo/licensing/Pelmara/TamselServiceConfig.xml"
db=$demo/licensing/ls/resource/Historical/analytics.dat
export RAVLIN_REGISTRY=$demo/registry.reg

median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
quartiles() { sort -n | awk '{a[NR]=$1} END {printf "%.2f-%.2f", a[int(NR/4)+1]/1e3, a[int(3*NR/4)+1]/1e3}'; }
shell_sql() {
  printf "BEGIN TRANSACTION;CREATE TABLE IF NOT EXISTS ANALYTICS(ACTIONTIME INTEGER NOT NULL, ACTION TEXT NOT NULL, UNIQUE(ACTIONTIME, ACTION));INSERT OR REPLACE INTO ANALYTICS(ACTIONTIME, ACTION) VALUES(%s, '%s'); COMMIT TRANSACTION;" "$EPOCHSECONDS" "$1"
}

# Times are read from bash's own clock (EPOCHREALTIME, microseconds), so that no
# process is started inside a timed window but the one measured. The two programs
# take turns, and which goes first alternates, so that neither always runs on the
# heels of the other.
# time_binary <binary> <array of times> <action>
time_binary() {
  local -n samples=$2
  local t0 t1
  t0=${EPOCHREALTIME/./}
  "$1" increment action "$3"
  t1=${EPOCHREALTIME/./}
  samples+=($((t1 - t0)))
}
time_tool() { time_binary "$ravlin" tool_times "$1"; }
time_baseline() { [ -z "$baseline" ] || time_binary "$baseline" baseline_times "$1"; }
time_shell() {
  local sql t0 t1
  sql=$(shell_sql "$1")
  t0=${EPOCHREALTIME/./}
  sqlite3 "$db" "$sql"
  t1=${EPOCHREALTIME/./}
  shell_times+=($((t1 - t0)))
}

all_tool=() all_shell=() all_baseline=() round_ratios=()
for r in $(seq 1 "$rounds"); do
  tool_times=() shell_times=() baseline_times=()
  for i in $(seq 1 "$runs"); do
    if [ $((i % 2)) -eq 1 ]; then
      time_tool "bench-tool-$r-$i"; time_baseline "bench-base-$r-$i"; time_shell "bench-shell-$r-$i"
    else
      time_shell "bench-shell-$r-$i"; time_baseline "bench-base-$r-$i"; time_tool "bench-tool-$r-$i"
    fi
  done
  tool=$(printf '%s\n' "${tool_times[@]}" | median)
  shell=$(printf '%s\n' "${shell_times[@]}" | median)
  ratio=$(awk -v t="$tool" -v s="$shell" 'BEGIN {printf "%.3f", t / s}')
  round_ratios+=("$ratio")
  awk -v r="$r" -v t="$tool" -v s="$shell" -v q="$ratio" \
    'BEGIN {printf "round %d: median ravlin %.2f ms, sqlite3 %.2f ms, ratio %.3f\n", r, t / 1e3, s / 1e3, q}'
  all_tool+=("${tool_times[@]}") all_shell+=("${shell_times[@]}")
  if [ -n "$baseline" ]; then
    base=$(printf '%s\n' "${baseline_times[@]}" | median)
    awk -v r="$r" -v t="$tool" -v b="$base" \
      'BEGIN {printf "round %d: median baseline %.2f ms, ratio ravlin/baseline %.3f\n", r, b / 1e3, t / b}'
    all_baseline+=("${baseline_times[@]}")
  fi
done

# Peak resident memory: a few runs of each under /usr/bin/time -v, outside the timed ones.
peak_kib() { /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ {print $2}'; }
tool_rss=() shell_rss=()
for i in $(seq 1 11); do
  tool_rss+=("$(peak_kib "$ravlin" increment action "bench-memory-$i")")
  shell_rss+=("$(peak_kib sqlite3 "$db" "$(shell_sql "bench-memory-shell-$i")")")
done

tool=$(printf '%s\n' "${all_tool[@]}" | median)
shell=$(printf '%s\n' "${all_shell[@]}" | median)
rows=$(sqlite3 "$db" "SELECT COUNT(*) FROM ANALYTICS;")
size=$(stat -c %s "$built")
stripped=$(strip -o "$demo/ravlin.stripped" "$built" && stat -c %s "$demo/ravlin.stripped")
rm -f "$demo/ravlin.stripped"
needed=$(readelf -d "$built" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')
awk -v t="$tool" -v s="$shell" -v n="$runs" -v k="$rounds" -v rows="$rows" -v dir="$demo" \
    -v tq="$(printf '%s\n' "${all_tool[@]}" | quartiles)" -v sq="$(printf '%s\n' "${all_shell[@]}" | quartiles)" \
    -v lo="$(printf '%s\n' "${round_ratios[@]}" | sort -n | head -1)" \
    -v hi="$(printf '%s\n' "${round_ratios[@]}" | sort -n | tail -1)" \
    -v size="$size" -v stripped="$stripped" -v needed="$needed" -v bin="$built" \
    -v base="$( [ -n "$baseline" ] && printf '%s\n' "${all_baseline[@]}" | median || echo 0)" \
    -v trss="$(printf '%s\n' "${tool_rss[@]}" | median)" -v srss="$(printf '%s\n' "${shell_rss[@]}" | median)" 'BEGIN {
  printf "runs: %d rounds of %d each, rows recorded: %d, log level %s, installation in %s\n", k, n, rows,
         ENVIRON["LOG_LEVEL"] == "" ? 2 : ENVIRON["LOG_LEVEL"], dir
  printf "median ravlin:  %.2f ms (quartiles %s ms)\n", t / 1e3, tq
  printf "median sqlite3: %.2f ms (quartiles %s ms)\n", s / 1e3, sq
  printf "ratio ravlin/sqlite3: %.2f (rounds %.2f to %.2f)\n", t / s, lo, hi
  printf "binary: %s, %.1f MiB (%.1f MiB stripped), shared libraries: %s\n", bin, size / 1048576, stripped / 1048576, needed
  if (ENVIRON["BASELINE"] != "")
    printf "median baseline: %.2f ms, ratio ravlin/baseline: %.3f\n", base / 1e3, t / base
  printf "peak resident memory (median of 11, /usr/bin/time -v): ravlin %.2f MiB, sqlite3 %.2f MiB, difference %.2f MiB\n",
         trss / 1024, srss / 1024, (trss - srss) / 1024
}'
