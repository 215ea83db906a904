#!/usr/bin/env bash
# Installs everything the build and the tests need on a Debian 12 machine.
# Idempotent: when every package is present it only checks and returns.
set -euo pipefail

PACKAGES=(
  cmake ninja-build make python3
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  mingw-w64-x86-64-dev mingw-w64-tools libz-mingw-w64-dev
  googletest libcereal-dev
  # The native Little CMS reference program of the develop tests.
  gcc liblcms2-dev
  # The native XMP reference program of the metadata tests and peer of the XMP benchmark.
  g++ libexempi-dev
  wine64 libwine fonts-wine
  # The text layers' fonts: Liberation Sans stands in for "Arial"; DejaVu Sans is a second family.
  fonts-liberation fonts-dejavu-core
  xvfb xauth
  pulseaudio
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
  gstreamer1.0-plugins-ugly gstreamer1.0-libav
  ffmpeg ffmpegthumbnailer
  # Native peers of the image benchmarks (tools/benchmarks/peers.sh).
  python3-opencv libvips-tools libvips-dev pkg-config
  # The raw decoders the demosaic and RAW tone benchmarks set beside ours (dcraw_emu is LibRaw's).
  libraw-dev dcraw libraw-bin
  # The lens-correction library whose point mapping the develop geometry benchmark sets beside ours.
  liblensfun-dev
  # The peer of the develop benchmark's region render (darktable-cli).
  darktable
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "setup: all packages present"
fi
