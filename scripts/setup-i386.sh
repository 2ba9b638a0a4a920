#!/usr/bin/env bash
# Lets this x86_64 machine run the shipped 32-bit program under Wine. 32-bit
# code cannot run natively here, so Wine's 32-bit loader runs under qemu user
# mode emulation:
#   - the i386 architecture with Wine's 32-bit loader and its preloader
#     (without the preloader each 32-bit process takes about a minute to start);
#   - qemu-user 8 or newer: the release's own where it is new enough, else
#     from its backports suite (bookworm's own 7.2 leaves a 32-bit Wine
#     process too little address space), that suite being added with the
#     URIs and keyring of the machine's own Debian source;
#   - qemu-i386 registered with binfmt_misc for i386 ELF files, flag F.
# Safe to run again; it says what it does. Wine prefixes must be made after it.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
say() { echo "setup-i386: $*"; }

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  say "adding the i386 architecture"
  dpkg --add-architecture i386
  need_update=1
fi

codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
backports=/etc/apt/sources.list.d/launcher-backports.sources
source "$(dirname "$0")/debian-source.sh"
# add_backports: this release's backports suite, from the machine's own
# Debian source (its URI and keyring).
add_backports() {
  [[ -f $backports ]] && return 0
  debian_source
  say "adding $codename-backports from $debian_uri"
  printf 'Types: deb\nURIs: %s\nSuites: %s-backports\nComponents: main\nSigned-By: %s\n' \
    "$debian_uri" "$codename" "$debian_keyring" >"$backports"
  apt-get update -q
}

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
loader=(wine32:i386)
if [[ -n ${need_update:-} ]] || ! installed wine32:i386 || ! installed qemu-user; then
  apt-get update -q
fi
# The preloader, where this Debian's Wine has it as a package of its own.
if apt-cache show wine32-preloader:i386 >/dev/null 2>&1; then loader+=(wine32-preloader:i386); fi
for p in "${loader[@]}"; do
  if ! installed "$p"; then
    say "installing Wine's 32-bit loader"
    apt-get install -y -q --no-install-recommends "${loader[@]}"
    break
  fi
done
# qemu-user 8 or newer: this release's own where it has one, else its
# backports suite's.
qemu_version=$(dpkg-query -W -f='${Version}' qemu-user 2>/dev/null || echo 0)
if dpkg --compare-versions "$qemu_version" lt 1:8; then
  candidate=$(apt-cache policy qemu-user | sed -n 's/^ *Candidate: //p')
  if dpkg --compare-versions "${candidate:-0}" ge 1:8; then
    say "installing qemu-user"
    apt-get install -y -q --no-install-recommends qemu-user
  else
    add_backports
    say "installing qemu-user from $codename-backports"
    apt-get install -y -q --no-install-recommends -t "$codename-backports" qemu-user
  fi
fi

if [[ ! -e /proc/sys/fs/binfmt_misc/register ]]; then
  say "mounting binfmt_misc"
  mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
fi
if [[ ! -e /proc/sys/fs/binfmt_misc/qemu-i386 ]]; then
  qemu=$(command -v qemu-i386-static || command -v qemu-i386)
  say "registering $qemu for i386 ELF files"
  magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
  mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
  echo ":qemu-i386:M::$magic:$mask:$qemu:F" >/proc/sys/fs/binfmt_misc/register
fi
say "ready"
