#!/usr/bin/env bash
# Benchmark (not a test): what a later page of a clip with a 10-second key-frame interval costs
# (see tools/benchmarks/PageSeekBenchmark.cpp), next to ffmpeg's accurate seek to the same moment,
# which decodes from the key frame before it too, on the same generated clip in the same run.
# Beside its "benchmark:" lines it prints the "time" and "headline" lines of the benchmark report
# (operations pageseek-exact and pageseek-keyframe, ffmpeg beside both) and then their table
# (tools/benchmarks/table.awk).
#   tools/bench-pageseek.sh [COUNT]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/setup.sh" >&2
"$root/tools/build.sh" >&2
build=${TRELMO_BUILD_DIR:-$root/build}
count=${1:-9}
scratch=$(mktemp -d)
# 30 s of 720p at 25 frames a second, key frames at 0, 10 and 20 s only.
clip=$scratch/keyframes10s.mp4
ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i "testsrc=size=1280x720:rate=25:duration=30" \
  -c:v libx264 -preset veryfast -pix_fmt yuv420p -g 250 -keyint_min 250 -sc_threshold 0 "$clip"
. "$root/tools/bench.sh" >&2
# bench.sh's own EXIT trap stops the wineserver; this one replaces it, so it stops it too.
trap 'rm -rf "$scratch"; bench_stop' EXIT
out=$("$root/tools/wine-exec.sh" "$build/bin/pageseek_bench.exe" "$clip" "$count" 10)
echo "$out" | grep -E '^(benchmark|time|headline) ' | tee "$scratch/lines"
moment=$(echo "$out" | sed -n 's/^benchmark: page .* at \([0-9.]*\) s.*/\1/p')
times=()
for _ in $(seq "$count"); do
  start=$(date +%s.%N)
  ffmpeg -hide_banner -loglevel error -nostdin -y -ss "$moment" -i "$clip" -frames:v 1 -f null - 
  end=$(date +%s.%N)
  times+=("$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.1f", (e - s) * 1000 }')")
done
median=$(printf '%s\n' "${times[@]}" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }')
echo "benchmark: ffmpeg -ss $moment -frames:v 1 (decodes from the key frame before): median $median ms"
printf 'time pageseek-exact ffmpeg %s\ntime pageseek-keyframe ffmpeg %s\n' "$median" "$median" | tee -a "$scratch/lines"
echo
awk -f "$root/tools/benchmarks/table.awk" "$scratch/lines"
