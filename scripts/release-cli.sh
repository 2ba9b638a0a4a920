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
