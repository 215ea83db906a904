#!/usr/bin/env bash
# Benchmark (not a test) of thumbnails of a 1080p H.264 clip, on the same clip in one run:
#  - in one process: the plug-in's whole interface per thumbnail (open, image information, page 0,
#    close; each decode with a fresh Source Reader) against a bare Source Reader doing open, native
#    YUV type, seek to the plug-in's position and the first frame there, the two alternating round
#    by round; medians and their ratio (the test host's --repeat N --compare);
#  - one process per thumbnail, as a user would run them: the test host making one thumbnail,
#    ffmpegthumbnailer -s 0 and ffmpeg -ss ... -frames:v 1, each at the plug-in's position; medians.
# Beside its "benchmark:" lines it prints the "time", "goal" and "headline" lines of the benchmark
# report (operations thumbnail and thumbnail-process) and then their table
# (tools/benchmarks/table.awk).
#   tools/bench-thumbnails.sh [ROUNDS] [CLIP]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/setup.sh" >&2
"$root/tools/build.sh" >&2
build=${TRELMO_BUILD_DIR:-$root/build}
rounds=${1:-20}
clip=${2:-$build/media/hd.mp4}
. "$root/tools/bench.sh" >&2
scratch=$(mktemp -d)
# bench.sh's own EXIT trap stops the wineserver; this one replaces it, so it stops it too.
trap 'rm -rf "$scratch"; bench_stop' EXIT
"$root/tools/wine-exec.sh" "$build/bin/testhost.exe" "$build/bin/TRELMO.KVX" --repeat "$rounds" --compare "$clip" |
  grep -E '^(benchmark|time|goal|headline) ' | tee "$scratch/lines"

# The plug-in's position: a fifth of the duration (12 s for media longer than 60 s).
duration=$(ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 "$clip")
position=$(awk -v d="$duration" 'BEGIN { if (d > 60) print 12; else print d / 5 }')
stamp=$(awk -v p="$position" 'BEGIN { printf "%02d:%02d:%02d", p / 3600, (p % 3600) / 60, p % 60 }')
now() { date +%s.%N; }
declare -A times
for _ in $(seq "$rounds"); do
  start=$(now)
  "$root/tools/wine-exec.sh" "$build/bin/testhost.exe" "$build/bin/TRELMO.KVX" --repeat 1 "$clip" >/dev/null
  times[host]+="$(awk -v s="$start" -v e="$(now)" 'BEGIN { print e - s }') "
  start=$(now)
  ffmpegthumbnailer -s 0 -t "$stamp" -i "$clip" -o "$scratch/frame.png" >/dev/null 2>&1
  times[thumbnailer]+="$(awk -v s="$start" -v e="$(now)" 'BEGIN { print e - s }') "
  start=$(now)
  ffmpeg -hide_banner -loglevel error -nostdin -y -ss "$position" -i "$clip" -frames:v 1 "$scratch/frame.bmp"
  times[ffmpeg]+="$(awk -v s="$start" -v e="$(now)" 'BEGIN { print e - s }') "
done
median() { tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] * 1000 }'; }
host=$(echo "${times[host]}" | median)
thumbnailer=$(echo "${times[thumbnailer]}" | median)
ffm=$(echo "${times[ffmpeg]}" | median)
printf 'benchmark: one process per thumbnail, frame at %s s, median of %d: test host (IDP_, Wine start included) %.0f ms, ffmpegthumbnailer -s 0 %.0f ms, ffmpeg -ss %s -frames:v 1 %.0f ms\n' \
  "$position" "$rounds" "$host" "$thumbnailer" "$position" "$ffm"
printf 'time thumbnail-process ours %.1f\ntime thumbnail-process ffmpegthumbnailer %.1f\ntime thumbnail-process ffmpeg %.1f\n' \
  "$host" "$thumbnailer" "$ffm" | tee -a "$scratch/lines"
echo
awk -f "$root/tools/benchmarks/table.awk" "$scratch/lines"
