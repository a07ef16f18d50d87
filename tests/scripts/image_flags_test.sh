#!/usr/bin/env bash
# The protections a binary scanner reads, read here by binutils' own objdump rather than by the
# host's PE reader that check uses: TARVEK.dll and the programs that ship beside it ask for ASLR
# (dynamic base) and DEP (NX compatible), say they have no exception handler (NO_SEH, SEH
# protection as scanners count it), keep their relocations and have no section that is both
# writable and code. A fixture built without the NO_SEH flag shows that a missing flag is seen.
# Prints "N passed, N failed".
# Usage: tests/scripts/image_flags_test.sh BIN_FOLDER OBJDUMP
set -uo pipefail
bin=$1 objdump=$2
passed=0 failed=0
check() {  # check NAME CONDITION...
  local name=$1; shift
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $name" >&2; fi
}

# The DllCharacteristics bits of an image, as a number.
flags() { printf '%d' "0x$("$objdump" -p "$1" | sed -n 's/^DllCharacteristics[[:space:]]*//p')"; }
has_flag() { [ $(( $(flags "$1") & $2 )) -ne 0 ]; }
# Relocations kept: a base relocation directory of some size. (Each reading is taken whole first:
# a grep that stops early would end objdump by SIGPIPE.)
relocated() {
  local headers
  headers=$("$objdump" -p "$1") || return 1
  grep -q '^Entry 5 [0-9a-f]* 0*[1-9a-f][0-9a-f]* Base Relocation' <<<"$headers"
}
# A section whose flags name CODE but not READONLY is writable code.
no_writable_code() {
  local sections
  sections=$("$objdump" -h "$1") || return 1
  ! grep 'CODE' <<<"$sections" | grep -vq 'READONLY'
}

for image in TARVEK.dll tarvek-host.exe tarvek-bench.exe; do
  file=$bin/$image
  check "$image: is there" test -f "$file"
  check "$image: ASLR (dynamic base)" has_flag "$file" 0x40
  check "$image: DEP (NX compatible)" has_flag "$file" 0x100
  check "$image: SEH protection (NO_SEH)" has_flag "$file" 0x400
  check "$image: relocations kept" relocated "$file"
  check "$image: no writable code" no_writable_code "$file"
done
lacks_no_seh() { ! has_flag "$bin/faulty_no_seh.dll" 0x400; }
check "a library built without the flag is seen to lack it" lacks_no_seh

echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
