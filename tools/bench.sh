#!/usr/bin/env bash
# The Wine test bench. Source it (". tools/bench.sh") to get, for this run only:
#  - a private 64-bit WINEPREFIX, created with wineboot and set to a fixed Windows version,
#  - a persistent wineserver, so each test process starts in a fraction of a second,
#  - an Xvfb display for anything that opens windows or Direct3D,
#  - a sound device: a PulseAudio server of the run's own with a null sink (nothing is heard), so
#    that Media Foundation's audio renderer has somewhere to play,
#  - WINEDEBUG=-all and a fixed locale.
# bench_stop tears everything down again; it runs by itself when the sourcing shell exits.
#
# TRELMO_WINVER selects the Windows version the prefix reports (default win10; win7 for the
# older format table).

export WINE=/usr/lib/wine/wine64
export WINESERVER=/usr/lib/wine/wineserver
export WINEDEBUG=-all
export WINEARCH=win64
# No Mono or Gecko installers: nothing here needs .NET or the HTML engine.
export WINEDLLOVERRIDES="mscoree=;mshtml="
export LANG=C.UTF-8 LC_ALL=C.UTF-8 TZ=UTC

bench_root=${TRELMO_BENCH_DIR:-$(mktemp -d "${TMPDIR:-/tmp}/trelmo-bench.XXXXXX")}
export WINEPREFIX="$bench_root/prefix"
mkdir -p "$WINEPREFIX"

bench_stop() {
  if [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX" ]; then
    "$WINESERVER" -k >/dev/null 2>&1 || true
  fi
  if [ -n "${BENCH_PULSE_PID:-}" ]; then
    kill "$BENCH_PULSE_PID" >/dev/null 2>&1 || true
    wait "$BENCH_PULSE_PID" 2>/dev/null || true
    BENCH_PULSE_PID=
  fi
  if [ -n "${BENCH_XVFB_PID:-}" ]; then
    kill "$BENCH_XVFB_PID" >/dev/null 2>&1 || true
    wait "$BENCH_XVFB_PID" 2>/dev/null || true
    BENCH_XVFB_PID=
  fi
  if [ -z "${TRELMO_BENCH_KEEP:-}" ] && [ -n "${bench_root:-}" ]; then
    rm -rf "$bench_root"
  fi
}
trap bench_stop EXIT

# A free X display number: the first from a per-process start whose socket and lock do not exist,
# so that benches started side by side rarely race for the same number.
bench_display=$((100 + $$ % 800))
while [ -e "/tmp/.X11-unix/X$bench_display" ] || [ -e "/tmp/.X$bench_display-lock" ]; do
  bench_display=$((bench_display + 1))
done
Xvfb ":$bench_display" -screen 0 1280x1024x24 -nolisten tcp >"$bench_root/xvfb.log" 2>&1 &
BENCH_XVFB_PID=$!
export DISPLAY=":$bench_display"
for _ in $(seq 50); do
  [ -e "/tmp/.X11-unix/X$bench_display" ] && break
  sleep 0.1
done

# The sound server: its own runtime folder and socket, no system daemon, no session bus; it stays
# up for the whole run (no idle exit) and goes with bench_stop.
if command -v pulseaudio >/dev/null 2>&1; then
  export PULSE_RUNTIME_PATH="$bench_root/pulse"
  mkdir -p "$PULSE_RUNTIME_PATH/home"
  chmod 700 "$PULSE_RUNTIME_PATH"
  export PULSE_SERVER="unix:$PULSE_RUNTIME_PATH/native"
  export PULSE_COOKIE="$PULSE_RUNTIME_PATH/cookie"
  HOME="$PULSE_RUNTIME_PATH/home" XDG_RUNTIME_DIR="$PULSE_RUNTIME_PATH" \
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --log-target=stderr \
    --load="module-null-sink sink_name=trelmo_null sink_properties=device.description=Trelmo_null" \
    --load="module-native-protocol-unix socket=$PULSE_RUNTIME_PATH/native auth-anonymous=1" \
    >"$bench_root/pulse.log" 2>&1 &
  BENCH_PULSE_PID=$!
  for _ in $(seq 50); do
    [ -S "$PULSE_RUNTIME_PATH/native" ] && break
    sleep 0.1
  done
  [ -S "$PULSE_RUNTIME_PATH/native" ] || echo "bench: the sound server did not start (see $bench_root/pulse.log)" >&2
fi

"$WINESERVER" -p
"$WINE" wineboot -i >"$bench_root/wineboot.log" 2>&1
"$WINE" winecfg /v "${TRELMO_WINVER:-win10}" >>"$bench_root/wineboot.log" 2>&1
# Xvfb runs no window manager: Wine draws the window frames itself (as Windows does) and does not
# wait two seconds for a window manager to confirm each top-level window it hides or destroys.
"$WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >>"$bench_root/wineboot.log" 2>&1
# A program that faults is handed to no debugger (winedbg --auto waits here for good, holding the
# program): it ends at once with the fault's code, so a crashing test fails instead of hanging
# until its timeout.
"$WINE" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /d '' /f \
  >>"$bench_root/wineboot.log" 2>&1
# Wine's own fonts (Tahoma for dialogs, Marlett for caption buttons; package fonts-wine) are not found
# in its data folder by this build: give them to the prefix's Fonts folder.
if [ -d /usr/share/wine/fonts ]; then
  cp /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
fi
# The text layers' fonts: Liberation Sans (metric-compatible with Arial, which the text layers name)
# and DejaVu Sans, copied into the prefix's Fonts folder and registered there; "Arial" is replaced by
# "Liberation Sans". The tests that need them say so when a family is missing.
bench_fonts=()
for f in /usr/share/fonts/truetype/liberation/LiberationSans-{Regular,Bold,Italic,BoldItalic}.ttf \
  /usr/share/fonts/truetype/dejavu/DejaVuSans{,-Bold}.ttf; do
  [ -f "$f" ] || continue
  cp "$f" "$WINEPREFIX/drive_c/windows/Fonts/" && bench_fonts+=("$(basename "$f")")
done
bench_font_name() {
  case "$1" in
    LiberationSans-Regular.ttf) echo "Liberation Sans (TrueType)" ;;
    LiberationSans-Bold.ttf) echo "Liberation Sans Bold (TrueType)" ;;
    LiberationSans-Italic.ttf) echo "Liberation Sans Italic (TrueType)" ;;
    LiberationSans-BoldItalic.ttf) echo "Liberation Sans Bold Italic (TrueType)" ;;
    DejaVuSans.ttf) echo "DejaVu Sans (TrueType)" ;;
    DejaVuSans-Bold.ttf) echo "DejaVu Sans Bold (TrueType)" ;;
  esac
}
for f in "${bench_fonts[@]}"; do
  "$WINE" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\Fonts' /v "$(bench_font_name "$f")" /d "$f" /f \
    >>"$bench_root/wineboot.log" 2>&1
done
"$WINE" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v Arial /d 'Liberation Sans' /f >>"$bench_root/wineboot.log" 2>&1
echo "bench: prefix $WINEPREFIX, display $DISPLAY, Windows version ${TRELMO_WINVER:-win10}, sound ${PULSE_SERVER:-none}"
