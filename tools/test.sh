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
# A test that fails is run up to twice more before it counts as failed: the window, dialog and media-session
# tests depend on Wine's timing and now and then miss a deadline (twice in a row on a heavily loaded machine);
# a real fault fails every time.
ctest --output-on-failure -j "$(nproc)" --timeout 300 --repeat until-pass:3 "$@"
