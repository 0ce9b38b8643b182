#!/usr/bin/env bash
# Installs what is missing, builds everything with warnings as errors, runs all tests;
# then builds and runs the tests again with AddressSanitizer and UndefinedBehaviorSanitizer.
# Run as root, it also runs the release tests once as an ordinary account (see below).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"

jobs=$(nproc)
echo "== build (warnings as errors)"
"$root/scripts/build.sh" "$root/build/release" -DRAVLIN_WERROR=ON
echo "== build (AddressSanitizer + UndefinedBehaviorSanitizer)"
"$root/scripts/build.sh" "$root/build/sanitize" -DRAVLIN_WERROR=ON -DRAVLIN_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
echo "== tests (sanitizers)"
ctest --test-dir "$root/build/sanitize" --output-on-failure -j"$jobs"
echo "== tests"
ctest --test-dir "$root/build/release" --output-on-failure -j"$jobs"

if [ "$(id -u)" -eq 0 ]; then
  "$root/scripts/test-as-account.sh" "$root/build/release"
fi
