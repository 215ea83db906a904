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
ctest --output-on-failure -j "$(nproc)" --timeout 300 "$@"
