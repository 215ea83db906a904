#!/usr/bin/env bash
# Runs one Windows program under the bench's Wine (see tools/bench.sh) and passes its exit code on.
#
# Wine 8 now and then kills a process that decoded media through Media Foundation after its main
# function has returned, while GStreamer tears down. The shell reports that as exit code 139
# (SIGSEGV; nearly always when a Source Reader is still alive at exit) or 137 (SIGKILL; about once
# in ten runs of the whole suite on a loaded machine, in tests that released everything). And a
# process whose OpenMP team shrank may hang in its exit (docs/robustness.md, section 6): one that
# has not ended a minute after its complete report is ended here (exit code 137). Such a run counts
# as passed only when the program had already printed its complete, passing report: a GoogleTest
# summary with no failure, or the test host's "testhost: done, 0 failed" line. Any other non-zero
# exit fails. Every run accepted so is written to $WINEPREFIX/../wine-exec-accepted.log, which
# tools/test.sh prints at the end of the run.
set -u
: "${WINEPREFIX:?run through tools/bench.sh: WINEPREFIX is not set}"
WINE=${WINE:-/usr/lib/wine/wine64}

log=$(mktemp "${TMPDIR:-/tmp}/wine-exec.XXXXXX")
trap 'rm -f "$log" "$log.pid" "$log.rc" "$log.ended" "$log.group"' EXIT

# Console programs built by MinGW write CRLF line ends; CTest and people read LF.
# A start of Wine that fails before the program writes a single byte (seen now and then while the
# shared wineserver is busy) is retried twice; a program that ran and printed anything is never rerun.
accepted="$WINEPREFIX/../wine-exec-accepted.log"
complete_report() {
  { grep -q '^\[  PASSED  \]' "$log" && ! grep -q '^\[  FAILED  \]' "$log"; } ||
    grep -q '^testhost: done, 0 failed$' "$log"
}
# Ends the program (its process id in $log.pid) once it has outlived its complete report by a
# minute; runs beside it. Processes the program started that still write into its output (and so
# keep this wrapper waiting) are named in the list of accepted runs and ended too, by their ids.
watch_exit() {
  local since= pid pipe holder fd
  while sleep 2 </dev/null >/dev/null 2>&1; do
    if [ -z "$since" ]; then
      if complete_report; then since=$SECONDS; fi
    elif [ $((SECONDS - since)) -ge 60 ]; then
      echo "wine-exec: no exit a minute after a complete passing report; ending the program" >&2
      : >"$log.ended"
      pid=$(cat "$log.pid")
      pipe=$(readlink "/proc/$pid/fd/1" 2>/dev/null)
      kill -KILL "$pid" 2>/dev/null
      sleep 5 </dev/null >/dev/null 2>&1
      [ -n "$pipe" ] || return
      for fd in /proc/[0-9]*/fd/1 /proc/[0-9]*/fd/2; do
        [ "$(readlink "$fd" 2>/dev/null)" = "$pipe" ] || continue
        holder=${fd#/proc/}
        holder=${holder%%/*}
        [ "$holder" = "$BASHPID" ] || [ "$holder" = "$(cat "$log.group")" ] && continue
        grep -q '^PPid:' "/proc/$holder/status" 2>/dev/null || continue
        echo "still writing after the program's end: $holder $(tr '\0' ' ' <"/proc/$holder/cmdline" 2>/dev/null)" >>"$accepted"
        kill -KILL "$holder" 2>/dev/null
      done
      return
    fi
  done
}

for attempt in 1 2 3; do
  rm -f "$log.pid" "$log.rc" "$log.ended" "$log.group"
  { echo "$BASHPID" >"$log.group"; "$WINE" "$@" 2>&1 & echo $! >"$log.pid"; wait $!; echo $? >"$log.rc"; } |
    stdbuf -o0 tr -d '\r' | tee "$log" &
  pipeline=$!
  watch_exit &
  watcher=$!
  wait "$pipeline"
  kill "$watcher" 2>/dev/null
  wait "$watcher" 2>/dev/null
  rc=$(cat "$log.rc" 2>/dev/null || echo 1)
  if [ "$rc" -eq 0 ] || [ -s "$log" ]; then break; fi
  echo "wine-exec: exit code $rc before the program wrote anything (attempt $attempt)" >&2
done

if [ "$rc" -eq 139 ] || [ "$rc" -eq 137 ]; then
  if complete_report; then
    echo "wine-exec: exit code $rc after a complete passing report (known Wine teardown or exit fault); accepted" >&2
    if [ -e "$log.ended" ]; then
      echo "no exit a minute after a complete passing report (ended): $*" >>"$accepted"
    else
      echo "exit code $rc after a complete passing report: $*" >>"$accepted"
    fi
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
