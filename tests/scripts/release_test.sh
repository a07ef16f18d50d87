#!/usr/bin/env bash
# ./tarvek release as a person makes a release, from another folder: the ZIP, the MSI and the
# MSI's own sum in build/release with SHA256SUMS over the two, which verify, said where; signing words it refuses in
# one line before any build. Prints "N passed, N failed".
set -uo pipefail
tarvek=$1
# shellcheck source=tests/scripts/script_checks.sh
source "$(dirname "${BASH_SOURCE[0]}")/script_checks.sh"
release=$(dirname "$tarvek")/build/release

"$tarvek" release >out 2>err
status=$?
check "release: exit status 0" test $status -eq 0
check "release: says where" grep -qx "tarvek: the release is in $(dirname "$tarvek")/build/release:" err
ls "$release" >files 2>&1
check "release: the ZIP, the MSI and their sums" sh -c "grep -c . files | grep -qx 4 &&
  grep -q -- '-win32.zip\$' files && grep -q -- '-win32.msi\$' files &&
  grep -q -- '-win32.msi.sha256\$' files && grep -qx SHA256SUMS files"
check "release: names the files it made" sh -c "sort out | cmp -s - files"
check "release: SHA256SUMS verifies both" sh -c "cd '$release' && sha256sum -c --quiet SHA256SUMS &&
  test \$(wc -l <SHA256SUMS) -eq 2"
check "release: the MSI's own sum verifies it" sh -c "cd '$release' && sha256sum -c --quiet *.msi.sha256"
check "release: unsigned without a certificate" sh -c "! osslsigncode verify -in '$release'/*.msi >/dev/null 2>&1"
check "release: nothing left in the caller's folder" test ! -e SHA256SUMS

# Signing words that cannot sign: one line, exit status 2, before anything is built.
printf 'not a certificate\n' >cert.p12
for words in "--certificate cert.p12" "--password-file pw.txt" \
             "--certificate missing.p12 --password-file cert.p12" "--certificate" "--sign"; do
  # shellcheck disable=SC2086
  "$tarvek" release $words >out 2>err
  status=$?
  check "release $words: exit status 2" test $status -eq 2
  check "release $words: one line" one_line err
done
echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
