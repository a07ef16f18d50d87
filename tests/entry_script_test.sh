#!/usr/bin/env bash
# ./tarvek as a person uses it: from another folder, on an 80-column terminal, with bytes above
# 0x7F and NUL, into a full disk and a pipe that closes early. Prints "N passed, N failed".
set -uo pipefail
tarvek=$1
# shellcheck source=tests/script_checks.sh
source "$(dirname "${BASH_SOURCE[0]}")/script_checks.sh"

# Paths are the caller's: a relative batch file and a relative library.
mkdir dir
cp "$(dirname "$tarvek")/build/windows-gcc/bin/TARVEK.dll" dir/copy.dll
printf '1999-12-31 23:59:59\n' >column.txt
"$tarvek" batch DTSToDateTime column.txt >out 2>err
check "relative batch file" grep -qx $'1999-12-31 23:59:59\t0\t2451543\t86399\t1999-12-31 23:59:59' out
"$tarvek" --library dir/copy.dll list >out 2>err
check "relative library" grep -q 'dir.copy.dll' out

# The bytes typed are the bytes passed, in call as in batch; a long word passes whole.
for text in "$(printf '1999\xe912\x8031\xff23:59:59')" '１９９９-12-31 23:59:59' "$(printf '%040000d' 7)"; do
  "$tarvek" call DTSToDateTime "$text" >call.out 2>err
  printf '%s\n' "$text" | "$tarvek" batch DTSToDateTime >batch.out 2>>err
  day=$(cut -f3 batch.out) seconds=$(cut -f4 batch.out)
  check "call and batch agree (${#text} characters)" grep -q "day $day, seconds $seconds" call.out
done
check "high bytes reach the library" grep -q 'day 2451543, seconds 86399' <("$tarvek" call DTSToDateTime "$(printf '1999\xe912\x8031\xff23:59:59')")

# NUL, tab and carriage return keep the columns.
printf 'a\0b\tc\rd\n' | "$tarvek" batch DTSToDateTime >out 2>err
check "escaped columns" grep -qx $'a\\\\0b\\\\tc\\\\rd\t0\t-1\t0\tno valid date; 00:00:00' out

# On a terminal the same plain text as through a pipe, within 80 columns.
script -qc "stty cols 80; $tarvek list" /dev/null >tty.out </dev/null
check "no console codes on a terminal" sh -c "! grep -q $'\033' tty.out"
# (but for the library's path, as long as the folder the project lies in)
check "the list fits 80 columns" sh -c "! tr -d '\r' <tty.out | grep -v 'TARVEK\.dll\$' | grep -q '.\{81\}'"
"$tarvek" list >pipe.out 2>err
check "terminal and pipe give the same text" cmp -s pipe.out <(tr -d '\r' <tty.out)

# A failed write is an error; a closed pipe ends the run quietly and early.
"$tarvek" list >/dev/full 2>err
status=$?
check "full disk: non-zero exit" test $status -ne 0
check "full disk: one line" one_line err
# (so too at a terminal, where only the streams that are the terminal pass through a relay)
script -qc "'$tarvek' list >/dev/full; echo \"status \$?\"" /dev/null >tty.out 2>&1
check "full disk at a terminal: the harness's own error, status 5" sh -c \
  "grep -q 'status 5' tty.out && grep -q '^tarvek-host: cannot write the output' tty.out"
seq 1 300000 | sed 's/.*/1999-12-31 23:59:59/' >big.txt
"$tarvek" batch DTSToDateTime big.txt 2>err | head -1 >/dev/null
status=${PIPESTATUS[0]}
check "closed pipe: status 141" test "$status" -eq 141
check "closed pipe: nothing on standard error" test ! -s err

# Every job checks its words.
"$tarvek" test --help >out 2>err
check "test --help prints help" grep -q '^  ./tarvek test' out
"$tarvek" build --bogus >out 2>err
status=$?
check "build --bogus is refused in one line" sh -c "[ $status -ne 0 ] && [ \$(wc -l <err) -eq 1 ]"
"$tarvek" fuzz 0 >out 2>err
check "fuzz 0 is refused" test $? -ne 0
# A checkout that cannot be written (here: a read-only view of its scripts, where a mount namespace
# can be had) is said in one line before any work.
if unshare -m true 2>/dev/null; then
  mkdir -p readonly/setup readonly/cmake
  cp "$tarvek" readonly/
  cp "$(dirname "$tarvek")"/setup/setup.sh readonly/setup/
  cp "$(dirname "$tarvek")"/cmake/wine.env readonly/cmake/
  unshare -m sh -c 'mount --bind readonly readonly && mount -o remount,ro,bind readonly &&
    readonly/tarvek build' >out 2>err
  check "a read-only checkout: one line, before any build" sh -c \
    "[ $? -eq 1 ] && [ \$(wc -l <err) -eq 1 ] && grep -q '^tarvek: cannot write .*/build, where' err"
fi
# A chart into a folder that is not there is refused before the minutes of set-up and timing.
"$tarvek" bench --quick --svg no-such-folder/chart.svg >out 2>err
check "bench --svg into a missing folder: status 2, one line, at once" sh -c \
  "[ $? -eq 2 ] && [ \$(wc -l <err) -eq 1 ] && grep -q '^tarvek: --svg .*no-such-folder' err"
"$tarvek" frob >out 2>err
check "an unknown command: status 2, one line" sh -c "[ $? -eq 2 ] && [ \$(wc -l <err) -eq 1 ]"
"$tarvek" help >/dev/full 2>err
check "help into a full disk: status 5, one line" sh -c "[ $? -eq 5 ] && [ \$(wc -l <err) -eq 1 ]"
check "the help fits 80 columns" sh -c "! '$tarvek' help | grep -q '.\{81\}'"
"$tarvek" --version >out 2>err
check "--version is the version command ($(head -c 200 out err))" grep -qx 'tarvek-host [0-9][0-9.]*' out
# Words a person types are judged before Wine starts (here it could not: the wineserver's setting
# is refused as it starts), with the nearest job or command named; jobs in any case.
TARVEK_WINESERVER_SECONDS=none "$tarvek" tset >out 2>err
status=$?
check "a mistyped job: the nearest named, status 2, before Wine starts ($(head -c 200 err))" \
  sh -c "[ $status -eq 2 ] && [ \$(wc -l <err) -eq 1 ] && grep -q \"did you mean 'test'?\" err"
"$tarvek" TEST --help >out 2>err
check "TEST is the test job" grep -q '^  ./tarvek test' out
printf 'call\0DateTimeToDate\0001,0\0' >words
"$tarvek" --arguments-from words >out 2>err
check "--arguments-from through the script ($(head -c 200 err))" grep -q '^  Date      day 1 ' out
"$tarvek" call DTSToDateTime -- --help >out 2>err
check "-- ends the options" grep -q 'DTSToDateTime ("--help")' out

# Input as Linux gives it: devices, descriptors, FIFOs and names that Windows reserves or cannot
# spell are read as the files they are; an input that is empty or closed is no rows and status 0.
printf '1999-12-31\n' >one.txt
printf '1999-12-31\t0\t2451543\t0\t1999-12-31 00:00:00\n' >one.row
mkfifo fifo
for name in nul.txt con.txt aux.txt COM1.txt lpt9 'a:b.txt' 'ends in a dot.' 'a|b?.txt'; do
  cp one.txt "$name"
done
# (each row: what comes out, one.row or nothing, then the case's name and its command; nothing
# on standard error either, but the notice of a build that another test's edit started)
: >nothing
while IFS='|' read -r expected name command; do
  timeout 60 bash -c "$command" >out 2>err
  status=$?
  check "input $name: $expected, status 0 (got $status: $(head -c 100 err))" \
    sh -c "[ $status -eq 0 ] && cmp -s out $expected &&
           { [ $expected = one.row ] || ! grep -qv '^tarvek: building ' err; }"
done <<INPUTS
one.row|a pipe as /dev/stdin|cat one.txt | '$tarvek' batch DTSToDateTime /dev/stdin
one.row|a file as /dev/stdin|'$tarvek' batch DTSToDateTime /dev/stdin <one.txt
one.row|/proc/self/fd/0|cat one.txt | '$tarvek' batch DTSToDateTime /proc/self/fd/0
one.row|<(...)|'$tarvek' batch DTSToDateTime <(cat one.txt)
one.row|a FIFO|{ cat one.txt >fifo & } ; '$tarvek' batch DTSToDateTime fifo
one.row|nul.txt|'$tarvek' batch DTSToDateTime nul.txt
one.row|con.txt|'$tarvek' batch DTSToDateTime con.txt
one.row|aux.txt|'$tarvek' batch DTSToDateTime aux.txt
one.row|COM1.txt|'$tarvek' batch DTSToDateTime COM1.txt
one.row|lpt9|'$tarvek' batch DTSToDateTime lpt9
one.row|a:b.txt|'$tarvek' batch DTSToDateTime a:b.txt
one.row|a name ending in a dot|'$tarvek' batch DTSToDateTime 'ends in a dot.'
one.row|a name with a bar and a question mark|'$tarvek' batch DTSToDateTime 'a|b?.txt'
nothing|/dev/null|'$tarvek' batch DTSToDateTime </dev/null
nothing|a closed standard input|'$tarvek' batch DTSToDateTime <&-
nothing|an empty pipe|: | '$tarvek' batch DTSToDateTime
nothing|/dev/null named|'$tarvek' batch DTSToDateTime /dev/null
INPUTS

# The harness itself at Wine's console, which, as a Windows console, has a code page of its own
# (437): text outside ASCII goes through the console's Unicode calls both ways, so a folder name
# shows as written, in the output and in an error, and a typed line gives the bytes a file gives.
bin=$(dirname "$tarvek")/build/windows-gcc/bin
folder="$work/Report Tools Ünïcødé Жёлтый"
mkdir -p "$folder" && cp "$bin/TARVEK.dll" "$folder/"
windows_folder="Z:$(tr / '\\' <<<"$folder")"
at_console() {  # at_console WORD...: tarvek-host under Wine's console on a terminal
  local words="" word
  for word in "$@"; do words+=" '$word'"; done
  (while IFS= read -r line; do case "$line" in [A-Z]*=*)
     export "${line/=BUILD\//=$(dirname "$tarvek")/build/windows-gcc/}" ;; esac
   done <"$(dirname "$tarvek")/cmake/wine.env"
   unset TMPDIR
   LANG=C.UTF-8 timeout 60 script -qc "wine '$bin/tarvek-host.exe'$words" /dev/null)
}
at_console --library "$windows_folder\\TARVEK.dll" list </dev/null >console.out 2>&1
check "the console shows a folder outside ASCII as written" grep -q 'Report Tools Ünïcødé Жёлтый' console.out
at_console --library "$windows_folder\\nö.dll" list </dev/null >console.out 2>&1
check "and so in an error" sh -c "grep -q 'cannot load' console.out && grep -q 'Ünïcødé' console.out && grep -q 'Жёлтый' console.out"
(sleep 2; printf '\303\234 2000-01-01 10:00:00\r'; sleep 2; printf '\004\r') |
  at_console batch DTSToTimeField >console.out 2>&1
check "a line typed at the console gives what the same line from a file gives" \
  grep -Eq '[[:space:]]0[[:space:]]+4200[[:space:]]+01:10:00' console.out  # the console draws tabs

# The harness's own help, also what Windows users type, within 80 columns.
check "the harness's help fits 80 columns" sh -c "'$tarvek' call --help | grep -q '^usage: tarvek-host' && ! '$tarvek' call --help | grep -q '.\{81\}'"
check "/? is the harness's help" sh -c "'$tarvek' /? | grep -q '^usage: tarvek-host'"

echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
