#!/usr/bin/env bash
# Fails unless the PE module given imports only DLLs that every Windows installation has.
set -euo pipefail
module=$1
allowed='^(kernel32|user32|gdi32|advapi32|shell32|shlwapi|ole32|oleaut32|comctl32|comdlg32|uxtheme|version|msvcrt|mfplat|mfreadwrite|mf|propsys|hhctrl\.ocx|d2d1|d3d11|dxgi|dwrite|windowscodecs|msimg32|evr|ntdll|bcrypt|ws2_32|winmm|imm32|dwmapi|api-ms-win-[a-z0-9-]+)\.dll$'
status=0
imports=$(x86_64-w64-mingw32-objdump -p "$module" | sed -n 's/^\s*DLL Name: //p')
echo "imports of $(basename "$module"):" $imports
for dll in $imports; do
  lower=$(echo "$dll" | tr 'A-Z' 'a-z')
  if ! [[ $lower =~ $allowed ]]; then
    echo "not a Windows system DLL: $dll"
    status=1
  fi
done
exit $status
