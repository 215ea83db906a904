#!/usr/bin/env bash
# Runs one image benchmark of ours under Wine and the native peers (libvips in process, OpenCV from
# Debian's python3, Little CMS in process for the colour processor, LibRaw in process and the dcraw
# program for the demosaic roads, exempi in process for the XMP object, liblensfun in process for
# the lens coordinates, the darktable-cli program for the develop region render) on the same deterministic
# image with the same thread count, in one go, and prints every line they print and then their
# table (tools/benchmarks/table.awk): each operation's median, the peers', the ratio to the best
# peer and to the goal's peer. Not a test.
#
#   tools/benchmarks/peers.sh NAME [THREADS] [RUNS] [--alone OPERATION]... [--turns N]
#
# NAME picks build/bin/NAME_bench.exe (tools/benchmarks/*Benchmark.cpp, listed in
# tools/CMakeLists.txt). That program takes (image folder, threads, runs[, one operation]) and
# prints "time <operation> ours <ms>" per operation and "goal <operation> <peer> <ratio>" for the
# operations that have a goal (tools/benchmarks/BenchmarkImages.h); the peers are asked for the same
# operation names (peers/vips_peer.c and peers/opencv_peer.py hold one table of operations each,
# which every benchmark extends with its own) and answer "time <operation> <peer> <ms>".
# --alone OPERATION then runs that operation alone, ours and the peers in turn, --turns times (5 by
# default), and the table gives the median of the per-turn ratios; an operation the benchmark does
# not have is skipped. The image is written once by peers/make_image.py (6000 x 4000, raw B,G,R /
# B,G,R,A / 16-bit R,G,B,A) into $TRELMO_BENCH_IMAGES, by default build/bench-images. THREADS
# defaults to 8 and RUNS to 5.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
usage="usage: tools/benchmarks/peers.sh NAME [THREADS] [RUNS] [--alone OPERATION]... [--turns N]"
positional=()
alone=()
turns=5
while [ $# -gt 0 ]; do
  case $1 in
    --alone) alone+=("${2:?$usage}"); shift 2 ;;
    --turns) turns=${2:?$usage}; shift 2 ;;
    --*) echo "$usage" >&2; exit 2 ;;
    *) positional+=("$1"); shift ;;
  esac
done
name=${positional[0]:?$usage}
threads=${positional[1]:-8}
runs=${positional[2]:-5}
"$root/tools/setup.sh" >&2
"$root/tools/build.sh" >&2
build=${TRELMO_BUILD_DIR:-$root/build}
images=${TRELMO_BENCH_IMAGES:-$build/bench-images}
/usr/bin/python3 "$here/peers/make_image.py" "$images"

peers=$build/peers
mkdir -p "$peers"
if [ ! -x "$peers/vips_peer" ] || [ "$here/peers/vips_peer.c" -nt "$peers/vips_peer" ]; then
  # shellcheck disable=SC2046
  gcc -O2 -Wall -o "$peers/vips_peer" "$here/peers/vips_peer.c" $(pkg-config --cflags --libs vips) -lm
fi
if [ ! -x "$peers/lcms_peer" ] || [ "$here/peers/lcms_peer.c" -nt "$peers/lcms_peer" ]; then
  gcc -O2 -Wall -fopenmp -o "$peers/lcms_peer" "$here/peers/lcms_peer.c" -llcms2 -lm
fi
if [ ! -x "$peers/exempi_peer" ] || [ "$here/peers/exempi_peer.cpp" -nt "$peers/exempi_peer" ]; then
  g++ -std=c++17 -O2 -Wall -o "$peers/exempi_peer" "$here/peers/exempi_peer.cpp" -I/usr/include/exempi-2.0 -lexempi
fi
if [ ! -x "$peers/libraw_peer" ] || [ "$here/peers/libraw_peer.c" -nt "$peers/libraw_peer" ]; then
  gcc -O2 -Wall -o "$peers/libraw_peer" "$here/peers/libraw_peer.c" -lraw -lm
fi
if [ ! -x "$peers/lensfun_peer" ] || [ "$here/peers/lensfun_peer.cpp" -nt "$peers/lensfun_peer" ]; then
  # shellcheck disable=SC2046
  g++ -std=c++17 -O2 -Wall -Wno-deprecated-declarations -fopenmp -o "$peers/lensfun_peer" \
    "$here/peers/lensfun_peer.cpp" $(pkg-config --cflags --libs lensfun)
fi

. "$root/tools/bench.sh" >&2
export OMP_NUM_THREADS=$threads VIPS_CONCURRENCY=$threads
results=$(mktemp)
# bench.sh's own EXIT trap stops the wineserver; this one replaces it, so it stops it too.
trap 'rm -f "$results"; bench_stop' EXIT

# Every peer program on the operations; each skips the names it does not know.
run_peers() {
  "$peers/vips_peer" "$images" "$threads" "$runs" "$@"
  "$peers/lcms_peer" "$images" "$threads" "$runs" "$@"
  "$peers/libraw_peer" "$images" "$threads" "$runs" "$@"
  "$peers/exempi_peer" "$images" "$threads" "$runs" "$@"
  "$peers/lensfun_peer" "$images" "$threads" "$runs" "$@"
  "$here/peers/darktable_peer.sh" "$images" "$threads" "$runs" "$@"
  /usr/bin/python3 "$here/peers/opencv_peer.py" "$images" "$threads" "$runs" "$@"
}

echo "benchmark $name: $(tr ' ' 'x' < "$images/size.txt" | tr -d '\n'), $threads threads, median of $runs runs"
set +e
"$root/tools/wine-exec.sh" "$build/bin/${name}_bench.exe" "Z:$images" "$threads" "$runs" | tee -a "$results"
status=${PIPESTATUS[0]}
set -e
if [ "$status" -ne 0 ]; then
  echo "exit $status" | tee -a "$results"
fi
operations=$(awk '$1 == "time" && $3 == "ours" { print $2 }' "$results")
if [ -z "$operations" ]; then
  echo "peers.sh: $name printed no times" >&2
  exit 1
fi
# shellcheck disable=SC2086
run_peers $operations | tee -a "$results"

for operation in "${alone[@]}"; do
  if ! grep -qxF -- "$operation" <<<"$operations"; then
    echo "peers.sh: $name has no operation $operation; not run alone" >&2
    continue
  fi
  for turn in $(seq "$turns"); do
    "$root/tools/wine-exec.sh" "$build/bin/${name}_bench.exe" "Z:$images" "$threads" "$runs" "$operation" |
      awk -v n="$turn" '$1 == "time" { print "turn", $2, n, $3, $4 }' | tee -a "$results"
    run_peers "$operation" | awk -v n="$turn" '$1 == "time" { print "turn", $2, n, $3, $4 }' | tee -a "$results"
  done
done

echo
awk -f "$here/table.awk" "$results"
[ "$status" -eq 0 ]
