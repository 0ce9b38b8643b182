#!/usr/bin/env bash
# scripts/fuzz.sh [seconds] [target...]: builds the fuzz targets (tests/fuzz) with
# clang's libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer in build/fuzz
# and runs each target for the given time (default 60 s; all targets unless named),
# several at a time (FUZZ_JOBS, default nproc - 1). Each target's corpus grows in
# build/fuzz/corpus/<target>, seeded from tests/fuzz/corpus/<target>; crash inputs
# land in build/fuzz/artifacts/<target>/, logs in build/fuzz/logs/. At the end a
# table gives each target's executions, coverage (cov: edges, ft: features) and
# outcome; the exit code is 1 when any target found a fault.
#
# FUZZ_KEEP_GOING=1 runs libFuzzer's fork mode, which records a fault and goes on,
# to collect several faults in one run (the counts then come from its last status).
#
# scripts/fuzz.sh --slow [seconds] [target...] hunts for inputs whose time grows
# faster than their size: inputs up to FUZZ_MAX_LEN bytes (default 65536, instead
# of 8192), each input that runs longer than FUZZ_SLOW seconds (default 1) saved
# as build/fuzz/artifacts/<target>/slow-unit-*, and one that runs longer than
# FUZZ_TIMEOUT seconds (default 5, instead of 10) a fault. The table then also
# gives each target's slow units and the slowest unit's time; they make the exit
# code 1 as faults do. The markup shapes libxml2 reads in time growing with the
# square of their size need inputs of about 1 MB to show (FUZZ_MAX_LEN=1048576).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
slow=0
if [ "${1:-}" = --slow ]; then
  slow=1
  shift
fi
seconds=${1:-60}
shift || true
limits=(-timeout=10 -max_len=8192)
if [ "$slow" = 1 ]; then
  # -len_control=0: inputs of any length up to the maximum from the start, rather
  # than lengths that grow slowly from the seeds' (a minute would not reach 1 KB).
  limits=(-timeout="${FUZZ_TIMEOUT:-5}" -max_len="${FUZZ_MAX_LEN:-65536}" -len_control=0
          -report_slow_units="${FUZZ_SLOW:-1}")
fi
jobs=${FUZZ_JOBS:-$(( $(nproc) > 1 ? $(nproc) - 1 : 1 ))}
build="$root/build/fuzz"

"$root/scripts/install-deps.sh"
if ! command -v clang++ >/dev/null || ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a \
    >/dev/null 2>&1; then
  echo "Installing: clang libclang-rt-14-dev"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends clang libclang-rt-14-dev
fi

echo "== build (libFuzzer + AddressSanitizer + UndefinedBehaviorSanitizer)"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRAVLIN_FUZZ=ON \
  >/dev/null
cmake --build "$build" --target fuzz_targets -- -j"$jobs"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for dir in "$root"/tests/fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi

export ASAN_OPTIONS=detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TZ=UTC
mkdir -p "$build/logs"
touch "$build/logs/.start"  # faults of this run are the artifacts newer than this

run_target() {
  local name=$1
  local corpus="$build/corpus/$name" artifacts="$build/artifacts/$name/"
  mkdir -p "$corpus" "$artifacts"
  cp -n "$root/tests/fuzz/corpus/$name/"* "$corpus/" 2>/dev/null || true
  local mode=()
  if [ "${FUZZ_KEEP_GOING:-0}" = 1 ]; then
    mode=(-fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1)
  fi
  # One core per target: the scratch files of the file readers are per process.
  "$build/tests/fuzz/fuzz_$name" "${mode[@]}" -max_total_time="$seconds" "${limits[@]}" -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$artifacts" "$corpus" >"$build/logs/$name.log" 2>&1
}

echo "== fuzzing ${#targets[@]} targets for ${seconds} s each, $jobs at a time"
declare -A status
running=0
for name in "${targets[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  ( rc=0; run_target "$name" || rc=$?; echo "$rc" >"$build/logs/$name.rc" ) &
  running=$((running + 1))
done
wait

failed=0
printf '\n%-30s %12s %8s %8s %5s %8s  %s\n' target executions cov ft slow slowest outcome
for name in "${targets[@]}"; do
  log="$build/logs/$name.log"
  rc=$(cat "$build/logs/$name.rc" 2>/dev/null || echo "?")
  # Plain mode ends with "#N DONE cov: X ft: Y"; fork mode's status lines read
  # "#N: cov: X ft: Y ...". The last such line holds the totals.
  line=$(grep -E '^#[0-9]+:?[[:space:]]+(DONE|cov:|NEW|REDUCE|pulse|INITED)' "$log" | grep -E 'cov: ' | tail -1 || true)
  execs=$(sed -nE 's/^#([0-9]+).*/\1/p' <<<"$line")
  units=$(sed -nE 's/^stat::number_of_executed_units: *([0-9]+).*/\1/p' "$log" | tail -1)
  [ -n "$units" ] && execs=$units
  cov=$(sed -nE 's/.* cov: ([0-9]+).*/\1/p' <<<"$line")
  ft=$(sed -nE 's/.* ft: ([0-9]+).*/\1/p' <<<"$line")
  found=$(find "$build/artifacts/$name" -type f ! -name 'slow-unit-*' -newer "$build/logs/.start" 2>/dev/null | wc -l)
  slowUnits=$(find "$build/artifacts/$name" -type f -name 'slow-unit-*' -newer "$build/logs/.start" 2>/dev/null | wc -l)
  # libFuzzer reports each slow unit as "Slowest unit: N s:"; the largest N.
  slowest=$(sed -nE 's/.*Slowest unit: ([0-9]+) s.*/\1/p' "$log" | sort -n | tail -1)
  if [ "$rc" = 0 ] && [ "$found" -eq 0 ] && [ "$slowUnits" -eq 0 ]; then
    outcome=clean
  elif [ "$rc" = 0 ] && [ "$found" -eq 0 ]; then
    outcome="SLOW ($slowUnits inputs in build/fuzz/artifacts/$name/slow-unit-*, log build/fuzz/logs/$name.log)"
    failed=1
  else
    outcome="FAULT (exit $rc, $found inputs in build/fuzz/artifacts/$name/, log build/fuzz/logs/$name.log)"
    failed=1
  fi
  printf '%-30s %12s %8s %8s %5s %8s  %s\n' "$name" "${execs:-?}" "${cov:-?}" "${ft:-?}" \
    "$([ "$slow" = 1 ] && echo "$slowUnits" || echo -)" "$([ "$slow" = 1 ] && echo "${slowest:-<1}s" || echo -)" \
    "$outcome"
done
exit $failed
