#!/usr/bin/env bash
# The Windows Installer package as an administrator deploys it, under Wine's msiexec in a prefix of
# its own: a silent install with the defaults (and check passing on the installed DLL), a removal
# that leaves nothing, an install of the library alone into a given folder, an upgrade from an
# older package built here, a repair after the DLL was deleted, and a refused downgrade. Every step
# writes a verbose log, shown when the step fails. Prints "N passed, N failed".
# Run as: tests/scripts/msi_test.sh SOURCE_DIR BUILD_DIR WINE WIXL MSIBUILD RUNNER
set -uo pipefail
source_dir=$1 build=$2 wine=$3 wixl=$4 msibuild=$5 runner=$6
work=$build/msi-test
rm -rf "$work"
mkdir -p "$work"
# Wine's environment as for every run of this build (wine-run.env), in a prefix of the test's own.
set -a
# shellcheck source=/dev/null
. "$build/wine-run.env"
set +a
export WINEPREFIX=$work/prefix
unset TMPDIR  # the Wine of Debian 13 does not start with it set
# At the end the prefix's wineserver is stopped and its folder in /tmp removed, as for every prefix.
trap '"$runner" --prefix "$WINEPREFIX" stop' EXIT
passed=0 failed=0
check() {  # check NAME CONDITION...
  local name=$1; shift
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $name" >&2; fi
}

package=$(sed -n 's/^set(CPACK_PACKAGE_FILE_NAME "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
new=$build/package/$package.msi
staged=$build/package/_CPack_Packages/win32/ZIP/$package
(cd "$build" && cpack -G ZIP >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; exit 1; }
[ -f "$new" ] || { echo "cpack made no $new"; cat "$work/cpack.log"; exit 1; }
# The older package is signed with a throwaway certificate, as a release with a certificate is.
password="throwaway-$RANDOM-$RANDOM"
printf '%s\n' "$password" >"$work/password"
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" -out "$work/cert.pem" -days 1 \
  -subj "/CN=TARVEK throwaway test certificate" >"$work/cert.log" 2>&1 &&
  openssl pkcs12 -export -inkey "$work/key.pem" -in "$work/cert.pem" -out "$work/cert.p12" \
    -passout "file:$work/password" >>"$work/cert.log" 2>&1 || { cat "$work/cert.log"; exit 1; }
old=$work/TARVEK-0.9.0-win32.msi
cmake -DFILES="$staged" -DVERSION=0.9.0 -DOUTPUT="$old" -DSOURCE="$source_dir/cmake/release/TARVEK.wxs" \
  -DWIXL="$wixl" -DMSIBUILD="$msibuild" -DCERTIFICATE="$work/cert.p12" \
  -DPASSWORD_FILE="$work/password" -P "$source_dir/cmake/release/msi.cmake" >"$work/old.log" 2>&1 ||
  { cat "$work/old.log"; exit 1; }
osslsigncode verify -CAfile "$work/cert.pem" -in "$old" >"$work/verify.log" 2>&1
check "a signed package verifies" grep -q "^Succeeded" "$work/verify.log"
check "its sum beside it" sh -c "cd '$work' && sha256sum -c --quiet '$old.sha256'"
check "this package's sum beside it" sh -c "cd '$build/package' && sha256sum -c --quiet '$new.sha256'"
"$wine" wineboot -i </dev/null >"$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log"; exit 1; }

drive=$WINEPREFIX/drive_c
system=$drive/windows/system32
harness="$drive/Program Files/TARVEK/tarvek-host.exe"
# msiexec STEP EXPECTED ARGS...: a silent run with its log; the exit status as Wine passes it on,
# which keeps the low 8 bits of the Windows one (1603 arrives as 67).
msiexec() {
  local step=$1 expected=$2 status=0
  shift 2
  "$wine" msiexec "$@" /qn /l*v "Z:${work//\//\\}\\$step.log" </dev/null >"$work/$step.out" 2>&1 || status=$?
  if [ "$status" -ne "$expected" ]; then
    echo "msiexec $* exited with $status, not $expected; its log:" >&2
    tail -n 40 "$work/$step.log" >&2 2>/dev/null
    return 1
  fi
}
products() {  # the number of TARVEK products in the list of installed programs
  "$wine" reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s </dev/null 2>/dev/null |
    grep -c 'DisplayName *REG_SZ *TARVEK'
}
version_listed() {
  "$wine" reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s </dev/null 2>/dev/null |
    grep -A30 'DisplayName *REG_SZ *TARVEK' | grep -q "DisplayVersion *REG_SZ *$1"
}
nothing_left() {
  [ "$(products)" -eq 0 ] && [ ! -e "$system/TARVEK.dll" ] && [ ! -e "$drive/Program Files/TARVEK" ] &&
    [ ! -e "$drive/host/TARVEK.dll" ] &&
    ! "$wine" reg query 'HKLM\Software\TARVEK' </dev/null >/dev/null 2>&1
}

# A silent install with the defaults: the library in the system folder, the harness beside the
# reference, and check passing on the installed library.
check "install with the defaults" msiexec install 0 /i "$new"
check "the library in the system folder" cmp -s "$staged/TARVEK.dll" "$system/TARVEK.dll"
check "the harness and the reference in Program Files" test -f "$harness" -a \
  -f "$drive/Program Files/TARVEK/TARVEK-reference.txt"
# The installed harness finds the installed library by itself, as a user runs it.
"$wine" "$harness" check </dev/null >"$work/check.out" 2>&1
check "check passes on the installed library" awk -f "$source_dir/tests/scripts/check_passed.awk" "$work/check.out"
check "found without --library, in the system folder" \
  grep -qi 'pass  loads *C:\\windows\\system32\\TARVEK.dll' "$work/check.out"
check "one product listed" test "$(products)" -eq 1
check "listed with its version and publisher" sh -c \
  "'$wine' reg query 'HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall' /s </dev/null 2>/dev/null | grep -A30 'DisplayName *REG_SZ *TARVEK' | grep -q 'Publisher *REG_SZ *TARVEK developers'"
check "remove" msiexec remove 0 /x "$new"
check "nothing of the product left" nothing_left

# Everything, the library into a host's own folder: the harness in Program Files finds it there.
check "install into a host's folder" msiexec hostfolder 0 /i "$new" 'INSTALLFOLDER=C:\host'
"$wine" "$harness" list </dev/null >"$work/hostfolder-list.out" 2>&1
check "the installed harness finds the library there" \
  grep -qix 'C:\\host\\TARVEK.dll' <(head -n 1 "$work/hostfolder-list.out" | tr -d '\r')
check "remove it again" msiexec hostfolder-remove 0 /x "$new"
check "nothing left of it either" nothing_left

# The library alone, into a host's own folder.
check "install the library alone into a folder" msiexec library 0 /i "$new" 'INSTALLFOLDER=C:\host' ADDLOCAL=Library
check "the library there" cmp -s "$staged/TARVEK.dll" "$drive/host/TARVEK.dll"
check "and nowhere else, no harness" test ! -e "$system/TARVEK.dll" -a ! -e "$harness"
check "a repair keeps the folder" msiexec library-repair 0 /i "$new" REINSTALL=ALL REINSTALLMODE=amus
check "still there only" test -f "$drive/host/TARVEK.dll" -a ! -e "$system/TARVEK.dll"
check "remove the library alone" msiexec library-remove 0 /x "$new"
check "nothing left of it" nothing_left
check "the older package into the folder" msiexec library-old 0 /i "$old" 'INSTALLFOLDER=C:\host' ADDLOCAL=Library
check "an upgrade without properties" msiexec library-upgrade 0 /i "$new"
check "keeps the folder" cmp -s "$staged/TARVEK.dll" "$drive/host/TARVEK.dll"
check "and adds nothing elsewhere" test ! -e "$system/TARVEK.dll"
check "remove it" msiexec library-upgrade-remove 0 /x "$new"
check "nothing left of that" nothing_left

# An upgrade in place from an older package; a repair; a refused downgrade.
check "install the older package" msiexec old 0 /i "$old"
check "upgrade to this one" msiexec upgrade 0 /i "$new"
check "the new library in place" cmp -s "$staged/TARVEK.dll" "$system/TARVEK.dll"
check "one product after the upgrade" test "$(products)" -eq 1
check "the new version listed" version_listed "$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")"
rm -f "$system/TARVEK.dll"
# Windows' "msiexec /fa TARVEK.msi" is this same repair; Wine's msiexec does not implement /f.
check "repair" msiexec repair 0 /i "$new" REINSTALL=ALL REINSTALLMODE=amus
check "the deleted library back" cmp -s "$staged/TARVEK.dll" "$system/TARVEK.dll"
check "a downgrade is refused" msiexec downgrade $((1603 % 256)) /i "$old"
check "the downgrade found the newer version" grep -q 'WIX_DOWNGRADE_DETECTED = {' "$work/downgrade.log"
check "its message is the package's launch condition" sh -c \
  "msiinfo export '$old' LaunchCondition | grep -q 'A newer version of TARVEK is already installed.'"
check "the library untouched by it" cmp -s "$staged/TARVEK.dll" "$system/TARVEK.dll"
check "remove after the upgrade" msiexec final-remove 0 /x "$new"
check "nothing of the product left at the end" nothing_left

echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
