#!/usr/bin/env bash
# Installs what building and testing the launcher needs on a Debian 12 machine
# (as root): the MinGW-w64 cross compilers, Wine, Xvfb and the test tools.
# Safe to run again: it installs only what is missing.
set -euo pipefail

packages=(
  cmake g++ make googletest libgtest-dev          # host build and unit tests
  g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64  # Windows builds
  wine64 xvfb xauth x11-utils imagemagick          # running the program under Wine
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
else
  echo "setup: all packages present"
fi
