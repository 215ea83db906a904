#!/usr/bin/env bash
# The benchmark report: runs the named benchmarks (every one when none is named) one at a time,
# the image benchmarks through tools/benchmarks/peers.sh and the thumbnail and page-seek ones
# through tools/bench-thumbnails.sh and tools/bench-pageseek.sh, and writes docs/benchmarks.md
# from what they print: a header (date, processor, cores, threads, runs, the load average before
# and after each benchmark), a summary row per benchmark, and each benchmark's table
# (tools/benchmarks/table.awk, the table peers.sh prints). The summary is then copied into
# README.md between its two marker comments. Installs and builds what it needs. Not a test.
#
#   tools/benchmarks/report.sh [NAME...] [--threads N] [--runs N] [--alone OPERATION]... [--turns N]
#
# NAME is a benchmark of tools/CMakeLists.txt (build/bin/NAME_bench.exe), thumbnails or pageseek.
# --threads goes to every benchmark and peer (8 by default); --runs replaces each benchmark's own
# run count (the table below; rounds for the thumbnails, seeks for the page seek); --alone
# OPERATION also runs that operation alone, ours and the peers in turn, --turns times (5 by
# default), in the benchmark that has it. Every line the benchmarks print is kept in
# build/benchmark-report/NAME.log. A new run replaces the report; git keeps the earlier ones.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
usage="usage: tools/benchmarks/report.sh [NAME...] [--threads N] [--runs N] [--alone OPERATION]... [--turns N]"

# Each benchmark's own run count: heavier benchmarks take fewer runs.
declare -A default_runs=(
  [quarterturn]=9 [pixelformat]=3 [composite]=3 [alpha]=5 [blur]=5 [colour]=3 [unsharp]=5
  [neighbourhood]=3 [demosaic]=3 [localcontrast]=5 [noise]=3 [pyramiddenoise]=3 [denoise]=3
  [effectrunner]=3 [adjustment]=3 [advcolour]=5 [geometry]=5 [lens]=5 [histogram]=3 [resample]=3
  [d2dlayer]=3 [tonemap]=3 [lookup]=3 [denoiseeffect]=1 [layersettingsxml]=5 [thumbnails]=7 [pageseek]=7
)

names=()
threads=8
runs=
alone=()
turns=5
while [ $# -gt 0 ]; do
  case $1 in
    --threads) threads=${2:?$usage}; shift 2 ;;
    --runs) runs=${2:?$usage}; shift 2 ;;
    --alone) alone+=(--alone "${2:?$usage}"); shift 2 ;;
    --turns) turns=${2:?$usage}; shift 2 ;;
    --*) echo "$usage" >&2; exit 2 ;;
    *) names+=("$1"); shift ;;
  esac
done
# Every benchmark program of tools/CMakeLists.txt in its order (the page seek's runs through its
# script), then the two scripts.
if [ ${#names[@]} -eq 0 ]; then
  mapfile -t names < <(sed -n 's/^add_executable(\([a-z0-9]*\)_bench .*/\1/p' "$root/tools/CMakeLists.txt" |
    grep -vx pageseek)
  names+=(thumbnails pageseek)
fi
for name in "${names[@]}"; do
  case $name in
    thumbnails | pageseek) ;;
    *) grep -q "^add_executable(${name}_bench " "$root/tools/CMakeLists.txt" ||
         { echo "report.sh: no benchmark $name in tools/CMakeLists.txt" >&2; exit 2; } ;;
  esac
done

"$root/tools/setup.sh" >&2
"$root/tools/build.sh" >&2
build=${TRELMO_BUILD_DIR:-$root/build}
logs=$build/benchmark-report
mkdir -p "$logs"
report=$root/docs/benchmarks.md
mkdir -p "$root/docs"
cores=$(nproc)
cpu="$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1) (family $(sed -n 's/^cpu family[[:space:]]*: //p' \
  /proc/cpuinfo | head -n 1), model $(sed -n 's/^model[[:space:]]*: //p' /proc/cpuinfo | head -n 1))"
load() { cut -d ' ' -f 1 /proc/loadavg; }
started=$(date -u '+%Y-%m-%d %H:%M UTC')
tree=$(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)
if [ -n "$(git -C "$root" status --porcelain --untracked-files=no 2>/dev/null)" ]; then
  tree="$tree with changes not committed"
fi

sections=$(mktemp)
summary=$(mktemp)
runlog=$(mktemp)
trap 'rm -f "$sections" "$summary" "$runlog"' EXIT
loaded=0
highest=0
for name in "${names[@]}"; do
  count=${runs:-${default_runs[$name]:-3}}
  case $name in
    thumbnails) command=(tools/bench-thumbnails.sh "$count") ;;
    pageseek) command=(tools/bench-pageseek.sh "$count") ;;
    *) command=(tools/benchmarks/peers.sh "$name" "$threads" "$count")
       if [ ${#alone[@]} -gt 0 ]; then command+=("${alone[@]}" --turns "$turns"); fi ;;
  esac
  before=$(load)
  begin=$(date +%s)
  echo "report.sh: ${command[*]} (load average $before)" >&2
  set +e
  (cd "$root" && "${command[@]}") | tee "$logs/$name.log"
  status=${PIPESTATUS[0]}
  set -e
  after=$(load)
  seconds=$(($(date +%s) - begin))
  for value in $before $after; do
    if awk -v v="$value" -v c="$cores" 'BEGIN { exit !(v > c) }'; then loaded=1; fi
    highest=$(awk -v v="$value" -v h="$highest" 'BEGIN { print (v > h ? v : h) }')
  done
  printf '| %s | %s | %s | %s | %d:%02d |\n' "$name" "$count" "$before" "$after" $((seconds / 60)) $((seconds % 60)) \
    >> "$runlog"
  awk -v mode=headline -v name="$name" -f "$here/table.awk" "$logs/$name.log" >> "$summary"
  {
    echo
    echo "## $name"
    echo
    printf '%s%s%s' '`' "${command[*]}" '`'
    sed -n 's/^benchmark \([a-z0-9]*\): \(.*\)/: \2/p' "$logs/$name.log" | head -n 1 | tr -d '\n'
    echo "; load average $before before, $after after."
    if [ "$status" -ne 0 ]; then
      echo "The command ended with status $status."
    fi
    echo
    awk -f "$here/table.awk" "$logs/$name.log"
  } >> "$sections"
done

versions=$(dpkg-query -W -f '${Package} ${Version}\n' wine64 python3-opencv libvips42 liblcms2-2 libraw20 dcraw ffmpeg \
  ffmpegthumbnailer 2>/dev/null | awk '{ printf "%s%s %s", (NR > 1 ? ", " : ""), $1, $2 }')
{
  echo "# Benchmark report"
  echo
  echo "Written by \`tools/benchmarks/report.sh\` from the benchmarks' own output; not edited by hand. Run the"
  echo "script again to replace it (git keeps the earlier reports). How the benchmarks and their goals"
  echo "work: [benchmarking.md](benchmarking.md)."
  echo
  echo "- Started: $started"
  echo "- Sources: commit $tree"
  echo "- Processor: $cpu, $cores cores"
  echo "- Threads: $threads, ours and every peer's"
  echo "- Runs: each benchmark's median of the runs in the table below${runs:+ (--runs $runs)}"
  echo "- Packages: $versions"
  if [ "$loaded" -eq 1 ]; then
    echo "- **Run under load**: the load average rose to $highest, above the $cores cores, so these figures are"
    echo "  not those of a quiet machine."
  else
    echo "- Load average at most $highest on $cores cores (the benchmark's own threads included)."
  fi
  echo
  echo "| benchmark | runs | load average before | load average after | minutes |"
  echo "|---|---:|---:|---:|---:|"
  cat "$runlog"
  echo
  echo "Earlier measurements, taken by hand for each speed change before this report existed, are the"
  echo "benchmark tables of README.md at commit e5b226b (\`git show e5b226b:README.md\`)."
  echo
  echo "## Summary"
  echo
  echo "<!-- benchmark-summary:begin -->"
  echo "$started, $cpu, $cores cores, $threads threads$([ "$loaded" -eq 1 ] && echo ", under load (load average up to $highest)")."
  echo "The main operation of each benchmark, ours against the fastest native peer:"
  echo
  echo "| benchmark | operation | ours ms | best peer ms | ours / best | goal | ours / goal's peer | met |"
  echo "|---|---|---:|---|---:|---|---:|---|"
  cat "$summary"
  echo "<!-- benchmark-summary:end -->"
  cat "$sections"
} > "$report"

# The README's copy of the summary, between the same markers.
readme=$root/README.md
if grep -q '^<!-- benchmark-summary:begin -->$' "$readme" && grep -q '^<!-- benchmark-summary:end -->$' "$readme"; then
  block=$(mktemp)
  sed -n '/^<!-- benchmark-summary:begin -->$/,/^<!-- benchmark-summary:end -->$/p' "$report" > "$block"
  awk -v block="$block" '
    /^<!-- benchmark-summary:begin -->$/ { while ((getline line < block) > 0) print line; skip = 1; next }
    /^<!-- benchmark-summary:end -->$/ { skip = 0; next }
    !skip' "$readme" > "$readme.new"
  mv "$readme.new" "$readme"
  rm -f "$block"
else
  echo "report.sh: README.md has no summary markers; only docs/benchmarks.md was written" >&2
fi
echo "report.sh: wrote $report" >&2
