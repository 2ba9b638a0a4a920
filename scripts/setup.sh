#!/usr/bin/env bash
# Installs what building and testing the launcher needs on a Debian machine
# (as root): the MinGW-w64 cross compilers, Wine, Xvfb and the test tools.
# Tried on Debian 12 and Debian 13. Where a package's name carries a version
# that differs between releases, the name is taken from what this machine's
# Debian has, not from a table of releases.
# Safe to run again: it installs only what is missing.
set -euo pipefail

packages=(
  cmake g++ make googletest libgtest-dev          # host build and unit tests
  git                                              # the commit a build records (a minimal Debian lacks it)
  g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64  # Windows builds
  wine64 fonts-wine fonts-liberation               # Wine, its bitmap fonts and the fallback face
  xvfb xauth x11-utils imagemagick                 # a private display, screenshots
  locales                                          # double-byte code pages (Japanese, Chinese)
  debootstrap                                      # the Debian 13 root of the runs under Wine 10
  # two monitors: an X server with the dummy video driver, xrandr, and cvt
  # for the modes (a package of its own, which the server only recommends)
  xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils xcvt
  clang                                            # the fuzz target (its run-time library: below)
  # releasing: Authenticode signing, the disc image; for their tests a
  # software token (SoftHSM2 through OpenSSL's pkcs11 engine, pkcs11-tool)
  # and the local time-stamp responder (python3) with its odd PKCS#12 file
  osslsigncode xorriso softhsm2 libengine-pkcs11-openssl opensc python3 python3-cryptography
  python3-asn1crypto                               # signatures read from their structures
  unicode-data                                     # Windows' letter case of file names (UnicodeData.txt)
  strace                                           # the signing tests record every program started and its environment
  unzip                                            # a user's unzipper, which the release's zip must suit (not in a minimal Debian)
)

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
export DEBIAN_FRONTEND=noninteractive
updated=
# install PACKAGE...: installs those of them that are missing.
install() {
  local missing=() p
  for p in "$@"; do installed "$p" || missing+=("$p"); done
  ((${#missing[@]})) || return 0
  echo "setup: installing ${missing[*]}"
  [[ -n $updated ]] || { apt-get update -q; updated=1; }
  apt-get install -y -q "${missing[@]}"
}

install "${packages[@]}"
# libFuzzer and the sanitizers' run-time library of the clang this Debian
# installs (clang depends on clang-N; the library is libclang-rt-N-dev).
clang_major=$(dpkg-query -W -f='${Depends}' clang | grep -o 'clang-[0-9][0-9]*' | head -n 1)
[[ -n $clang_major ]] || { echo "setup: cannot tell which clang-N the package clang installs" >&2; exit 1; }
install "libclang-rt-${clang_major#clang-}-dev"
echo "setup: all packages present"

# The shipped program is 32-bit: Wine's 32-bit loader under qemu user mode.
"$(dirname "$0")/setup-i386.sh"

# The end-to-end cases of double-byte ANSI code pages: Wine takes the code
# page from the locale (ja_JP 932, zh_CN 936), which must exist for Wine to
# name files in UTF-8.
for loc in ja_JP zh_CN; do
  if ! locale -a 2>/dev/null | grep -qi "^$loc\.utf-\?8$"; then
    echo "setup: generating the $loc.UTF-8 locale"
    localedef -i "$loc" -f UTF-8 "$loc.UTF-8"
  fi
done
