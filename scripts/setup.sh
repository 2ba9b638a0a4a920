#!/usr/bin/env bash
# Installs what building and testing the launcher needs on a Debian 12 machine
# (as root): the MinGW-w64 cross compilers, Wine, Xvfb and the test tools.
# Safe to run again: it installs only what is missing.
set -euo pipefail

packages=(
  cmake g++ make googletest libgtest-dev          # host build and unit tests
  g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64  # Windows builds
  wine64 fonts-wine fonts-liberation               # Wine, its bitmap fonts and the fallback face
  xvfb xauth x11-utils imagemagick                 # a private display, screenshots
  locales                                          # double-byte code pages (Japanese, Chinese)
  # two monitors: an X server with the dummy video driver, xrandr (cvt comes with the server)
  xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils
  clang libclang-rt-14-dev                         # the fuzz target: libFuzzer and the sanitizers
  # releasing: Authenticode signing, the disc image; for their tests a
  # software token (SoftHSM2 through OpenSSL's pkcs11 engine, pkcs11-tool)
  # and the local time-stamp responder (python3) with its odd PKCS#12 file
  osslsigncode xorriso softhsm2 libengine-pkcs11-openssl opensc python3 python3-cryptography
  python3-asn1crypto                               # signatures read from their structures
  unicode-data                                     # Windows' letter case of file names (UnicodeData.txt)
  strace                                           # the signing tests record every program started and its environment
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q "${missing[@]}"
else
  echo "setup: all packages present"
fi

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
