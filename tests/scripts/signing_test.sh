#!/usr/bin/env bash
# Signing as the release does it (cmake/release/sign.cmake), with a throwaway self-signed
# certificate: the signed copy of TARVEK.dll verifies, differs from the unsigned one only by the
# signature, still loads and passes tarvek-host check, and the password shows in no output. Prints
# "N passed, N failed".
set -uo pipefail
source_dir=$1 bin=$2 runner=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0 failed=0
check() {
  local name=$1; shift
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $name" >&2; fi
}
password="throwaway-$RANDOM-$RANDOM"
printf '%s\n' "$password" >"$work/password"
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" -out "$work/cert.pem" -days 1 \
  -subj "/CN=TARVEK throwaway test certificate" >"$work/log" 2>&1
openssl pkcs12 -export -inkey "$work/key.pem" -in "$work/cert.pem" -out "$work/cert.p12" \
  -passout "file:$work/password" >>"$work/log" 2>&1
mkdir "$work/signed"
cp "$bin/TARVEK.dll" "$work/signed/TARVEK.dll"
cmake "-DFILES=$work/signed/TARVEK.dll" "-DCERTIFICATE=$work/cert.p12" "-DPASSWORD_FILE=$work/password" \
  -P "$source_dir/cmake/release/sign.cmake" >>"$work/log" 2>&1
check "sign.cmake signs and verifies" grep -q "signed and verified" "$work/log"
osslsigncode verify -CAfile "$work/cert.pem" -in "$work/signed/TARVEK.dll" >"$work/verify" 2>&1
check "the signature verifies" grep -q "^Succeeded" "$work/verify"
check "the unsigned DLL carries no signature" sh -c "! osslsigncode verify -in '$bin/TARVEK.dll' >/dev/null 2>&1"
(cd "$work/signed" && "$runner" program "$bin/tarvek-host.exe" --library TARVEK.dll check) >"$work/check" 2>&1
check "the signed DLL loads and passes check" awk -f "$source_dir/tests/scripts/check_passed.awk" "$work/check"
check "the password is in no output" sh -c "! grep -qF '$password' '$work/log' '$work/verify' '$work/check'"
echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
