#!/usr/bin/env bash
# Fails when an object file compiled with -mavx2 defines link-once code: a code section that the
# linker may merge with another unit's copy of the same function (a COMDAT section, named
# .text$<symbol>, of an inline or template function of a header). Of such copies the linker keeps
# one for the whole module, and when that one is the AVX2 copy, baseline code calls AVX2
# instructions and crashes on a processor without them. Each such function is listed, with its
# object. It fails as well when such an object runs code at load (a .ctors entry: the dynamic
# initialisation of a variable), which every processor would run, and when a source of the module
# picks an instruction set for part of a unit (#pragma GCC target, a target attribute): only the
# units that CMake compiles with -mavx2 hold code beyond the baseline.
#
#   tools/check-avx2-units.sh --root SOURCE-DIR --fixtures LINK-ONCE.obj CLEAN.obj OBJECT...
#
# First proves on the two fixtures that the check sees link-once code (the first must be reported,
# the second must pass) and on a made-up source that it sees a target pragma, then checks every
# OBJECT and the module's sources. A missing object fails too.
set -euo pipefail
objdump=${OBJDUMP:-x86_64-w64-mingw32-objdump}
cxxfilt=${CXXFILT:-x86_64-w64-mingw32-c++filt}

# The link-once code sections of one object, one "section symbol" a line.
link_once_code() {
  "$objdump" -h "$1" | awk '
    /^ *[0-9]+ / { name = $2; next }
    name != "" && /CODE/ && /LINK_ONCE/ {
      symbol = name
      if (match($0, /\(COMDAT [^ )]+/)) symbol = substr($0, RSTART + 8, RLENGTH - 8)
      print symbol
    }
    { name = "" }'
}

# The load-time code of one object: its static constructors (.ctors and .init_array sections).
load_time_code() {
  "$objdump" -h "$1" | awk '/^ *[0-9]+ / && ($2 ~ /^\.ctors/ || $2 ~ /^\.init_array/) { print $2 }'
}

# Prints the object's link-once functions and answers 1 when there are any, 2 when it cannot read it.
check_object() {
  local object=$1 found
  if [ ! -f "$object" ]; then
    echo "missing object: $object"
    return 2
  fi
  if ! found=$(link_once_code "$object"); then
    echo "cannot read $object"
    return 2
  fi
  local status=0
  if [ -n "$found" ]; then
    echo "$object defines link-once code compiled for AVX2:"
    "$cxxfilt" <<<"$found" | sed 's/^/  /'
    status=1
  fi
  found=$(load_time_code "$object")
  if [ -n "$found" ]; then
    echo "$object runs code compiled for AVX2 at load:" $found
    status=1
  fi
  return $status
}

# The lines of the sources below the given folders that choose an instruction set themselves.
target_choices() {
  grep -rnE --include='*.c' --include='*.cpp' --include='*.h' --include='*.hpp' --include='*.inl' \
    '#[[:space:]]*pragma[[:space:]]+GCC[[:space:]]+target|__attribute__[[:space:]]*\(\([[:space:]]*target[[:space:]]*\(|\[\[[[:space:]]*gnu::target' \
    "$@" || true
}

usage="usage: $0 --root SOURCE-DIR --fixtures LINK-ONCE.obj CLEAN.obj OBJECT..."
[ "${1:-}" = --root ] && [ "${3:-}" = --fixtures ] && [ $# -ge 5 ] || { echo "$usage"; exit 2; }
root=$2 dirty=$4 clean=$5
shift 5

status=0
rc=0
out=$(check_object "$dirty") || rc=$?
if [ $rc -ne 1 ] || ! grep -q '^  FixtureLinkOnceSum(float const\*, int)$' <<<"$out" || ! grep -q 'at load' <<<"$out"; then
  echo "the check does not report the link-once fixture's function and load-time code (answer $rc):"
  echo "$out"
  status=1
fi
rc=0
out=$(check_object "$clean") || rc=$?
if [ $rc -ne 0 ]; then
  echo "the check reports the clean fixture (answer $rc):"
  echo "$out"
  status=1
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
printf '#include <immintrin.h>\n#pragma GCC push_options\n#pragma GCC target("avx2")\n' >"$scratch/Unit.cpp"
if [ -z "$(target_choices "$scratch")" ]; then
  echo "the check does not see a target pragma in a made-up source"
  status=1
fi

folders=()
for folder in core plugin viewer plugins export platform imaging lenswrapper; do
  [ -d "$root/$folder" ] && folders+=("$root/$folder")
done
if [ ${#folders[@]} -eq 0 ]; then
  echo "no source folder below $root"
  status=1
else
  chosen=$(target_choices "${folders[@]}")
  if [ -n "$chosen" ]; then
    echo "sources that choose an instruction set themselves (put the code in a unit of the AVX2 list of CMakeLists.txt):"
    sed "s|^$root/|  |" <<<"$chosen"
    status=1
  fi
fi

count=0
for object in "$@"; do
  check_object "$object" || status=1
  count=$((count + 1))
done
if [ $count -eq 0 ]; then
  echo "no AVX2 object to check"
  status=1
fi
[ $status -eq 0 ] && echo "check-avx2-units: $count AVX2 units define no link-once code"
exit $status
