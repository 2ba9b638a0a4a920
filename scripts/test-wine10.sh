#!/usr/bin/env bash
# The second platform: the end-to-end and class-layer suites of the builds
# made on this machine, run again under Debian 13's Wine 10 in a Debian 13
# root kept in build/debian13 (as root, on an x86_64 Debian host).
#   scripts/test-wine10.sh [CTEST_REGEX]
#   scripts/test-wine10.sh --make-root      (only makes the root)
# (default: every end-to-end and class-layer run of the win64 preset, which
# covers both builds where the root can run the 32-bit one).
#
# The root is made with `debootstrap --variant=minbase trixie` from the
# machine's own Debian source (its URI and keyring), and made again only when
# its package list below changes. The work tree is bind-mounted into it at
# its own path, so the build trees' absolute paths hold there, and the
# project's own scripts run inside it; the Wine prefixes of the runs inside
# are the root's own (a folder of the root mounted over the build tree's
# prefix folder). Every mount is undone by an exit action, and nothing under
# the root is removed while anything is mounted there.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
source scripts/exit-actions.sh
source scripts/debian-source.sh
say() { echo "test-wine10: $*"; }
only_root=
[[ ${1:-} != --make-root ]] || { only_root=1; shift; }
regex=${1:-'^(e2e\.|ui$|ui\.)'}

suite=trixie
root=$repo/build/debian13
# What the project's scripts need there to run the suites: Wine and its
# fonts, a private display and its tools, the monitors' X server, the
# double-byte locales, ctest.
packages=(
  wine wine64 fonts-wine fonts-liberation
  xvfb xauth x11-utils imagemagick procps
  xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils xcvt
  locales cmake
)
# Wine's 32-bit loader for the shipped i686 file, under this machine's
# qemu-i386 (binfmt_misc with flag F serves every root).
packages_i386=(wine32:i386)
stamp_name=.launcher-root
stamp="suite $suite
packages ${packages[*]}
i386 ${packages_i386[*]} (and its preloader where the suite has one)
locales ja_JP.UTF-8 zh_CN.UTF-8"

# unmount_under DIR: unmounts everything mounted at or under DIR, deepest
# first, a busy mount lazily, again while /proc/mounts still lists one (a
# path may hold mounts stacked on one another); fails when something stays
# mounted.
mounts_under() { awk -v d="$1" '$2 == d || index($2, d "/") == 1 {print $2}' /proc/mounts | sort -r; }
unmount_under() {
  local dir=$1 target round
  for round in 1 2 3 4 5; do
    [[ -n $(mounts_under "$dir") ]] || return 0
    while read -r target; do
      umount "$target" 2>/dev/null || umount -l "$target" 2>/dev/null || true
    done < <(mounts_under "$dir")
  done
  [[ -z $(mounts_under "$dir") ]] && return 0
  echo "test-wine10: something is still mounted under $dir" >&2
  return 1
}

# remove_root DIR: removes a root, never crossing into a mounted file system.
remove_root() {
  local dir=$1
  [[ -e $dir ]] || return 0
  unmount_under "$dir" || return 1
  rm -rf --one-file-system -- "$dir"
}

# bind SOURCE DIR_IN_ROOT: SOURCE mounted at DIR_IN_ROOT, with the exit action
# that unmounts it (added before the mount, so a mount that half happened is
# undone as well).
bind() {
  local source=$1 target=$2
  mkdir -p "$target"
  on_exit unmount_under "$target"
  mount --bind "$source" "$target"
  mount --make-private "$target"
}

# mount_system ROOT: /proc, /sys, /dev, /dev/pts and /dev/shm inside ROOT.
mount_system() {
  local r=$1 d
  for d in /proc /sys /dev /dev/pts /dev/shm; do
    bind "$d" "$r$d"
  done
}

in_root() { chroot "$1" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root "${@:2}"; }

make_root() {
  local new=$root.new
  debian_source
  say "making a Debian 13 root ($suite) in $root from $debian_uri"
  remove_root "$new"
  on_exit remove_root "$new"
  nice debootstrap --variant=minbase --keyring="$debian_keyring" "$suite" "$new" "$debian_uri"
  mount_system "$new"
  in_root "$new" dpkg --add-architecture i386
  in_root "$new" apt-get update -q
  local i386=("${packages_i386[@]}")
  in_root "$new" env DEBIAN_FRONTEND=noninteractive nice apt-get install -y -q --no-install-recommends "${packages[@]}"
  # The preloader, where this Wine has one as a package of its own.
  if in_root "$new" apt-cache show wine32-preloader:i386 >/dev/null 2>&1; then
    i386+=(wine32-preloader:i386)
  fi
  in_root "$new" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${i386[@]}"
  in_root "$new" localedef -i ja_JP -f UTF-8 ja_JP.UTF-8
  in_root "$new" localedef -i zh_CN -f UTF-8 zh_CN.UTF-8
  in_root "$new" apt-get clean
  unmount_under "$new"
  printf '%s\n' "$stamp" >"$new/$stamp_name"
  remove_root "$root"
  mv "$new" "$root"
}

# One run at a time on this root: a second run's exit actions would unmount
# what the first one is running in.
mkdir -p "$(dirname "$root")"
exec {lock}>"$root.lock"
if ! flock -n "$lock"; then
  say "waiting for the other run on $root to end"
  flock "$lock"
fi

if [[ -f $root/$stamp_name ]] && [[ $(cat "$root/$stamp_name") == "$stamp" ]]; then
  say "reusing the Debian 13 root in $root"
else
  make_root
fi
[[ -z $only_root ]] || exit 0

[[ -f build/win64/CTestTestfile.cmake ]] || { echo "test-wine10: build the win64 preset first" >&2; exit 1; }
mount_system "$root"
bind "$repo" "$root$repo"
mkdir -p "$root/var/lib/launcher/e2e-prefixes" build/win64/e2e-prefixes
bind "$root/var/lib/launcher/e2e-prefixes" "$root$repo/build/win64/e2e-prefixes"

say "$(in_root "$root" /usr/lib/wine/wine64 --version) in $(. "$root/etc/os-release" && echo "$PRETTY_NAME")"
start=$(date +%s)
status=0
# A UTF-8 locale: Wine names files in the locale's character set, and under
# plain C it cannot name one outside ASCII (the runs of a double-byte code
# page set their own). WINEDEBUG, when set, is passed on for Wine's traces.
in_root "$root" env LANG=C.UTF-8 ${WINEDEBUG:+WINEDEBUG="$WINEDEBUG"} \
  bash -c 'cd "$1" && ctest --preset win64 -R "$2" -j"$(nproc)"' - "$repo" "$regex" || status=$?
say "the suites under Wine 10 took $(($(date +%s) - start)) s"
exit "$status"
