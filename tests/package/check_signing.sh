#!/usr/bin/env bash
# Makes a throwaway code-signing certificate, packs the program built in
# BINARY_DIR with ./scripts/package --sign and checks the packed program's
# signature with osslsigncode; then checks that a wrong password and a
# missing certificate each fail with one line and leave nothing in the
# output folder.
#   check_signing.sh SOURCE_DIR BINARY_DIR WORK_DIR
set -euo pipefail
source_dir="$1" binary_dir="$2" work="$3"
rm -rf "$work"
mkdir -p "$work"
cd "$work"

umask 077
openssl rand -hex 16 >password
openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out certificate.pem -days 2 \
  -subj "/CN=Brelmo_pf test signer" -addext extendedKeyUsage=codeSigning 2>/dev/null
openssl pkcs12 -export -inkey key.pem -in certificate.pem -out signer.pfx \
  -passout file:password

"$source_dir/scripts/package" --build "$binary_dir" --output signed --sign signer.pfx \
  --sign-password-file password >/dev/null
mkdir unpacked
(cd unpacked && unzip -q ../signed/*.zip)
osslsigncode verify -in unpacked/*/Brelmo_pf.exe -CAfile certificate.pem >verify.log 2>&1 || {
  cat verify.log
  echo "the packed program's signature does not verify"
  exit 1
}
grep -q "Signature verification: ok" verify.log
# The bill of materials speaks of the program as packed: signed.
sum="$(sha256sum unpacked/*/Brelmo_pf.exe | cut -d' ' -f1)"
grep -q "\"checksumValue\": \"$sum\"" unpacked/*/Brelmo_pf.spdx.json || {
  echo "the bill of materials does not hold the signed program's sum"
  exit 1
}

# Each refused run: status not 0, one line on standard error, no package.
refused() {
  local case="$1"
  shift
  if "$@" --output "refused-$case" >"$case.out" 2>"$case.err"; then
    echo "$case: packing succeeded"
    exit 1
  fi
  if [ "$(wc -l <"$case.err")" -ne 1 ] || ! grep -q "^package: " "$case.err"; then
    echo "$case: not one line of explanation:"
    cat "$case.err"
    exit 1
  fi
  if [ -n "$(ls -A "refused-$case" 2>/dev/null)" ]; then
    echo "$case: left a package behind: $(ls "refused-$case")"
    exit 1
  fi
  echo "$case: $(cat "$case.err")"
}
BRELMO_SIGN_PASSWORD="not-$(cat password)" \
  refused wrong_password "$source_dir/scripts/package" --build "$binary_dir" --sign signer.pfx
grep -q "cannot sign" wrong_password.err
BRELMO_SIGN_PASSWORD="$(cat password)" \
  refused missing_certificate "$source_dir/scripts/package" --build "$binary_dir" --sign absent.pfx
grep -q "absent.pfx" missing_certificate.err
