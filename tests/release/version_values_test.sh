#!/usr/bin/env bash
# Version values that a resource script and CMake treat specially go into the
# program file as given: a build of the launcher configured with them (quotes,
# a backslash, a semicolon, @...@, text outside ASCII, the largest numbers,
# another file name), read back by pecheck against the values written here.
#   version_values_test.sh SOURCE_DIR FORMC PECHECK
set -euo pipefail
source_dir=$1 formc=$2 pecheck=$3
source "$(dirname "$0")/../../scripts/exit-actions.sh"
work=$(mktemp -d /tmp/launcher-version-values.XXXXXX)
on_exit rm -rf -- "$work"

company='Acme "Quoted" \Back\slash; semi @LAUNCHER_OUTPUT_NAME@'
copyright=$'\u00a9 2026 Acme \u65e5\u672c \U0001F600'
description='Acme Driver Setup (x86)'
product='Acme Driver'
cmake -S "$source_dir" -B "$work/build" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/toolchain-i686-w64-mingw32.cmake" \
  -DFORMC_EXECUTABLE="$formc" -DPECHECK_EXECUTABLE="$pecheck" \
  -DLAUNCHER_FILE_VERSION=65535.0.9.1 -DLAUNCHER_PRODUCT_VERSION=0.0.0.0 \
  -DLAUNCHER_COMPANY_NAME="$company" -DLAUNCHER_COPYRIGHT="$copyright" \
  -DLAUNCHER_FILE_DESCRIPTION="$description" -DLAUNCHER_PRODUCT_NAME="$product" \
  -DLAUNCHER_OUTPUT_NAME=AcmeSetup >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; exit 1; }
cmake --build "$work/build" --target launcher -j2 >"$work/build.log" 2>&1 || { tail -n 30 "$work/build.log"; exit 1; }

cat >"$work/expected.txt" <<EXPECTED
CompanyName=$company
FileDescription=$description
FileVersion=65535.0.9.1
InternalName=AcmeSetup
LegalCopyright=$copyright
OriginalFilename=AcmeSetup.exe
ProductName=$product
ProductVersion=0.0.0.0
EXPECTED
# The commit and the build record's digest are the build's own
# (static.source-commit-at-build-time checks them).
grep -E '^(BuildRecord|SourceCommit)=' "$work/build/version-info.txt" >>"$work/expected.txt"
"$pecheck" --arch i386 --version-info "$work/expected.txt" --check version-info "$work/build/src/launcher/AcmeSetup.exe"
