# Sourced by the release commands (sign.sh, release.sh, check-release.sh):
# their name in messages, the usage text taken from the command's own header
# comment, and the one way they fail.
me=$(basename "$0")

# usage: the header comment, from its second line to the first empty one;
# exit status 2, as for every usage error.
usage() {
  sed -n '2,/^$/s/^# \{0,1\}//p' "$0" | sed '/^set -euo/d' >&2
  exit 2
}

# die MESSAGE: "NAME: error: MESSAGE" and exit status 1.
die() {
  echo "$me: error: $*" >&2
  exit 1
}

# --- what the release commands share --------------------------------------------

# The folder of these scripts, for certs.py.
release_scripts=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# certs ARGS...: the certificate reader (certs.py), under Debian's own Python,
# which has the cryptography package (scripts/setup.sh).
certs() {
  /usr/bin/python3 -I "$release_scripts/releasing/certs.py" "$@"
}

# write_roots OUT WORK [CA_FILE]...: the system's roots and every certificate
# of the CA_FILEs (given with --ca) into OUT; a CA_FILE without a certificate
# is refused. WORK is a private folder.
write_roots() {
  local out=$1 work=$2
  shift 2
  cp /etc/ssl/certs/ca-certificates.crt "$out"
  if (($#)); then
    certs roots "$work/ca.pem" "$@" 2>"$work/err" || die "--ca: $(cat "$work/err")"
    cat "$work/ca.pem" >>"$out"
  fi
}

# verify_signed FILE ROOTS LOG: FILE's signature, and its time stamp when it
# has one, verify against ROOTS (osslsigncode's report in LOG). Status 0 when
# they do; otherwise prints why: the certificate whose issuer is not among
# ROOTS (certs.py), or else osslsigncode's first failure.
verify_signed() {
  local file=$1 roots=$2 log=$3 status=0 reason
  osslsigncode verify -CAfile "$roots" -TSA-CAfile "$roots" -in "$file" >"$log" 2>&1 || status=$?
  if ((status == 0)) && grep -q '^Signature verification: ok' "$log" &&
     { ! grep -q '^Timestamp Server Signature verification' "$log" ||
       grep -q '^Timestamp Server Signature verification: ok' "$log"; }; then
    return 0
  fi
  reason=$(certs untrusted "$file" "$roots" 2>&1 | head -n 1 || true)
  echo "${reason:-$(grep -m1 -i 'failed\|error\|mismatch' "$log" || true)}"
  return 1
}

# write_sums FOLDER: FOLDER/SHA256SUMS, listing every other file of FOLDER
# by name, in byte order.
write_sums() {
  (cd "$1" && find . -maxdepth 1 -type f ! -name SHA256SUMS -printf '%P\n' | LC_ALL=C sort |
    xargs -d '\n' sha256sum -- >SHA256SUMS)
}

# find_pecheck ROOT WORK: prints the path of a pecheck (the program file's
# reader, tools/pecheck) for the build machine: the one of ROOT's win32 or
# host build when there is one, else one built from ROOT into WORK.
find_pecheck() {
  local root=$1 work=$2 candidate
  for candidate in "$root/build/win32/formc-host/pecheck/pecheck" "$root/build/host/tools/pecheck/pecheck"; do
    if [[ -x $candidate ]]; then
      echo "$candidate"
      return 0
    fi
  done
  cmake -S "$root/tools/host" -B "$work/host-tools" -DCMAKE_BUILD_TYPE=Release >"$work/host-tools.log" 2>&1 &&
    cmake --build "$work/host-tools" --target pecheck -j2 >>"$work/host-tools.log" 2>&1 ||
    die "cannot build pecheck from $root/tools/host: $(tail -n 5 "$work/host-tools.log")"
  echo "$work/host-tools/pecheck/pecheck"
}

# toolchain_versions: "PACKAGE VERSION" a line, sorted, for every Debian
# package whose files make the program file's bytes or the disc's: the
# cross compiler, its runtime and headers, the linker and resource compiler,
# the build machine's compiler (formc writes the layout resource), CMake,
# xorriso with its libraries, and osslsigncode (which attaches a signature).
toolchain_versions() {
  local gxx=i686-w64-mingw32-g++ file real packages=() package
  local files=(
    "$(command -v "$gxx")" "$("$gxx" -print-prog-name=cc1plus)" "$("$gxx" -print-prog-name=lto1)"
    "$("$gxx" -print-file-name=libstdc++.a)" "$("$gxx" -print-file-name=crt2.o)"
    /usr/share/mingw-w64/include/windows.h
    "$(command -v i686-w64-mingw32-ld)" "$(command -v i686-w64-mingw32-windres)"
    "$(command -v g++)" "$(g++ -print-prog-name=cc1plus)" "$(g++ -print-file-name=libstdc++.so)"
    "$(command -v cmake)" "$(command -v xorriso)" "$(command -v osslsigncode)")
  if command -v xorriso >/dev/null; then
    mapfile -t -O "${#files[@]}" files < <(ldd "$(command -v xorriso)" | grep -o '/[^ ]*lib\(iso\|burn\)[^ ]*')
  fi
  for file in "${files[@]}"; do
    [[ -n $file && -e $file ]] || continue
    real=$(realpath -- "$file")
    # Debian 12 merged /lib into /usr/lib; dpkg knows a file by either name.
    package=$(dpkg -S "$real" 2>/dev/null || dpkg -S "${real#/usr}" 2>/dev/null || true)
    package=${package%%: *}
    [[ -z $package ]] || packages+=("${package%%:*}")
  done
  ((${#packages[@]})) || return 0
  dpkg-query -W -f='${Package} ${Version}\n' "${packages[@]}" | LC_ALL=C sort -u
}

# make_disc SETUP PROGRAM AUTORUN VOLUME EPOCH OUT LOG: the disc image OUT,
# ISO 9660 with Joliet names (letter case and long names kept for Windows;
# no Rock Ridge, which Windows ignores): SETUP's content with PROGRAM and
# AUTORUN at its root. Every date in it is EPOCH (seconds since 1970), so the
# same inputs always give the same bytes; the order of the files is the
# order of their names.
make_disc() {
  local setup=$1 program=$2 autorun=$3 volume=$4 epoch=$5 out=$6 log=$7
  SOURCE_DATE_EPOCH=$epoch xorriso -no_rc -report_about SORRY -outdev "$out" -volid "$volume" \
    -joliet on -rockridge off -volume_date all_file_dates "=$epoch" -iso_nowtime "=$epoch" \
    -map "$setup" / -map "$program" "/$(basename -- "$program")" -map "$autorun" /autorun.inf >"$log" 2>&1
}
