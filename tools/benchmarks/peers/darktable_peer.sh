#!/usr/bin/env bash
# Native darktable peer of the develop benchmark's region render: every timed run is one process
#   darktable-cli linear-camera.dng out.jpg --width 1500 --height 1000 --core --disable-opencl
# (with a private configuration folder and an in-memory library) on the LinearRaw DNG of the
# benchmark's camera values that libraw_peer writes into the folder, so the time includes the
# program's start and the DNG's read besides its processing. darktable spreads its work over
# OpenMP threads (OMP_NUM_THREADS, set by peers.sh). Prints "time develop-region darktable-cli
# <median ms>" and, where /usr/bin/time is there, "peak develop-region darktable-cli <MB>" (the
# largest resident set of the runs), or "fail develop-region darktable-cli" without the program
# or the DNG. Other operation names are skipped.
#
#   darktable_peer.sh FOLDER THREADS RUNS OPERATION...
set -euo pipefail
folder=${1:?usage: darktable_peer.sh FOLDER THREADS RUNS OPERATION...}
runs=${3:-5}
shift 3
wanted=0
for op in "$@"; do
  [ "$op" = develop-region ] && wanted=1
done
[ "$wanted" -eq 1 ] || exit 0

dng=$folder/linear-camera.dng
if ! command -v darktable-cli >/dev/null || [ ! -f "$dng" ]; then
  echo "darktable_peer: no darktable-cli or no $dng" >&2
  echo "fail develop-region darktable-cli"
  exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
measure=()
if [ -x /usr/bin/time ]; then measure=(/usr/bin/time -o "$work/rss" -f %M); fi
times=()
peak=0
for _ in $(seq "$runs"); do
  rm -f "$work"/out*.jpg "$work/rss"
  start=$(date +%s%N)
  if ! "${measure[@]}" darktable-cli "$dng" "$work/out.jpg" --width 1500 --height 1000 --core --disable-opencl \
      --configdir "$work/config" --library :memory: >"$work/log" 2>&1 || [ ! -s "$work/out.jpg" ]; then
    echo "darktable_peer: darktable-cli failed:" >&2
    tail -5 "$work/log" >&2
    echo "fail develop-region darktable-cli"
    exit 0
  fi
  times+=($(( ($(date +%s%N) - start) / 1000 )))
  if [ -s "$work/rss" ]; then
    kb=$(tail -1 "$work/rss")
    if [ "$kb" -gt "$peak" ]; then peak=$kb; fi
  fi
done
median=$(printf '%s\n' "${times[@]}" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) / 1000 }')
echo "time develop-region darktable-cli $median"
if [ "$peak" -gt 0 ]; then
  echo "peak develop-region darktable-cli $((peak / 1024))"
fi
