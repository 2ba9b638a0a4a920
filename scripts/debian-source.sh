# Sourced by the set-up scripts: the machine's own Debian source, whose URI
# and keyring serve its other suites (backports, the next release) too.
#
#   debian_source   sets debian_uri and debian_keyring from the source of
#                   this machine's release (/etc/os-release's
#                   VERSION_CODENAME); fails, saying what it looked for,
#                   when there is none
debian_source() {
  local codename src found
  codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
  debian_uri= debian_keyring=
  src=$(grep -l -E "^Suites:.*\b$codename\b" /etc/apt/sources.list.d/*.sources 2>/dev/null | head -n 1 || true)
  if [[ -n $src ]]; then
    found=$(awk -v c="$codename" '
      /^Types:/ {t=""; u=""; s=""; k=""}
      /^URIs:/ {u=$2} /^Suites:/ {s=$0} /^Signed-By:/ {k=$2}
      /^$/ {if (s ~ " "c"( |$)" && u!="") {print u" "k; exit}}
      END {if (s ~ " "c"( |$)" && u!="") print u" "k}' "$src" | head -n 1)
    debian_uri=${found%% *}
    debian_keyring=${found#* }
  else
    found=$(grep -E "^deb .* $codename main" /etc/apt/sources.list 2>/dev/null | head -n 1 || true)
    debian_uri=$(echo "$found" | awk '{print $2}')
  fi
  if [[ -z $debian_uri ]]; then
    echo "$(basename "$0"): found no Debian source for $codename. Expected either a file" \
      "/etc/apt/sources.list.d/*.sources with a stanza \"Suites: $codename ...\" and its \"URIs:\", or a" \
      "line \"deb URI $codename main\" in /etc/apt/sources.list." >&2
    return 1
  fi
  [[ -n $debian_keyring && $debian_keyring != "$debian_uri" ]] ||
    debian_keyring=/usr/share/keyrings/debian-archive-keyring.gpg
}
