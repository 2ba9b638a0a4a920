#!/usr/bin/env bash
# The signature reader on real signatures nobody here made: Debian's
# shim-signed package carries PE files signed by Microsoft, time-stamped by
# Microsoft's server. The package is downloaded and unpacked into the test's
# folder, never installed. Skipped (status 77) only when it cannot be
# downloaded, with apt-get's words.
#   real_signature_test.sh
set -euo pipefail
source "$(dirname "$0")/../test_lib.sh"
begin_test real_signature_test
if ! (cd "$work" && apt-get download shim-signed) >"$work/download.log" 2>&1; then
  echo "real_signature_test: skipped: apt-get download shim-signed failed, so there is no Microsoft-signed file to read: $(tail -n 3 "$work/download.log" | tr '\n' ' ')"
  exit 77
fi
dpkg-deb -x "$work"/shim-signed_*.deb "$work/shim"
/usr/bin/python3 -I "$here/real_signature_test.py" "$scripts" "$work/shim" || failures=$((failures + 1))
finish_test
