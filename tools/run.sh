#!/usr/bin/env bash
# The main job: sets up and builds if needed, then the test host loads TRELMO.KVX under Wine and
# drives it as the host application does: for a media file (or, without arguments, a generated
# sample clip) it prints the image and page information, writes page 0 as a .bmp file and says
# where, and prints the metadata the plug-in reports. Further arguments go to the test host (see
# tools/testhost/TestHost.cpp), for instance --both or --all-pages.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/setup.sh" >&2
"$root/tools/build.sh" >&2
build=${TRELMO_BUILD_DIR:-$root/build}
out=${TRELMO_PAGES_DIR:-$build/pages}
mkdir -p "$out"
if [ "$#" -eq 0 ]; then
  set -- "$build/media/clip.mp4"
  echo "run: no media file given; using the generated sample clip $1" >&2
fi
. "$root/tools/bench.sh" >&2
"$root/tools/wine-exec.sh" "$build/bin/testhost.exe" "$build/bin/TRELMO.KVX" --out "$out" "$@"
echo "run: page bitmaps are in $out" >&2
