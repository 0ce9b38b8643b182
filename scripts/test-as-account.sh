#!/usr/bin/env bash
# scripts/test-as-account.sh <build-dir> [ctest options...]: run as root, runs the tests of a
# build tree as an ordinary account (ravlintest, made when missing), so that a test that only
# passes for root shows. The build tree stays as it is: ctest runs in a scratch directory of
# the account's own, whose CTestTestfile.cmake names the tree; the account's temporary files
# and home are there too. Where the account cannot read the trees, the script opens them to
# others for the run (see below) and puts every mode back when it ends.
set -euo pipefail
build=$(cd "$1" && pwd); shift
account=ravlintest
if [ "$(id -u)" -ne 0 ]; then
  echo "test-as-account.sh: needs root to run the tests as $account" >&2
  exit 2
fi
if ! getent passwd "$account" >/dev/null; then
  useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$account"
fi
as_account() { setpriv --reuid="$account" --regid="$account" --init-groups --reset-env "$@"; }

# The account reads the build tree and the sources (the fuzz corpora) where they are: each
# directory above them needs search permission for others, the trees themselves read permission.
# Every mode changed for that is written down first and put back when the script ends, also when
# the tests fail or the run is interrupted.
changed=$(mktemp /tmp/ravlin-modes.XXXXXX)
scratch=
restore() {
  local entry
  while IFS= read -r -d '' entry; do
    chmod "${entry%%$'\t'*}" -- "${entry#*$'\t'}" || true
  done <"$changed"
  rm -f "$changed"
  if [ -n "$scratch" ]; then rm -rf "$scratch"; fi
}
tests=
stop() {
  if [ -n "$tests" ]; then kill "$tests" 2>/dev/null || true; fi
  exit "$1"
}
trap restore EXIT
trap 'stop 129' HUP
trap 'stop 130' INT
trap 'stop 143' TERM

source_dir=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")
for tree in "$build" "$source_dir"; do
  if ! as_account test -r "$tree/CMakeLists.txt" -o -r "$tree/CTestTestfile.cmake"; then
    dir=$tree
    while [ "$dir" != / ]; do
      dir=$(dirname "$dir")
      if ! as_account test -x "$dir"; then
        echo "test-as-account.sh: letting others pass through $dir (o+x) while the tests run"
        stat --printf '%a\t%n\0' -- "$dir" >>"$changed"
        chmod o+x "$dir"
      fi
    done
    echo "test-as-account.sh: letting others read $tree (o+rX) while the tests run"
    # The entries o+rX changes: those others cannot read, directories others cannot search, and
    # files executable by someone but not by others.
    find "$tree" ! -type l \( ! -perm -o=r -o -type d ! -perm -o=x -o ! -type d -perm /111 ! -perm -o=x \) \
      -printf '%m\t%p\0' >>"$changed"
    chmod -R o+rX "$tree"
  fi
done

scratch=$(mktemp -d "/tmp/ravlin-$account.XXXXXX")
chmod 0755 "$scratch"
mkdir "$scratch/tmp"
printf 'subdirs("%s")\n' "$build" >"$scratch/CTestTestfile.cmake"
chown -R "$account:" "$scratch"

echo "== tests (as $account)"
# In the background, so that a signal to this script is handled (the tests stopped, the modes put
# back) at once rather than when the tests end.
as_account env PATH="$PATH" HOME="$scratch" TMPDIR="$scratch/tmp" ctest --test-dir "$scratch" --output-on-failure -j"$(nproc)" "$@" &
tests=$!
wait "$tests"
