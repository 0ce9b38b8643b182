#!/usr/bin/env bash
# scripts/install-deps.sh [package...]: installs the build and test dependencies from
# Debian's packages, and any package named on the command line, when any is missing.
# The static archives that the ravlin executable links (RAVLIN_STATIC_DEPS) come with
# the -dev packages: SQLite, APR (with uuid and crypt), libxml2 (with ICU, zlib, lzma).
set -euo pipefail
packages=(cmake ninja-build g++ pkg-config libsqlite3-dev libapr1-dev libxml2-dev libgtest-dev sqlite3
          libicu-dev zlib1g-dev liblzma-dev uuid-dev libcrypt-dev "$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
