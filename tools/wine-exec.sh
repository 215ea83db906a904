#!/usr/bin/env bash
# Runs one Windows program under the bench's Wine (see tools/bench.sh) and passes its exit code on.
#
# Wine 8 now and then kills a process that decoded media through Media Foundation after its main
# function has returned, while GStreamer tears down. The shell reports that as exit code 139
# (SIGSEGV; nearly always when a Source Reader is still alive at exit) or 137 (SIGKILL; about once
# in ten runs of the whole suite on a loaded machine, in tests that released everything). Such a run counts as passed only when the program had already printed its complete,
# passing report: a GoogleTest summary with no failure, or the test host's "testhost: done, 0
# failed" line. Any other non-zero exit fails.
set -u
: "${WINEPREFIX:?run through tools/bench.sh: WINEPREFIX is not set}"
WINE=${WINE:-/usr/lib/wine/wine64}

log=$(mktemp "${TMPDIR:-/tmp}/wine-exec.XXXXXX")
trap 'rm -f "$log"' EXIT

# Console programs built by MinGW write CRLF line ends; CTest and people read LF.
# A start of Wine that fails before the program writes a single byte (seen now and then while the
# shared wineserver is busy) is retried twice; a program that ran and printed anything is never rerun.
for attempt in 1 2 3; do
  "$WINE" "$@" 2>&1 | tr -d '\r' | tee "$log"
  rc=${PIPESTATUS[0]}
  if [ "$rc" -eq 0 ] || [ -s "$log" ]; then break; fi
  echo "wine-exec: exit code $rc before the program wrote anything (attempt $attempt)" >&2
done

if [ "$rc" -eq 139 ] || [ "$rc" -eq 137 ]; then
  complete=0
  if grep -q '^\[  PASSED  \]' "$log" && ! grep -q '^\[  FAILED  \]' "$log"; then complete=1; fi
  if grep -q '^testhost: done, 0 failed$' "$log"; then complete=1; fi
  if [ "$complete" -eq 1 ]; then
    echo "wine-exec: exit code $rc after a complete passing report (known Wine media teardown fault); accepted" >&2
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
