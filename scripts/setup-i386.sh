#!/usr/bin/env bash
# Lets this x86_64 machine run the shipped 32-bit program under Wine. 32-bit
# code cannot run natively here, so Wine's 32-bit loader runs under qemu user
# mode emulation:
#   - the i386 architecture with Wine's 32-bit loader and its preloader
#     (without the preloader each 32-bit process takes about a minute to start);
#   - qemu-user 8 or newer from Debian's backports suite (bookworm's own 7.2
#     leaves a 32-bit Wine process too little address space), that suite being
#     added with the URIs and keyring of the machine's own Debian source;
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
if [[ ! -f $backports ]]; then
  # The machine's own Debian source: its URIs and keyring serve backports too.
  src=$(grep -l -E "^Suites:.*\b$codename\b" /etc/apt/sources.list.d/*.sources 2>/dev/null | head -n 1 || true)
  if [[ -n $src ]]; then
    uris=$(awk -v c="$codename" '
      /^Types:/ {t=""; u=""; s=""; k=""}
      /^URIs:/ {u=$2} /^Suites:/ {s=$0} /^Signed-By:/ {k=$2}
      /^$/ {if (s ~ " "c"( |$)" && u!="") {print u" "k; exit}}
      END {if (s ~ " "c"( |$)" && u!="") print u" "k}' "$src" | head -n 1)
    uri=${uris%% *}
    key=${uris#* }
  else
    line=$(grep -E "^deb .* $codename main" /etc/apt/sources.list 2>/dev/null | head -n 1 || true)
    uri=$(echo "$line" | awk '{print $2}')
    key=
  fi
  if [[ -z ${uri:-} ]]; then
    say "error: found no Debian source for $codename to take $codename-backports from. Expected either a" \
      "file /etc/apt/sources.list.d/*.sources with a stanza \"Suites: $codename ...\" and its \"URIs:\", or a" \
      "line \"deb URI $codename main\" in /etc/apt/sources.list." >&2
    exit 1
  fi
  [[ -n ${key:-} && $key != "$uri" ]] || key=/usr/share/keyrings/debian-archive-keyring.gpg
  say "adding $codename-backports from $uri"
  printf 'Types: deb\nURIs: %s\nSuites: %s-backports\nComponents: main\nSigned-By: %s\n' \
    "$uri" "$codename" "$key" >"$backports"
  need_update=1
fi

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
if [[ -n ${need_update:-} ]] || ! installed wine32:i386 || ! installed wine32-preloader:i386 ||
   ! installed qemu-user; then
  apt-get update -q
fi
if ! installed wine32:i386 || ! installed wine32-preloader:i386; then
  say "installing Wine's 32-bit loader"
  apt-get install -y -q --no-install-recommends wine32:i386 wine32-preloader:i386
fi
qemu_version=$(dpkg-query -W -f='${Version}' qemu-user 2>/dev/null || echo 0)
if dpkg --compare-versions "$qemu_version" lt 1:8; then
  say "installing qemu-user from $codename-backports"
  apt-get install -y -q --no-install-recommends -t "$codename-backports" qemu-user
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
