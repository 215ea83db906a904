#!/usr/bin/env bash
# Runs one Windows program under the bench's Wine (see tools/bench.sh) and passes its exit code on.
#
# Wine 8 now and then kills a process that decoded media through Media Foundation after its main
# function has returned, while GStreamer tears down. The shell reports that as exit code 139
# (SIGSEGV; nearly always when a Source Reader is still alive at exit) or 137 (SIGKILL; about once
# in ten runs of the whole suite on a loaded machine, in tests that released everything). Such a
# run counts as passed only when the program had already printed its complete, passing report: a
# GoogleTest summary with no failure, or the test host's "testhost: done, 0 failed" line. Any other
# non-zero exit fails. A program that has not ended a minute after its complete report hangs in its
# exit (docs/robustness.md, section 6): it is ended here and fails at once, with a message that
# says so, instead of holding CTest until its timeout. Every run accepted so is written to $WINEPREFIX/../wine-exec-accepted.log, which
# tools/test.sh prints at the end of the run.
set -u
: "${WINEPREFIX:?run through tools/bench.sh: WINEPREFIX is not set}"
WINE=${WINE:-/usr/lib/wine/wine64}

log=$(mktemp "${TMPDIR:-/tmp}/wine-exec.XXXXXX")
trap 'rm -f "$log" "$log.raw" "$log.pid" "$log.ended"' EXIT

# Console programs built by MinGW write CRLF line ends; CTest and people read LF.
# A start of Wine that fails before the program writes a single byte (seen now and then while the
# shared wineserver is busy) is retried twice; a program that ran and printed anything is never rerun.
accepted="$WINEPREFIX/../wine-exec-accepted.log"
complete_report() {
  { grep -q '^\[  PASSED  \]' "$log" && ! grep -q '^\[  FAILED  \]' "$log"; } ||
    grep -q '^testhost: done, 0 failed$' "$log"
}
# Ends the program (its process id in $log.pid) once it has outlived its complete report by a
# minute; runs beside it.
watch_exit() {
  local since=
  while sleep 2 </dev/null >/dev/null 2>&1; do
    if [ -z "$since" ]; then
      if complete_report; then since=$SECONDS; fi
    elif [ $((SECONDS - since)) -ge 60 ]; then
      echo "wine-exec: no exit a minute after a complete passing report; ending the program" >&2
      : >"$log.ended"
      kill -KILL "$(cat "$log.pid")" 2>/dev/null
      return
    fi
  done
}

# The program writes into a file, which this wrapper shows as it grows, until the program has
# ended: not into a pipe, since a process the program starts inherits its output (the first
# program that needs the desktop starts Wine's desktop process, which stays for the bench's whole
# life), and a pipe held so would keep this wrapper, and CTest, waiting for its end for good.
for attempt in 1 2 3; do
  rm -f "$log.ended"
  : >"$log.raw"
  "$WINE" "$@" >"$log.raw" 2>&1 &
  pid=$!
  echo "$pid" >"$log.pid"
  watch_exit &
  watcher=$!
  tail -s 0.1 --pid="$pid" -f "$log.raw" | stdbuf -o0 tr -d '\r' | tee "$log"
  wait "$pid"
  rc=$?
  kill "$watcher" 2>/dev/null
  wait "$watcher" 2>/dev/null
  if [ "$rc" -eq 0 ] || [ -s "$log" ]; then break; fi
  echo "wine-exec: exit code $rc before the program wrote anything (attempt $attempt)" >&2
done

if [ -e "$log.ended" ]; then
  echo "wine-exec: the program hung in its exit after a complete passing report; it fails" >&2
  exit 1
fi
if [ "$rc" -eq 139 ] || [ "$rc" -eq 137 ]; then
  if complete_report; then
    echo "wine-exec: exit code $rc after a complete passing report (known Wine teardown fault); accepted" >&2
    echo "exit code $rc after a complete passing report: $*" >>"$accepted"
    exit 0
  fi
fi
# A GoogleTest run of chosen tests (as CTest starts each one) passes only with its report: a program
# that ends before printing it (a fault that ends the process quietly, an exit from inside a test)
# has run part of its tests at most, whatever its exit code says.
if [ "$rc" -eq 0 ]; then
  for arg in "$@"; do
    case "$arg" in
      --gtest_filter=*)
        if ! grep -q '^\[  PASSED  \] ' "$log"; then
          echo "wine-exec: exit code 0 without a GoogleTest report; the program ended before its tests did" >&2
          rc=1
        fi
        break
        ;;
    esac
  done
fi
if [ "$rc" -ne 0 ]; then
  echo "wine-exec: exit code $rc" >&2
fi
exit "$rc"
