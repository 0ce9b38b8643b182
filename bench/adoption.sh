#!/usr/bin/env bash
# bench/adoption.sh [runs]: times the adoption of root's store of SIZE_MIB MiB, in a
# directory an account owns, by a run of the real ravlin binary as root, and prints the
# median processor time (user + system, of the run's process, from /usr/bin/time) per GiB
# of store. With BASELINE, a second binary takes turns with the first, and the median
# ratio ravlin / baseline is printed: the cost of a change, side by side. Needs root.
# Builds ravlin (release) first when RAVLIN names no binary.
#   runs             adoptions per binary (default 7)
#   SIZE_MIB=n       the store's size (default 512); the run's time grows with it
#                    (OrvDatabase::kAdoptionProcessorPerGiB), and a run that still ends
#                    unadopted is reported and stops the bench
#   ACCOUNT=name     the account the directory is given to (default nobody)
#   BENCH_DIR=<dir>  where the installation is made (default build/bench-adoption)
#   RAVLIN=<path>    the ravlin binary timed (say, build/sanitize/src/Vell/Ravlin/ravlin)
#   BASELINE=<path>  a second ravlin binary (say, the tool before a change), timed in turns
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-7}
size_mib=${SIZE_MIB:-512}
account=${ACCOUNT:-nobody}
if [ "$(id -u)" -ne 0 ]; then
  echo "adoption.sh: needs root: only a run as root adopts root's store" >&2
  exit 2
fi

"$root/scripts/install-deps.sh" time
if [ -z "${RAVLIN:-}" ]; then
  "$root/scripts/build.sh" "$root/build/release" -DRAVLIN_WERROR=ON >/dev/null
fi
ravlin=${RAVLIN:-$root/build/release/src/Vell/Ravlin/ravlin}
baseline=${BASELINE:-}
demo=${BENCH_DIR:-$root/build/bench-adoption}
"$root/scripts/make-installation.sh" "$demo"
export RAVLIN_REGISTRY=$demo/registry.reg
historical=$demo/licensing/ls/resource/Historical
store=$historical/analytics.dat
template=$demo/analytics.dat.grown

# Root's store, grown as real rows would grow it: one run records a row, then its header
# claims SIZE_MIB MiB of pages, written out as zeros (a sparse file's holes would cost
# the reads a zeroing of each, which a real store never asks for).
"$ravlin" increment action before
python3 - "$store" "$template" "$size_mib" <<'PY'
import sys
source, target, mib = sys.argv[1], sys.argv[2], int(sys.argv[3])
data = bytearray(open(source, "rb").read())
page = int.from_bytes(data[16:18], "big") or 65536
pages = mib * 1048576 // page
data[28:32] = pages.to_bytes(4, "big")
data[92:96] = data[24:28]
with open(target, "wb") as out:
    out.write(data)
    zeros = bytes(64 << 20)
    left = pages * page - len(data)
    while left > 0:
        out.write(zeros[:min(left, len(zeros))])
        left -= min(left, len(zeros))
PY
sync "$template"
bytes=$(stat -c %s "$template")

# One adoption by binary $1: root's store put back (root's, and on the disk, so that no
# run waits for the last one's writes), the directory given to the account, the run
# timed. Prints user+system seconds.
adopt() {
  chown root: "$historical"
  rm -f "$store" "$store"-*
  cp "$template" "$store"
  chmod 0644 "$store"
  sync "$store"
  chown "$account:" "$historical"
  local timing
  timing=$(/usr/bin/time -f '%U %S' "$1" increment action "bench" 2>&1 >/dev/null) || {
    echo "adoption.sh: the run of $1 failed: $timing" >&2
    exit 1
  }
  if [ "$(stat -c %U "$store")" != "$account" ]; then
    echo "adoption.sh: the run of $1 left the store unadopted" >&2
    exit 1
  fi
  awk '{printf "%.2f\n", $(NF-1) + $NF}' <<<"$timing" | tail -1
}

median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }

# The binaries take turns, and which goes first alternates.
times=() base_times=() ratios=()
for i in $(seq 1 "$runs"); do
  if [ -n "$baseline" ] && [ $((i % 2)) -eq 0 ]; then
    b=$(adopt "$baseline"); t=$(adopt "$ravlin")
  else
    t=$(adopt "$ravlin")
    [ -z "$baseline" ] || b=$(adopt "$baseline")
  fi
  times+=("$t")
  if [ -n "$baseline" ]; then
    base_times+=("$b")
    ratios+=("$(awk -v t="$t" -v b="$b" 'BEGIN {printf "%.3f", t / b}')")
    echo "run $i: ravlin ${t} s, baseline ${b} s"
  else
    echo "run $i: ravlin ${t} s"
  fi
done
chown root: "$historical"
rm -f "$store" "$store"-*

gib=$(awk -v b="$bytes" 'BEGIN {print b / 1073741824}')
per_gib() { awk -v s="$1" -v g="$gib" 'BEGIN {printf "%.2f", s / g}'; }
t=$(printf '%s\n' "${times[@]}" | median)
echo "store: $((bytes / 1048576)) MiB, $runs runs per binary, directory given to $account"
echo "median ravlin:   $t s user+system, $(per_gib "$t") s per GiB ($ravlin)"
if [ -n "$baseline" ]; then
  b=$(printf '%s\n' "${base_times[@]}" | median)
  echo "median baseline: $b s user+system, $(per_gib "$b") s per GiB ($baseline)"
  echo "median ratio ravlin/baseline (of each turn's pair): $(printf '%s\n' "${ratios[@]}" | median)"
fi
