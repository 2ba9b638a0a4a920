"""The release commands of the launcher (sign.sh, release.sh, check-release.sh
are their entry points): one package, so each rule lives in one place."""
