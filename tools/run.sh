#!/usr/bin/env bash
# The main job: sets up and builds if needed, then the test host loads TRELMO.KVX under Wine and
# drives it as the host application does. Arguments go to the test host.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/setup.sh" >&2
"$root/tools/build.sh" >&2
build=${TRELMO_BUILD_DIR:-$root/build}
. "$root/tools/bench.sh" >&2
"$root/tools/wine-exec.sh" "$build/bin/testhost.exe" "$build/bin/TRELMO.KVX" "$@"
