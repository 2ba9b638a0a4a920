#!/usr/bin/env bash
# Two clean builds of the shipped program from this source tree must give the
# same bytes. Builds the preset win32 twice, in two fresh build folders under
# /tmp whose paths differ in name and length, minutes apart, and compares the
# program files (the launcher and the benchmarks' bare program) with cmp.
#   tests/static/reproducible.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
work=$(mktemp -d /tmp/launcher-repro.XXXXXX)
trap 'rm -rf "$work"' EXIT

builds=("$work/a" "$work/second-build")
for dir in "${builds[@]}"; do
  echo "reproducible: building win32 in $dir"
  cmake --preset win32 -B "$dir" >/dev/null
  cmake --build "$dir" -j2 --target launcher bare >/dev/null
done

status=0
for program in src/launcher/"$(cd "${builds[0]}/src/launcher" && ls -- *.exe)" bench/bare/bare.exe; do
  if cmp "${builds[0]}/$program" "${builds[1]}/$program"; then
    echo "reproducible: $program: identical ($(stat -c %s "${builds[0]}/$program") bytes," \
         "sha256 $(sha256sum "${builds[0]}/$program" | cut -c1-16)...)"
  else
    echo "reproducible: $program: the two builds differ" >&2
    status=1
  fi
done
exit $status
