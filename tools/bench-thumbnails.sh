#!/usr/bin/env bash
# Benchmark (not a test): thumbnails per second of a 1080p H.264 clip through the plug-in's whole
# interface (open, image information, page 0, close, each decode with a fresh Source Reader) next
# to ffmpeg seeking to the same moment and writing one frame, on the same clip in the same run.
#   tools/bench-thumbnails.sh [COUNT] [CLIP]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/setup.sh" >&2
"$root/tools/build.sh" >&2
build=${TRELMO_BUILD_DIR:-$root/build}
count=${1:-20}
clip=${2:-$build/media/hd.mp4}
. "$root/tools/bench.sh" >&2
"$root/tools/wine-exec.sh" "$build/bin/testhost.exe" "$build/bin/TRELMO.KVX" --repeat "$count" "$clip" | grep '^benchmark'

# ffmpeg at the plug-in's position: a fifth of the duration (12 s for media longer than 60 s).
duration=$(ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 "$clip")
position=$(awk -v d="$duration" 'BEGIN { if (d > 60) print 12; else print d / 5 }')
scratch=$(mktemp -d)
start=$(date +%s.%N)
for _ in $(seq "$count"); do
  ffmpeg -hide_banner -loglevel error -nostdin -y -ss "$position" -i "$clip" -frames:v 1 "$scratch/frame.bmp"
done
end=$(date +%s.%N)
rm -rf "$scratch"
awk -v n="$count" -v s="$start" -v e="$end" -v c="$clip" \
  'BEGIN { t = e - s; printf "benchmark: ffmpeg -ss ... -frames:v 1: %s: %d thumbnails in %.3f s, %.2f thumbnails per second\n", c, n, t, n / t }'
