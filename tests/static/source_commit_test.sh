#!/usr/bin/env bash
# The program records the commit it is built from, asked of git at every
# build, not at the configure step. In a git repository made here from this
# source tree, one configured build of the launcher (non-default values, a
# banner of its own) is built again after each change and read back with
# pecheck --extract:
#   committed tree                      SourceCommit = HEAD
#   a file touched, its content the same  HEAD, nothing rebuilt, git's index not written
#   a tracked file edited               HEAD+modified
#   the edit committed                  the new HEAD
#   a build folder of its own at the top of the tree, untracked and not
#   ignored (cmake --preset win32 -B out)  HEAD
#   another build's folder, from that first build  HEAD+modified
#   an untracked file                   HEAD+modified
#   an ignored file                     HEAD
#   no git repository                   unknown
# and a second build configured with what --extract gave (the pictures and
# the version values) is the same program byte for byte, with the same build
# record. Every build's program carries BuildRecord, the first 32 hex digits
# of the SHA-256 of the build-record.txt beside it, which holds no path; the
# build configured with CXXFLAGS=-g in its environment records that flag, and
# so carries another BuildRecord.
#   source_commit_test.sh SOURCE_DIR FORMC PECHECK
set -euo pipefail
source_dir=$1 formc=$2 pecheck=$3
# The work folder, the failure count and the summary line, as the release
# tests have them.
source "$(dirname "$0")/../test_lib.sh"
begin_test source_commit_test

# The source tree as it is (tracked and untracked files that git does not
# ignore), committed in a repository of its own.
src=$work/source
mkdir "$src"
git -C "$source_dir" ls-files -z --cached --others --exclude-standard |
  (cd "$source_dir" && tar --null --ignore-failed-read -T - -cf -) | tar -xf - -C "$src"
git_in() { git -C "$src" -c user.name=test -c user.email=test@example.invalid -c commit.gpgsign=false "$@"; }
git_in init -q
git_in add -A
git_in commit -qm "the source under test"

# configure DIR [-DVAR=value]...
configure() {
  local dir=$1
  shift
  cmake -S "$src" -B "$dir" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$src/cmake/toolchain-i686-w64-mingw32.cmake" \
    -DFORMC_EXECUTABLE="$formc" -DPECHECK_EXECUTABLE="$pecheck" "$@" >"$work/configure.log" 2>&1 ||
    { cat "$work/configure.log"; exit 1; }
}
# build DIR: the launcher, then its SourceCommit into $commit and the
# extracted files into DIR/extracted.
build() {
  cmake --build "$1" --target launcher -j2 >"$work/build.log" 2>&1 || { tail -n 30 "$work/build.log"; exit 1; }
  rm -rf "$1/extracted"
  mkdir "$1/extracted"
  "$pecheck" --extract "$1/extracted" "$1/src/launcher/$name.exe" >/dev/null
  commit=$(sed -n 's/^SourceCommit=//p' "$1/extracted/version-info.txt")
  cmp -s "$1/extracted/version-info.txt" "$1/version-info.txt" ||
    fail "the build's version-info.txt is not what its program holds: $(diff "$1/version-info.txt" "$1/extracted/version-info.txt")"
  record=$1/src/launcher/build-record.txt
  build_record=$(sed -n 's/^BuildRecord=//p' "$1/extracted/version-info.txt")
  local digest
  digest=$(sha256sum "$record" | cut -c1-32)
  [[ $build_record == "$digest" ]] ||
    fail "$1: the program's BuildRecord is \"$build_record\", its build-record.txt's digest $digest"
  if grep -F -e "$work" -e "$source_dir" "$record"; then fail "$1: the build record holds a path"; fi
}
# expect WHAT VALUE: the last build's SourceCommit.
expect() {
  if [[ $commit == "$2" ]]; then echo "$1: SourceCommit=$commit"; else fail "$1: SourceCommit=$commit, expected $2"; fi
}

name=Acme_Setup-2.1
python3 -c 'import sys; b = bytearray(open(sys.argv[1], "rb").read()); b[5000] ^= 0xFF; open(sys.argv[2], "wb").write(b)' \
  "$src/assets/banner.bmp" "$work/acme-banner.bmp"
first=$src/build/first  # inside the tree, where .gitignore keeps it out of git status
configure "$first" -DLAUNCHER_OUTPUT_NAME="$name" -DLAUNCHER_BANNER="$work/acme-banner.bmp" \
  -DLAUNCHER_FILE_VERSION=2.1.0.7 -DLAUNCHER_PRODUCT_VERSION=2.1.0.0 -DLAUNCHER_COMPANY_NAME='Acme "Devices"' \
  -DLAUNCHER_COPYRIGHT=$'\u00a9 2026 Acme' -DLAUNCHER_PRODUCT_NAME='Acme Driver' -DLAUNCHER_FILE_DESCRIPTION='Acme Setup'
build "$first"
expect "committed tree" "$(git_in rev-parse HEAD)"

program=$first/src/launcher/$name.exe
stamps() { stat -c %Y "$program" "$first/src/launcher/source_commit.h" "$src/.git/index"; }
before=$(stamps)
sleep 1.1  # so that a file written again has another time
touch "$src/README.md"
build "$first"
expect "a file touched" "$(git_in rev-parse HEAD)"
[[ $(stamps) == "$before" ]] ||
  fail "a build with nothing changed wrote the program, the header or git's index: $before -> $(stamps)"

echo "one more line" >>"$src/README.md"
build "$first"
expect "a tracked file edited" "$(git_in rev-parse HEAD)+modified"

git_in commit -qam "one more line"
build "$first"
expect "the edit committed" "$(git_in rev-parse HEAD)"
cp "$program" "$work/committed.exe"

# --- what --extract gives builds the same program -----------------------------
value() { sed -n "s/^$1=//p" "$first/extracted/version-info.txt"; }
second=$src/build/second
configure "$second" -DLAUNCHER_BANNER="$first/extracted/banner.bmp" -DLAUNCHER_ICON="$first/extracted/icon.ico" \
  -DLAUNCHER_OUTPUT_NAME="$(value InternalName)" -DLAUNCHER_FILE_VERSION="$(value FileVersion)" \
  -DLAUNCHER_PRODUCT_VERSION="$(value ProductVersion)" -DLAUNCHER_COMPANY_NAME="$(value CompanyName)" \
  -DLAUNCHER_COPYRIGHT="$(value LegalCopyright)" -DLAUNCHER_PRODUCT_NAME="$(value ProductName)" \
  -DLAUNCHER_FILE_DESCRIPTION="$(value FileDescription)"
build "$second"
if cmp "$work/committed.exe" "$second/src/launcher/$name.exe"; then
  echo "rebuilt from what --extract gave: the same program"
else
  fail "the program rebuilt from what --extract gave differs from the first build"
fi
if cmp "$first/src/launcher/build-record.txt" "$second/src/launcher/build-record.txt"; then
  echo "two builds of the same inputs: the same build record"
else
  fail "two builds of the same inputs wrote different build records"
fi
grep -q '^Format: quorvane-launcher-build 1$' "$record" && grep -q '^Toolchain: cmake ' "$record" ||
  fail "the build record lacks its format or the cmake package: $(cat "$record")"
if grep -q '^Extra-Flags:' "$record"; then fail "a build without extra flags records some: $(cat "$record")"; fi
first_record=$build_record

# --- the build folder itself; flags CMake took from the environment ------------
# As a vendor types it in a clean clone: cmake --preset win32 -B out.
out=$src/out  # untracked and not ignored
(cd "$src" && env CXXFLAGS=-g cmake --preset win32 -B out -DLAUNCHER_OUTPUT_NAME="$name" \
  -DFORMC_EXECUTABLE="$formc" -DPECHECK_EXECUTABLE="$pecheck" >"$work/configure.log" 2>&1) ||
  { cat "$work/configure.log"; exit 1; }
build "$out"
expect "a build folder of its own, untracked, named out" "$(git_in rev-parse HEAD)"
flags=$(grep '^Extra-Flags:' "$record" || true)
[[ $flags == "Extra-Flags: CMAKE_CXX_FLAGS=-g" ]] ||
  fail "a build configured with CXXFLAGS=-g records \"$flags\", expected \"Extra-Flags: CMAKE_CXX_FLAGS=-g\""
diff <(grep -v '^Extra-Flags:' "$record") "$first/src/launcher/build-record.txt" ||
  fail "the same toolchain, recorded otherwise"
[[ $build_record != "$first_record" ]] || fail "another build record, the same BuildRecord $build_record"
build "$first"
expect "another build's folder" "$(git_in rev-parse HEAD)+modified"
rm -rf "$out"

# --- files git does not track ----------------------------------------------------
echo notes >"$src/notes.txt"
build "$first"
expect "an untracked file" "$(git_in rev-parse HEAD)+modified"
rm "$src/notes.txt"
echo ignored >"$src/build/notes.txt"
build "$first"
expect "an ignored file" "$(git_in rev-parse HEAD)"

mv "$src/.git" "$work/git-away"
build "$first"
expect "no git repository" unknown

finish_test
