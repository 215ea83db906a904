#!/usr/bin/env bash
# Runs a Windows program on the bench (tools/bench.sh) with Wine reporting another Windows version
# to it: Wine's per-program setting HKCU\Software\Wine\AppDefaults\<program>\Version.
#   as-windows-version.sh win7 PROGRAM.exe [arguments]
set -euo pipefail
version=$1
program=$2
shift 2
: "${WINEPREFIX:?run through tools/bench.sh: WINEPREFIX is not set}"
WINE=${WINE:-/usr/lib/wine/wine64}
"$WINE" reg add "HKCU\\Software\\Wine\\AppDefaults\\$(basename "$program")" /v Version /d "$version" /f >/dev/null
exec "$(dirname "$0")/../../tools/wine-exec.sh" "$program" "$@"
