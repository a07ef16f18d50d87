#!/usr/bin/env bash
# ./tarvek where timing is part of what it does: interrupts and closed terminals at every moment
# of a run, Ctrl-C typed at a terminal, input typed there, two commands at once, a pipe that must
# end with the command. Each case waits for what it needs (rows, a file) rather than for a time
# that a busy machine may not keep. Prints "N passed, N failed".
set -uo pipefail
tarvek=$1
# shellcheck source=tests/scripts/script_checks.sh
source "$(dirname "${BASH_SOURCE[0]}")/script_checks.sh"

# Waits until FILE holds TEXT, SECONDS at most (what comes at a terminal, which a fixed sleep would
# wait for longer than needed on a quiet machine and too short on a loaded one).
until_in() {  # until_in FILE TEXT SECONDS
  local _
  for _ in $(seq $(($3 * 10))); do grep -q "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done
}

# Two commands at once from one checkout, right after an edit: the others wait for the first
# one's build, and all answer.
touch "$(dirname "$tarvek")/runner/tarvek_run.cpp"
seq 1 4 | xargs -P 4 -I{} "$tarvek" call DateTimeToDate {},0 >out 2>err
status=$?
check "four at once after an edit: status 0, four answers (got $status: $(grep -v '^tarvek: building' err | head -c 200))" \
  sh -c "[ $status -eq 0 ] && [ \$(grep -c '^  Date ' out) -eq 4 ]"
# (and the edit was built: the build's fast route takes no file for unchanged that changed)
check "the edited program was built anew" \
  test "$(dirname "$tarvek")/build/windows-gcc/bin/tarvek-run" -nt "$(dirname "$tarvek")/runner/tarvek_run.cpp"
# The script through a symbolic link finds its checkout.
mkdir -p linked
ln -s "$tarvek" linked/tarvek
check "through a symbolic link" grep -q '^  Date      day 1 ' <(linked/tarvek call DateTimeToDate 1,0)

# batch typed at a terminal: what is typed is echoed, the row comes when its line is typed (before
# the input ends), and Ctrl-D alone at the start of a line ends it; the terminal is left as it was.
(sleep 2; printf '1999-12-31 23:59:59\r'; until_in out '2451543.86399' 10
 grep -q '2451543.86399' out && touch answered; printf '\004'; until_in out 'status' 20) |
  timeout 60 script -qc "trap : INT; stty -g >before; '$tarvek' batch DTSToDateTime; echo \"status \$?\"; stty -g >after" /dev/null >out 2>err
check "batch at a terminal echoes what is typed" grep -qx $'1999-12-31 23:59:59\r\\?' out
check "batch at a terminal answers each line as it is typed" test -e answered
check "batch at a terminal ends on Ctrl-D" grep -q 'status 0' out
check "batch at a terminal leaves the terminal's modes as they were" cmp -s before after
(sleep 2; printf '1999-12-31 23:59:59\r'; until_in out '2451543.86399' 10; printf '\003'
 until_in out 'status' 20) |
  timeout 60 script -qc "trap : INT; '$tarvek' batch DTSToDateTime; echo \"status \$?\"" /dev/null >out 2>&1
check "batch at a terminal, Ctrl-C while it waits: status 130 and a line saying so" sh -c \
  "grep -q 'status 130' out && grep -Eq 'tarvek(-host)?: interrupted' out"
# An interrupt is never success: a line on standard error, then the end by that signal (130 for
# SIGINT, 143 for SIGTERM), whether the interrupt goes to the process group (as Ctrl-C does) or to
# the script alone. A closed terminal (SIGHUP) ends the run the same way, with status 129. After
# the script has ended nothing of the run goes on: no harness, no tarvek-run, no temporary folder. In the middle of a long batch (once rows have come), into a file and into a
# pipe, the line counts the rows and the output holds that many, whole. At any earlier moment (the
# script's build, Wine starting the harness, the batch's first read) the run ends the same way,
# with the output empty or holding whole rows that the line counts.
# The input never ends by itself (yes, which ignores the interrupt); the run is its own session,
# with the interrupt's default action that a background job of this script would lack, and a
# shell that outlives the signals to say the status.
interrupted() {  # interrupted NAME SIGNAL group|script WAIT COMMAND; WAIT: rows, or seconds
  local name=$1 signal=$2 target=$3 wait=$4 command=$5 leader script_pid
  rm -f status rows.tsv
  rm -rf tmp && mkdir tmp
  TMPDIR=$work/tmp setsid env --default-signal=INT,TERM,HUP bash -c "trap : INT TERM HUP; $command" &
  leader=$!
  if [ "$wait" = rows ]; then
    for _ in $(seq 300); do [ -s rows.tsv ] && break; sleep 0.2; done
  else
    sleep "$wait"
  fi
  if [ "$target" = group ]; then
    kill -"$signal" -- -"$leader"
  else
    # The script is the child of the session's shell (its own subshells are the script's), which
    # becomes tarvek-run once the harness's build is there.
    # (At the earliest moments the session's shell may not have started it yet.)
    for _ in $(seq 100); do
      script_pid=$(ps -eo pid=,ppid=,args= | awk -v p="$leader" -v t="$tarvek" '$2 == p && (($3 ~ /bash$/ && $4 == t) || $3 ~ /\/tarvek-run$/) {print $1; exit}')
      [ -z "$script_pid" ] || break
      sleep 0.1
    done
    kill -"$signal" "$script_pid"
  fi
  for _ in $(seq 600); do [ -s status ] && break; sleep 0.1; done
  local left
  left=$(ps -eo sid=,args= | awk -v s="$leader" '$1 == s' | grep -E 'tarvek-(host|run)' | head -c 200)
  check "$name: nothing of the run left ($left$(ls tmp))" sh -c "[ -z '$left' ] && [ -z \"\$(ls tmp)\" ]"
  # Whatever is left of the session (yes, a harness that did not stop) ends here.
  kill -KILL -- -"$leader" 2>/dev/null
  local rows lines last said
  rows=$(said_rows err)
  said=$(messages err | wc -l)
  lines=$(wc -l <rows.tsv)
  last=$(tail -c 1 rows.tsv | od -An -c | tr -d ' ')
  local expected=$((128 + $(kill -l "$signal")))
  check "$name: status $expected (got '$(cat status 2>/dev/null)')" grep -qx $expected status
  # At most one message, and it says why (beside the notice of a build that takes more than a
  # moment, as a no-op build can on a busy machine). Once rows have come it counts them; before,
  # a signal may come ahead of any handler (bash's start, tarvek-run's exec) and end the run by
  # itself, without a word and without a row, as any Linux program ends then.
  check "$name: at most one message, saying why ($(head -c 300 err | tr '\n' '|'))" \
    sh -c "[ $said -eq 0 ] || { [ $said -eq 1 ] && grep -q 'interrupted' err; }"
  if [ "$wait" = rows ]; then
    check "$name: the line counts the rows ($(head -c 200 err))" test -n "$rows"
  elif [ -z "$rows" ]; then
    rows=0
  fi
  check "$name: that many whole rows (said $rows, $lines in the output, the last byte '$last')" \
    sh -c "[ '$lines' = '$rows' ] && { [ '$rows' = 0 ] || [ '$last' = '\\n' ]; }"
}
endless="(trap '' INT TERM HUP; exec yes '1999-12-31 23:59:59')"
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
# One Ctrl-C at a terminal ends a shell loop over ./tarvek, as it ends one over any Linux program:
# the first run ends by the signal, and the loop goes no further.
# (the input here ends by the signal too, as a pipeline's does: a shell goes on where one of a
# pipeline's programs survives the Ctrl-C; the line is the harness's count, or tarvek-run's where
# the input's end, which the same Ctrl-C brings, finished the batch first)
cat >loop.sh <<LOOP
for f in 1 2 3; do yes '1999-12-31 23:59:59' | '$tarvek' batch DTSToDateTime >loop.\$f.tsv; echo "loop: \$f done"; done
echo "loop: went on"
LOOP
(for _ in $(seq 300); do [ -s loop.1.tsv ] && break; sleep 0.2; done; printf '\003'
 until_in tty.out 'interrupted' 20; sleep 1) |
  timeout 60 script -qc "bash loop.sh" /dev/null >tty.out 2>&1
check "Ctrl-C in a loop at a terminal: the loop ends ($(tr -d '\r' <tty.out | tr '\n' ' ' | head -c 200))" \
  sh -c "! grep -q 'loop:' tty.out && [ ! -e loop.2.tsv ] && grep -Eq 'tarvek(-host)?: interrupted' tty.out"
rm -f loop.*.tsv
# Ctrl-C typed at a terminal, once rows have come (the script's output relays there let it pass):
# the count reaches the terminal, with the output in a file; into a reader that the same Ctrl-C
# ends (tee, which a tail behind it outlives), status 130 and a line saying so.
for into in '>rows.tsv' '| tee rows.tsv | tail -1'; do
  rm -f rows.tsv
  (for _ in $(seq 300); do [ -s rows.tsv ] && break; sleep 0.2; done; printf '\003'
   until_in tty.out 'status' 20) |
    timeout 60 script -qc "trap : INT; $endless | '$tarvek' batch DTSToDateTime $into; echo \"status \${PIPESTATUS[1]}\"" /dev/null >tty.out 2>&1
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
(for _ in $(seq 300); do [ -s tty.out ] && break; sleep 0.2; done; sleep 0.5; printf '\003'
 until_in tty.out 'status' 20) |
  timeout 60 script -qfc "trap : INT; $endless | '$tarvek' batch DTSToDateTime; echo \"status \${PIPESTATUS[1]}\"" /dev/null >tty.out 2>&1
tr -d '\r' <tty.out >tty.clean
count=$(tail -n 2 tty.clean | sed -n 's/^tarvek-host: interrupted after \([0-9]*\) rows.*/\1/p')
whole=$(grep -cx $'1999-12-31 23:59:59\t0\t2451543\t86399\t1999-12-31 23:59:59' tty.clean)
check "Ctrl-C at a terminal: the count is the last line, on its own ($(tail -n 2 tty.clean | head -c 200))" \
  sh -c "[ -n '$count' ] && tail -n 1 tty.clean | grep -qx 'status 130'"
# (the terminal itself drops the output it has not shown yet when Ctrl-C is typed, and the ^C it
# echoes may fall inside a row, so fewer may show; never more)
check "Ctrl-C at a terminal: no row after the count (counted $count, $whole whole before it)" \
  sh -c "[ -n '$count' ] && [ $whole -gt 0 ] && [ $whole -le $count ]"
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
