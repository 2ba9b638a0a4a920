#!/usr/bin/env bash
# The settings a build record names as extra flags (Extra-Flags lines, which
# the configure step of the Windows build writes for the build to put in
# build-record.txt): each case configures the source afresh, with the flags
# environment variables CMake takes at the first configure and -D settings,
# and compares the lines with those expected.
#   extra_flags_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
source "$(dirname "$0")/../test_lib.sh"
begin_test extra_flags_test

# configure DIR [VAR=value]... -- [cmake argument]...: a fresh configure of the
# i686 build, in an environment without the caller's flags variables.
configure() {
  local dir=$1 environment=()
  shift
  while [[ $1 != -- ]]; do environment+=("$1"); shift; done
  shift
  env -u CFLAGS -u CXXFLAGS -u CPPFLAGS -u LDFLAGS -u RCFLAGS "${environment[@]}" \
    cmake -S "$source_dir" -B "$dir" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/toolchain-i686-w64-mingw32.cmake" "$@" >"$dir.log" 2>&1
}

# name | environment (blank-separated) | cmake arguments (blank-separated) | the
# Extra-Flags lines expected, "\n" between them
while IFS='|' read -r name environment arguments expected; do
  [[ -n $name ]] || continue
  dir=$work/$name
  read -ra environment <<<"$environment"
  read -ra arguments <<<"$arguments"
  if ! configure "$dir" "${environment[@]}" -- "${arguments[@]}"; then
    cat "$dir.log"
    fail "$name: the configure step failed"
    continue
  fi
  expected=$(printf '%b' "$expected")
  found=$(cat "$dir/src/launcher/build-record-flags.txt")
  if [[ $found == "$expected" ]]; then
    echo "$name: ${found:-no extra flags}"
  else
    fail "$name: Extra-Flags lines \"$found\", expected \"$expected\""
  fi
done <<'CASES'
none|||
cxxflags-from-environment|CXXFLAGS=-g||Extra-Flags: CMAKE_CXX_FLAGS=-g
c-and-rc-flags-from-environment|CFLAGS=-O1 RCFLAGS=-DVENDOR=1||Extra-Flags: CMAKE_C_FLAGS=-O1\nExtra-Flags: CMAKE_RC_FLAGS=-DVENDOR=1
linker-flags-given||-DCMAKE_EXE_LINKER_FLAGS=-Wl,--no-seh|Extra-Flags: CMAKE_EXE_LINKER_FLAGS=-Wl,--no-seh
release-flags-not-cmakes|| -DCMAKE_CXX_FLAGS_RELEASE=-O2|Extra-Flags: CMAKE_CXX_FLAGS_RELEASE=-O2
debug-build|| -DCMAKE_BUILD_TYPE=Debug|Extra-Flags: CMAKE_BUILD_TYPE=Debug
minsizerel-build-with-flags|CXXFLAGS=-g| -DCMAKE_BUILD_TYPE=MinSizeRel|Extra-Flags: CMAKE_BUILD_TYPE=MinSizeRel\nExtra-Flags: CMAKE_CXX_FLAGS=-g
CASES

finish_test
