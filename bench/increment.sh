#!/usr/bin/env bash
# bench/increment.sh [runs]: times `ravlin increment action` against the same transaction
# run by the sqlite3 shell on the same demo installation, and prints the medians and
# their ratio (ravlin / sqlite3). Builds ravlin first when needed.
#   LOG_LEVEL=0..4   the installation's LogLevel (default 2: a successful run logs nothing;
#                    3 or 4 make every run write its log lines through the log's worker)
#   RAVLIN=<path>    time another ravlin binary
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-50}

"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build/release" -DRAVLIN_WERROR=ON >/dev/null
ravlin=${RAVLIN:-$root/build/release/src/Vell/Ravlin/ravlin}
demo=$root/build/bench
"$root/scripts/make-installation.sh" "$demo"
sed -i "s#<LogLevel>[^<]*</LogLevel>#<LogLevel>${LOG_LEVEL:-2}</LogLevel>#" "$demo/licensing/Pelmara/TamselServiceConfig.xml"
db=$demo/licensing/ls/resource/Historical/analytics.dat
export RAVLIN_REGISTRY=$demo/registry.reg

# Times are read from bash's own clock (EPOCHREALTIME, microseconds), so that no
# process is started inside a timed window but the one measured.
median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }

tool_times=() shell_times=()
for i in $(seq 1 "$runs"); do
  t0=${EPOCHREALTIME/./}
  "$ravlin" increment action "bench-tool-$i"
  t1=${EPOCHREALTIME/./}
  tool_times+=($((t1 - t0)))
  sql="BEGIN TRANSACTION;CREATE TABLE IF NOT EXISTS ANALYTICS(ACTIONTIME INTEGER NOT NULL, ACTION TEXT NOT NULL, UNIQUE(ACTIONTIME, ACTION));INSERT OR REPLACE INTO ANALYTICS(ACTIONTIME, ACTION) VALUES(${EPOCHSECONDS}, 'bench-shell-$i'); COMMIT TRANSACTION;"
  t0=${EPOCHREALTIME/./}
  sqlite3 "$db" "$sql"
  t1=${EPOCHREALTIME/./}
  shell_times+=($((t1 - t0)))
done

tool=$(printf '%s\n' "${tool_times[@]}" | median)
shell=$(printf '%s\n' "${shell_times[@]}" | median)
rows=$(sqlite3 "$db" "SELECT COUNT(*) FROM ANALYTICS;")
awk -v t="$tool" -v s="$shell" -v n="$runs" -v r="$rows" 'BEGIN {
  printf "runs: %d each, rows recorded: %d, log level %s\n", n, r, ENVIRON["LOG_LEVEL"] == "" ? 2 : ENVIRON["LOG_LEVEL"]
  printf "median ravlin:  %.2f ms\n", t / 1e3
  printf "median sqlite3: %.2f ms\n", s / 1e3
  printf "ratio ravlin/sqlite3: %.2f\n", t / s
}'
