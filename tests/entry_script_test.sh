#!/usr/bin/env bash
# ./tarvek as a person uses it: from another folder, on an 80-column terminal, with bytes above
# 0x7F and NUL, into a full disk and a pipe that closes early. Prints "N passed, N failed".
set -uo pipefail
tarvek=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
passed=0 failed=0
check() {  # check NAME CONDITION...
  local name=$1; shift
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $name" >&2; fi
}
one_line() { [ "$(wc -l <"$1")" -eq 1 ]; }
# script runs its command with $SHELL, which is /bin/sh for root on a bare machine: the commands
# below are bash's (PIPESTATUS, and a shell that goes on after a Ctrl-C its command handled).
export SHELL=$BASH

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
check "escaped columns" grep -qx $'a\\\\0b\\\\tc\\\\rd\t0\t-1\t0\tno valid date 00:00:00' out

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
while IFS='|' read -r name command; do
  timeout 60 bash -c "$command" >out 2>err
  status=$?
  check "input $name: its row, status 0 (got $status: $(head -c 100 err))" \
    sh -c "[ $status -eq 0 ] && cmp -s out one.row"
done <<INPUTS
a pipe as /dev/stdin|cat one.txt | '$tarvek' batch DTSToDateTime /dev/stdin
a file as /dev/stdin|'$tarvek' batch DTSToDateTime /dev/stdin <one.txt
/proc/self/fd/0|cat one.txt | '$tarvek' batch DTSToDateTime /proc/self/fd/0
<(...)|'$tarvek' batch DTSToDateTime <(cat one.txt)
a FIFO|{ cat one.txt >fifo & } ; '$tarvek' batch DTSToDateTime fifo
nul.txt|'$tarvek' batch DTSToDateTime nul.txt
con.txt|'$tarvek' batch DTSToDateTime con.txt
aux.txt|'$tarvek' batch DTSToDateTime aux.txt
COM1.txt|'$tarvek' batch DTSToDateTime COM1.txt
lpt9|'$tarvek' batch DTSToDateTime lpt9
a:b.txt|'$tarvek' batch DTSToDateTime a:b.txt
a name ending in a dot|'$tarvek' batch DTSToDateTime 'ends in a dot.'
a name with a bar and a question mark|'$tarvek' batch DTSToDateTime 'a|b?.txt'
INPUTS
while IFS='|' read -r name command; do
  timeout 60 bash -c "$command" >out 2>err
  status=$?
  check "input $name: no row, status 0 (got $status: $(head -c 100 err))" \
    sh -c "[ $status -eq 0 ] && [ ! -s out ] && [ ! -s err ]"
done <<INPUTS
/dev/null|'$tarvek' batch DTSToDateTime </dev/null
a closed standard input|'$tarvek' batch DTSToDateTime <&-
an empty pipe|: | '$tarvek' batch DTSToDateTime
/dev/null named|'$tarvek' batch DTSToDateTime /dev/null
INPUTS

# Two commands at once from one checkout, right after an edit: the others wait for the first
# one's build, and all answer.
touch "$(dirname "$tarvek")/runner/tarvek_run.cpp"
seq 1 4 | xargs -P 4 -I{} "$tarvek" call DateTimeToDate {},0 >out 2>err
status=$?
check "four at once after an edit: status 0, four answers (got $status: $(grep -v '^tarvek: building' err | head -c 200))" \
  sh -c "[ $status -eq 0 ] && [ \$(grep -c '^  Date ' out) -eq 4 ]"
# The script through a symbolic link finds its checkout.
mkdir -p linked
ln -s "$tarvek" linked/tarvek
check "through a symbolic link" grep -q '^  Date      day 1 ' <(linked/tarvek call DateTimeToDate 1,0)

# batch typed at a terminal: what is typed is echoed, the row comes when its line is typed (before
# the input ends), and Ctrl-D alone at the start of a line ends it; the terminal is left as it was.
(sleep 2; printf '1999-12-31 23:59:59\r'; sleep 4
 grep -q '2451543.86399' out && touch answered; printf '\004') |
  timeout 60 script -qc "stty -g >before; '$tarvek' batch DTSToDateTime; echo \"status \$?\"; stty -g >after" /dev/null >out 2>err
check "batch at a terminal echoes what is typed" grep -qx $'1999-12-31 23:59:59\r\\?' out
check "batch at a terminal answers each line as it is typed" test -e answered
check "batch at a terminal ends on Ctrl-D" grep -q 'status 0' out
check "batch at a terminal leaves the terminal's modes as they were" cmp -s before after
(sleep 2; printf '1999-12-31 23:59:59\r'; sleep 4; printf '\003'; sleep 6) |
  timeout 60 script -qc "'$tarvek' batch DTSToDateTime; echo \"status \$?\"" /dev/null >out 2>&1
check "batch at a terminal, Ctrl-C while it waits: status 130 and a line saying so" sh -c \
  "grep -q 'status 130' out && grep -Eq 'tarvek(-host)?: interrupted' out"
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

# An interrupt is never success: status 130 and a line on standard error, whether the
# interrupt goes to the process group (as Ctrl-C does) or to the script alone (SIGINT, SIGTERM),
# which passes it on. A closed terminal (SIGHUP) ends the run the same way, with status 129. After
# the script has ended nothing of the run goes on: no harness, no tarvek-run, no temporary folder. In the middle of a long batch (once rows have come), into a file and into a
# pipe, the line counts the rows and the output holds that many, whole. At any earlier moment (the
# script's build, Wine starting the harness, the batch's first read) the run ends the same way,
# with the output empty or holding whole rows that the line counts.
# The input never ends by itself (yes, which ignores the interrupt); the run is its own session,
# with the interrupt's default action that a background job of this script would lack.
interrupted() {  # interrupted NAME SIGNAL group|script WAIT COMMAND; WAIT: rows, or seconds
  local name=$1 signal=$2 target=$3 wait=$4 command=$5 leader script_pid
  rm -f status rows.tsv
  rm -rf tmp && mkdir tmp
  # (the session's shell outlives a SIGHUP to the group, to say the status)
  TMPDIR=$work/tmp setsid env --default-signal=INT,TERM,HUP bash -c "trap : HUP; $command" &
  leader=$!
  if [ "$wait" = rows ]; then
    for _ in $(seq 300); do [ -s rows.tsv ] && break; sleep 0.2; done
  else
    sleep "$wait"
  fi
  if [ "$target" = group ]; then
    kill -"$signal" -- -"$leader"
  else
    # The script is the child of the session's shell (its own subshells are the script's).
    # (At the earliest moments the session's shell may not have started it yet.)
    for _ in $(seq 100); do
      script_pid=$(ps -eo pid=,ppid=,args= | awk -v p="$leader" -v t="$tarvek" '$2 == p && $3 == "bash" && $4 == t {print $1; exit}')
      [ -z "$script_pid" ] || break
      sleep 0.1
    done
    kill -"$signal" "$script_pid"
  fi
  for _ in $(seq 60); do [ -s status ] && break; sleep 1; done
  local left
  left=$(ps -eo sid=,args= | awk -v s="$leader" '$1 == s' | grep -E 'tarvek-(host|run)' | head -c 200)
  check "$name: nothing of the run left ($left$(ls tmp))" sh -c "[ -z '$left' ] && [ -z \"\$(ls tmp)\" ]"
  # Whatever is left of the session (yes, a harness that did not stop) ends here.
  kill -KILL -- -"$leader" 2>/dev/null
  local rows lines last
  rows=$(sed -n 's/^tarvek-host: interrupted after \([0-9]*\) rows\{0,1\};.*/\1/p' err)
  lines=$(wc -l <rows.tsv)
  last=$(tail -c 1 rows.tsv | od -An -c | tr -d ' ')
  local expected=130
  [ "$signal" = HUP ] && expected=129
  check "$name: status $expected (got '$(cat status 2>/dev/null)')" grep -qx $expected status
  # (beside the notice of a build that takes more than a moment, as a no-op build can on a busy
  # machine)
  check "$name: one line on standard error" sh -c "[ \$(grep -cv '^tarvek: building ' err) -eq 1 ]"
  if [ "$wait" = rows ]; then
    check "$name: the line counts the rows ($(head -c 200 err))" test -n "$rows"
  elif [ -z "$rows" ]; then
    rows=0
    check "$name: the line says the run was interrupted ($(head -c 200 err))" grep -q 'interrupted' err
  fi
  check "$name: that many whole rows (said $rows, $lines in the output, the last byte '$last')" \
    sh -c "[ '$lines' = '$rows' ] && { [ '$rows' = 0 ] || [ '$last' = '\\n' ]; }"
}
endless="(trap '' INT TERM; exec yes '1999-12-31 23:59:59')"
into_file="$endless | '$tarvek' batch DTSToDateTime >rows.tsv 2>err; echo \${PIPESTATUS[1]} >status"
into_pipe="$endless | '$tarvek' batch DTSToDateTime 2>err | (trap '' INT; exec cat >rows.tsv); echo \${PIPESTATUS[1]} >status"
interrupted "interrupt into a file" INT group rows "$into_file"
interrupted "interrupt into a pipe" INT group rows "$into_pipe"
interrupted "SIGINT to the script" INT script rows "$into_file"
interrupted "SIGTERM to the script" TERM script rows "$into_file"
interrupted "SIGHUP to the group (a closed terminal)" HUP group rows "$into_file"
interrupted "SIGHUP to the script" HUP script rows "$into_file"
for moment in 0.1 0.3 0.6 1; do
  interrupted "interrupt after ${moment} s" INT group "$moment" "$into_file"
  interrupted "SIGTERM to the script after ${moment} s" TERM script "$moment" "$into_file"
done
rm -f rows.tsv
# Ctrl-C typed at a terminal, once rows have come (the script's output relays there let it pass):
# the count reaches the terminal, with the output in a file; into a reader that the same Ctrl-C
# ends (tee, which a tail behind it outlives), status 130 and a line saying so.
for into in '>rows.tsv' '| tee rows.tsv | tail -1'; do
  rm -f rows.tsv
  (for _ in $(seq 300); do [ -s rows.tsv ] && break; sleep 0.2; done; printf '\003'; sleep 8) |
    timeout 60 script -qc "$endless | '$tarvek' batch DTSToDateTime $into; echo \"status \${PIPESTATUS[1]}\"" /dev/null >tty.out 2>&1
  seen=$(tr -d '\r' <tty.out | tr '\n' ' ' | head -c 200)
  check "Ctrl-C at a terminal, output $into: status 130 ($seen)" grep -q 'status 130' tty.out
  if [ "$into" = '>rows.tsv' ]; then
    check "Ctrl-C at a terminal, output $into: the count on the terminal ($seen)" \
      grep -q 'tarvek-host: interrupted after [0-9]* rows' tty.out
  else  # (the harness may meet the closed pipe before it gets the interrupt)
    check "Ctrl-C at a terminal, output $into: a line saying so ($seen)" \
      grep -Eq 'tarvek(-host)?: interrupted' tty.out
  fi
done
rm -f rows.tsv
# At a terminal the rows and the harness's last line come in the order they were written: the
# count is the last line, after every row it counts, and starts a line of its own after the ^C.
(for _ in $(seq 300); do [ -s tty.out ] && break; sleep 0.2; done; sleep 0.5; printf '\003'; sleep 8) |
  timeout 60 script -qfc "$endless | '$tarvek' batch DTSToDateTime; echo \"status \${PIPESTATUS[1]}\"" /dev/null >tty.out 2>&1
tr -d '\r' <tty.out >tty.clean
count=$(tail -n 2 tty.clean | sed -n 's/^tarvek-host: interrupted after \([0-9]*\) rows.*/\1/p')
whole=$(grep -cx $'1999-12-31 23:59:59\t0\t2451543\t86399\t1999-12-31 23:59:59' tty.clean)
check "Ctrl-C at a terminal: the count is the last line, on its own ($(tail -n 2 tty.clean | head -c 200))" \
  sh -c "[ -n '$count' ] && tail -n 1 tty.clean | grep -qx 'status 130'"
# (the ^C that the terminal echoes may fall inside one row, which then is not whole)
check "Ctrl-C at a terminal: every row it counts came before it (counted $count, $whole whole)" \
  sh -c "[ -n '$count' ] && [ $whole -ge \$(($count - 1)) ] && [ $whole -le $count ]"
rm -f tty.out tty.clean

# A pipe reads its end of file as the command ends: nothing the command leaves running (a notice
# that was not needed, the wineserver, Wine's services) holds it. The reader gets a second after
# the command has returned; a holder keeps it for seconds or a minute.
mkfifo ended
cat ended >ended.out &
reader=$!
"$tarvek" call DTSToDateTime "1999-12-31 23:59:59" >ended 2>/dev/null
for _ in 1 2 3 4 5 6 7 8 9 10; do kill -0 $reader 2>/dev/null || break; sleep 0.1; done
check "the pipe ends with the command" sh -c "! kill -0 $reader 2>/dev/null"
kill $reader 2>/dev/null; wait $reader 2>/dev/null

echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
