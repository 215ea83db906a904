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
# Every test counts on its first run: none is repeated until it passes. The tests wait on events and states,
# not on time, and ask no real pointer, so a run on a loaded machine gives the same answers as one on an idle
# machine.
ctest --output-on-failure -j "$(nproc)" --timeout 300 "$@"
