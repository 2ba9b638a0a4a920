#!/usr/bin/env bash
# The release tests' vendor: a repository of this source as it is now, a
# clean clone of it, and the shipped program built in that clone the way a
# vendor builds it, with values other than the defaults (a bracket at the
# end, quotes, non-ASCII) and a banner of its own. release.sh takes only a program built from a commit with no
# uncommitted changes, and this source may have some while it is worked on;
# the snapshot is committed, so its build is such a program.
#   snapshot_build.sh SOURCE DIR
# DIR then holds
#   origin/            a repository whose one commit is SOURCE's tracked and
#                      untracked files (not those git ignores)
#   vendor/            a clone of it, built: vendor/build/win32/src/launcher/AcmeSetup.exe
#   banner.bmp         the vendor's banner
#   modified.exe       the same program built while vendor/ had an
#                      uncommitted file (it records "+modified")
#   ready              written last, when all of it is there
set -euo pipefail
source_dir=$(cd "$1" && pwd)
dir=$2
rm -rf "$dir"
mkdir -p "$dir/origin"

# The snapshot: what git would commit now, without the build folders.
if git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  (cd "$source_dir" && git ls-files -z --cached --others --exclude-standard |
     while IFS= read -r -d '' file; do [[ -e $file ]] && printf '%s\0' "$file"; done |
     tar --null -T - -cf -) | tar -xf - -C "$dir/origin"
else
  (cd "$source_dir" && tar --exclude=./build -cf - .) | tar -xf - -C "$dir/origin"
fi
export GIT_AUTHOR_NAME="Release Test" GIT_AUTHOR_EMAIL=release-test@example.invalid
export GIT_COMMITTER_NAME=$GIT_AUTHOR_NAME GIT_COMMITTER_EMAIL=$GIT_AUTHOR_EMAIL
git -C "$dir/origin" init --quiet
git -C "$dir/origin" add -A
git -C "$dir/origin" commit --quiet -m "snapshot for the release tests"
git clone --quiet "$dir/origin" "$dir/vendor"

# The vendor's banner: 720 x 190, 24 bits, a diagonal gradient.
/usr/bin/python3 - "$dir/banner.bmp" <<'EOF'
import struct, sys
w, h = 720, 190
pixels = bytearray()
for y in range(h):
    for x in range(w):
        pixels += bytes(((x * 255) // w, (y * 255) // h, ((x + y) * 7) % 256))
header = b"BM" + struct.pack("<IHHI", 54 + len(pixels), 0, 0, 54)
info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(pixels), 2834, 2834, 0, 0)
open(sys.argv[1], "wb").write(header + info + pixels)
EOF

cd "$dir/vendor"
cmake --preset win32 -DLAUNCHER_BANNER="$dir/banner.bmp" -DLAUNCHER_OUTPUT_NAME=AcmeSetup \
  -DLAUNCHER_FILE_VERSION=2.1.0.7 -DLAUNCHER_PRODUCT_VERSION=2.1.0.0 -DLAUNCHER_COMPANY_NAME="Acme [EU]" \
  -DLAUNCHER_PRODUCT_NAME="Acme Gerätetreiber für Windows" -DLAUNCHER_FILE_DESCRIPTION="Acme Driver Setup" \
  -DLAUNCHER_COPYRIGHT="Copyright (C) 2026 Acme Devices; \"all\" rights" >"$dir/configure.log" 2>&1 ||
  { tail -n 20 "$dir/configure.log"; exit 1; }
build() { cmake --build --preset win32 --target launcher -j2 >>"$dir/build.log" 2>&1 || { tail -n 30 "$dir/build.log"; exit 1; }; }
# First with a file that is not committed, then without it.
printf 'not committed\n' >local-notes.txt
build
cp build/win32/src/launcher/AcmeSetup.exe "$dir/modified.exe"
rm local-notes.txt
build
[[ -z $(git status --porcelain) ]] || { echo "snapshot_build: the vendor's clone is not clean: $(git status --porcelain)"; exit 1; }
touch "$dir/ready"
echo "snapshot_build: built $dir/vendor/build/win32/src/launcher/AcmeSetup.exe from commit $(git rev-parse HEAD)"
