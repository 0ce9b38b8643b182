#!/usr/bin/env bash
# Installs the build and test dependencies from Debian's packages when any is missing.
set -euo pipefail
packages=(cmake ninja-build g++ pkg-config libsqlite3-dev libapr1-dev libxml2-dev libgtest-dev sqlite3)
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
