#!/usr/bin/env bash
# Fails unless the imaging code's Direct2D bridge reaches the CPU Direct2D layer (namespace d2d)
# only where it would reach the system runtime: the context wrapper and the effect runner through
# Direct2D's own interfaces alone, the manager through d2d::CreateFactory (in place of
# D2D1CreateFactory) and the shader loader through d2d::ReadShaderTag (the fallback for the shader
# files a plug-in cannot install). So the bridge would run on the system runtime unchanged.
#
#   tools/check-bridge.sh OBJECT-DIR   (the trelmo_objects target's folder of object files)
set -euo pipefail
objects=$1
nm=${NM:-x86_64-w64-mingw32-nm}
status=0
# Each object of the bridge with the layer's functions it may name (a regular expression; none).
check() {
  local object=$objects/$1 allowed=$2
  if [ ! -f "$object" ]; then
    echo "missing object: $1"
    status=1
    return
  fi
  local named
  named=$("$nm" -C "$object" | grep -o 'd2d::[A-Za-z_][A-Za-z0-9_:]*' | sort -u || true)
  for symbol in $named; do
    if [ -z "$allowed" ] || ! [[ $symbol =~ ^($allowed)$ ]]; then
      echo "$1 names the layer's $symbol"
      status=1
    fi
  done
  echo "$1: ${named:-no symbol of the layer}" | tr '\n' ' '
  echo
}
check imaging/filters/gpu/Direct2DContextWrapper.cpp.obj ''
check imaging/effects/framework/D2DEffectRunner.cpp.obj ''
check imaging/filters/gpu/Direct2DManager.cpp.obj 'd2d::CreateFactory'
check imaging/filters/gpu/Direct2DUtils.cpp.obj 'd2d::ReadShaderTag'
# The check can see the layer's symbols at all: the manager does name the factory function.
manager=$("$nm" -C "$objects/imaging/filters/gpu/Direct2DManager.cpp.obj" 2>/dev/null || true)
if ! grep -q 'U d2d::CreateFactory' <<<"$manager"; then
  echo "the manager's object does not name d2d::CreateFactory: the check cannot see the layer"
  status=1
fi
[ $status -eq 0 ] && echo "check-bridge: the bridge calls Direct2D's own interfaces only"
exit $status
