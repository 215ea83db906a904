#!/usr/bin/env bash
# Sets up a fresh Debian machine if needed, builds everything and runs the whole test suite under Wine.
# Extra arguments go to ctest (for instance -R Registry).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/setup.sh"
"$root/tools/build.sh"
build=${TRELMO_BUILD_DIR:-$root/build}
. "$root/tools/bench.sh"
cd "$build"
# Every test passes or fails on its first run: a failure is never retried.
rc=0
ctest --output-on-failure -j "$(nproc)" --timeout 300 "$@" || rc=$?
# The runs that tools/wine-exec.sh accepted after a complete passing report despite a Wine fault at
# exit (a kill or a hang in the process's end), one line each.
accepted="$WINEPREFIX/../wine-exec-accepted.log"
if [ -s "$accepted" ]; then
  echo "Runs accepted after a complete passing report despite a Wine fault at exit ($(wc -l <"$accepted")):"
  cat "$accepted"
fi
exit "$rc"
