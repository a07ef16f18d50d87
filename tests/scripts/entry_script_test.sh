#!/usr/bin/env bash
# ./tarvek as a person uses it: from another folder, on an 80-column terminal, with bytes above
# 0x7F and NUL, into a full disk and a pipe that closes early. Prints "N passed, N failed".
set -uo pipefail
tarvek=$1
# shellcheck source=tests/scripts/script_checks.sh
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
  mkdir -p readonly/setup readonly/cmake/wine
  cp "$tarvek" readonly/
  cp "$(dirname "$tarvek")"/setup/setup.sh readonly/setup/
  cp "$(dirname "$tarvek")"/cmake/wine/wine.env readonly/cmake/wine/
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

# A path is the file it names, in its exact case, whatever the locale: a name that is not there as
# spelt is no such file (Wine's lookup would take another by case or by a trailing dot), said in
# Linux's words, as Linux's failures are.
printf '1999-12-31\n' >UPPER.TXT
printf '2000-01-01\n' >Mixed.txt
printf '2001-01-01\n' >mixed.txt
cp dir/copy.dll dir/Copy2.dll
while IFS='|' read -r expected status name words; do
  # shellcheck disable=SC2086 # the words are split as written
  "$tarvek" $words >out 2>err
  got=$?
  check "$name: status $status, '$expected' (got $got: $(head -c 200 out err))" \
    sh -c "[ $got -eq $status ] && grep -q '$expected' out err"
done <<NAMES
cannot read upper.txt: No such file or directory|4|a name in another case|batch DTSToDateTime upper.txt
cannot read MIXED.TXT: No such file or directory|4|two names in other cases|batch DTSToDateTime MIXED.TXT
	2451910	|0|the one of two names spelt so|batch DTSToDateTime mixed.txt
cannot read UPPER.TXT.: No such file or directory|4|a trailing dot|batch DTSToDateTime UPPER.TXT.
cannot load dir/copy2.dll: No such file or directory|3|a library in another case|--library dir/copy2.dll list
cannot read no-such-file.txt: No such file or directory|4|a missing file|batch DTSToDateTime no-such-file.txt
cannot read dir: Is a directory|4|a folder|batch DTSToDateTime dir
NAMES
"$tarvek" list 1<one.txt 2>err
status=$?
check "standard output opened read-only: status 5, Linux's words ($(head -c 200 err))" \
  sh -c "[ $status -eq 5 ] && grep -qx 'tarvek-host: cannot write the output: Bad file descriptor' err"
# A folder and a file named outside ASCII, with no locale set at all and with LANG=C; a relative
# name from inside that folder.
mkdir -p "Ünïcødé Жёлтый"
cp one.txt "Ünïcødé Жёлтый/дата.txt"
for locale in "env -i PATH=/usr/bin:/bin HOME=$HOME" "env LANG=C LC_ALL=C"; do
  $locale "$tarvek" batch DTSToDateTime "Ünïcødé Жёлтый/дата.txt" >out 2>err
  check "a name outside ASCII under '${locale%% PATH*}' (got $?: $(head -c 200 err))" cmp -s out one.row
  (cd "Ünïcødé Жёлтый" && $locale "$tarvek" batch DTSToDateTime дата.txt) >out 2>err
  check "a relative name inside that folder under '${locale%% PATH*}' ($(head -c 200 err))" cmp -s out one.row
done
# No temporary folder is needed, so none that cannot be made is in the way.
TMPDIR=/nonexistent "$tarvek" call DateTimeToDate 1,0 >out 2>err
status=$?
check "TMPDIR that does not exist: status 0, nothing said ($(head -c 200 err))" \
  sh -c "[ $status -eq 0 ] && [ ! -s err ] && grep -q '^  Date ' out"
"$tarvek" --json >out 2>err
status=$?
check "--json alone names the commands that take it ($(head -c 200 err))" \
  sh -c "[ $status -eq 2 ] && grep -q 'goes with a command; list, call, batch and check do' err"

# A full disk mid-batch (a small file system of its own, where a mount namespace can be had):
# status 5, Linux's words, and the output cut back to the whole rows the line counts.
if unshare -m true 2>/dev/null; then
  mkdir -p small
  seq 1 20000 | sed 's/.*/1999-12-31 23:59:59/' >many.txt
  unshare -m sh -c "mount -t tmpfs -o size=64k tmpfs small && '$tarvek' batch DTSToDateTime many.txt >small/rows.tsv 2>err;
    echo \$? >status; wc -l <small/rows.tsv >lines; tail -c 1 small/rows.tsv | od -An -c | tr -d ' ' >last"
  said=$(tr '\n' ' ' <err | sed -n 's/.*the output holds *\([0-9]*\) whole rows.*/\1/p')
  check "a full disk: status 5, No space left on device, whole rows counted ($(head -c 300 err))" \
    sh -c "[ \"\$(cat status)\" = 5 ] && grep -q 'No space left on device' err && [ -n '$said' ] &&
           [ \"\$(cat lines)\" = '$said' ] && [ \"\$(cat last)\" = '\\n' ]"
fi

# Nothing is left running after a command: not the notice of a build that took no time (here one
# that Ninja checks, as after an edit), nor anything of the run but the wineserver, which is in a
# session of its own. (The shell's own forks for ps and awk show as bash until they become them.)
rm -f "$(dirname "$tarvek")/build/windows-gcc/.harness-inputs"
setsid bash -c "'$tarvek' call DateTimeToDate 1,0 >/dev/null 2>&1; ps -eo sid=,pid=,args= |
  awk -v s=\$\$ '\$1 == s && \$2 != s && \$3 != \"ps\" && \$3 != \"awk\" && \$3 != \"bash\"'" >left.txt
check "nothing left running in the command's session ($(head -c 200 left.txt))" test ! -s left.txt

# Two test runs in one checkout take turns: the second says that it waits for the first (here a
# holder of the turn stands for it, or the ./tarvek test that this test is part of holds it), and
# an interrupt ends its wait as it ends every step.
checkout=$(dirname "$tarvek")
# (a group of its own, with none of this test's streams: when the run around this test holds the
# turn, the stand-in waits for it until it is ended with its group)
setsid bash -c 'flock 9 && exec sleep 30' 9>"$checkout/build/.test.lock" </dev/null >/dev/null 2>&1 &
holder=$!
# (the turn held, by the stand-in or the run around this test, before the second run starts)
for _ in $(seq 100); do flock -n "$checkout/build/.test.lock" true || break; sleep 0.1; done
timeout 10 "$tarvek" test >out 2>err
status=$?
kill -- -"$holder" 2>/dev/null
check "a second test run waits its turn, says so, and SIGTERM ends the wait (got $status: $(head -c 300 err))" \
  sh -c "[ $status -eq 124 ] && grep -q '^tarvek: another ./tarvek test runs in this checkout' err &&
         grep -q '^tarvek: interrupted while waiting for the other test run' err"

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
   done <"$(dirname "$tarvek")/cmake/wine/wine.env"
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
