#!/usr/bin/env bash
# scripts/test-as-account.sh <build-dir> [ctest options...]: run as root, runs the tests of a
# build tree as an ordinary account (ravlintest, made when missing), so that a test that only
# passes for root shows. The build tree stays as it is: ctest runs in a scratch directory of
# the account's own, whose CTestTestfile.cmake names the tree; the account's temporary files
# and home are there too.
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
source_dir=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")
for tree in "$build" "$source_dir"; do
  if ! as_account test -r "$tree/CMakeLists.txt" -o -r "$tree/CTestTestfile.cmake"; then
    dir=$tree
    while [ "$dir" != / ]; do
      dir=$(dirname "$dir")
      if ! as_account test -x "$dir"; then
        echo "test-as-account.sh: letting others pass through $dir (o+x)"
        chmod o+x "$dir"
      fi
    done
    echo "test-as-account.sh: letting others read $tree (o+rX)"
    chmod -R o+rX "$tree"
  fi
done

scratch=$(mktemp -d "/tmp/ravlin-$account.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
chmod 0755 "$scratch"
mkdir "$scratch/tmp"
printf 'subdirs("%s")\n' "$build" >"$scratch/CTestTestfile.cmake"
chown -R "$account:" "$scratch"

echo "== tests (as $account)"
as_account env PATH="$PATH" HOME="$scratch" TMPDIR="$scratch/tmp" ctest --test-dir "$scratch" --output-on-failure -j"$(nproc)" "$@"
