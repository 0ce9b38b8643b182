#!/usr/bin/env bash
# scripts/demo.sh [action-name]: installs what is missing, builds ravlin, creates a demo
# installation under build/demo/, records one action there and prints analytics.dat.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
action=${1:-click}

"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build/release" -DRAVLIN_WERROR=ON >/dev/null
ravlin=$root/build/release/src/Vell/Ravlin/ravlin

demo=$root/build/demo
"$root/scripts/make-installation.sh" "$demo"
echo "Demo installation: $demo/licensing (registry file $demo/registry.reg)"

echo "\$ ravlin increment action $action"
status=0
RAVLIN_REGISTRY=$demo/registry.reg "$ravlin" increment action "$action" || status=$?
echo "exit code $status"

db=$demo/licensing/ls/resource/Historical/analytics.dat
echo "Rows of $db:"
sqlite3 -header -column "$db" \
  "SELECT ACTIONTIME, datetime(ACTIONTIME, 'unixepoch') AS UTC, ACTION FROM ANALYTICS ORDER BY ACTIONTIME, ACTION;"
exit "$status"
