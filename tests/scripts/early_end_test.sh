#!/usr/bin/env bash
# Every way a harness run can end before the harness ends it, and what holds whatever the moment:
# a non-zero status that tells how, at most one message that says so with the whole rows kept,
# the output cut back to those rows, nothing of the run left running. And a prefix whose set-up is
# interrupted at any moment is made whole by the next command. In a copy of the build's programs
# with a Wine prefix of its own, so that its stops end no other test's run. Prints
# "N passed, N failed".
#   early_end_test.sh BUILD
set -uo pipefail
build=$1
# shellcheck source=tests/scripts/script_checks.sh
source "$(dirname "${BASH_SOURCE[0]}")/script_checks.sh"

mkdir -p copy/bin
cp "$build/bin/tarvek-run" "$build/bin/tarvek-host.exe" "$build/bin/TARVEK.dll" \
  "$build/bin/faulty_hang.dll" copy/bin/
prefix=$work/copy/wineprefix
sed "s|^WINEPREFIX=.*|WINEPREFIX=$prefix|" "$build/wine-run.env" >copy/wine-run.env
run=$work/copy/bin/tarvek-run
trap '"$run" stop >/dev/null 2>&1; rm -rf "$work"' EXIT

# The processes of the copy's prefix (its wineserver, Wine's services, a harness), by the prefix
# in their environment.
of_prefix() {
  local p
  for p in /proc/[0-9]*; do
    { tr "\\0" "\\n" <"$p/environ"; } 2>/dev/null | grep -qx "WINEPREFIX=$prefix" && echo "${p#/proc/}"
  done
}
answers() { "$run" harness call DateTimeToDate 1,0 2>&1 | grep -q '^  Date      day 1 '; }

# An interrupt at any moment of the prefix's first set-up (the group's SIGINT, as Ctrl-C gives
# it): the run ends by it, and the next command makes the prefix whole and answers.
for moment in 0.2 1 2 3.5; do
  "$run" stop >/dev/null 2>&1
  rm -rf "$prefix"
  setsid env --default-signal=INT bash -c "exec '$run' harness call DateTimeToDate 1,0" \
    >out 2>err &
  leader=$!
  sleep "$moment"
  kill -INT -- -"$leader" 2>/dev/null
  wait "$leader"
  status=$?
  check "set-up interrupted after $moment s: ended by SIGINT or done (got $status)" \
    sh -c "[ $status -eq 130 ] || [ $status -eq 0 ]"
  check "set-up interrupted after $moment s: the next command answers" answers
done
# A prefix without the mark of a finished set-up (as an older version left one) is made anew.
rm -f "$prefix/.tarvek-prefix-made"
"$run" harness call DateTimeToDate 1,0 >out 2>err
check "a prefix without the mark: said and made anew ($(head -c 200 err))" \
  sh -c "grep -q '^  Date      day 1 ' out && [ $(messages err | grep -c 'no mark of a finished set-up') -eq 1 ]"

# A batch of endless input into a file, ended from outside once rows have come by COMMAND (which
# may name the runner's pid as $runner and the harness's Wine process as $wine).
ended() {  # ended NAME STATUS COMMAND [INTO]; INTO: file (the default) or pipe
  local name=$1 expected=$2 how=$3 into=${4:-file} runner wine status
  rm -f rows.tsv status
  if [ "$into" = pipe ]; then
    (yes '1999-12-31 23:59:59' | "$run" harness batch DTSToDateTime 2>err | cat >rows.tsv
     echo "${PIPESTATUS[1]}" >status) &
  else
    (yes '1999-12-31 23:59:59' | "$run" harness batch DTSToDateTime >rows.tsv 2>err
     echo "${PIPESTATUS[1]}" >status) &
  fi
  for _ in $(seq 300); do [ -s rows.tsv ] && break; sleep 0.1; done
  runner=$(pgrep -n -f "^$run harness batch")
  wine=$(pgrep -P "$runner" -f 'tarvek-host\.exe' | head -n 1)
  eval "$how"
  for _ in $(seq 300); do [ -s status ] && break; sleep 0.1; done
  status=$(cat status 2>/dev/null)
  local rows lines last
  rows=$(said_rows err)
  lines=$(wc -l <rows.tsv)
  last=$(tail -c 1 rows.tsv | od -An -c | tr -d ' ')
  check "$name: status $expected (got '$status')" test "$status" = "$expected"
  check "$name: one message, counting the rows ($(head -c 300 err | tr '\n' '|'))" \
    sh -c "[ $(messages err | wc -l) -eq 1 ] && [ -n '$rows' ]"
  check "$name: that many whole rows (said $rows, $lines in the output, the last byte '$last')" \
    sh -c "[ '$lines' = '$rows' ] && [ '$last' = '\\n' ]"
  check "$name: no harness left running ('$wine')" sh -c "[ -n '$wine' ] && ! kill -0 $wine 2>/dev/null"
}
ended "the wineserver stopped" 7 '"$run" stop'
ended "the wineserver stopped, into a pipe" 7 '"$run" stop' pipe
ended "kill -9 of the Wine process" 137 'kill -KILL $wine'
ended "kill -9 of the Wine process, into a pipe" 137 'kill -KILL $wine' pipe
ended "SIGTERM to the Wine process" 143 'kill -TERM $wine'
ended "the wineserver killed" 7 'kill -KILL $(of_prefix | while read -r p; do grep -q wineserver /proc/$p/cmdline && echo $p; done)'

# A call that never returns, stopped from outside: a failure that says so.
"$run" harness --library "$work/copy/bin/faulty_hang.dll" call Half 1 >out 2>err &
caller=$!
# (once the call runs: its status record says so)
for _ in $(seq 300); do grep -qx run copy/.status.* 2>/dev/null && break; sleep 0.1; done
sleep 0.5
"$run" stop
wait "$caller"
status=$?
check "a hanging call stopped: status 7 and one message ($status: $(head -c 200 err))" \
  sh -c "[ $status -eq 7 ] && [ $(messages err | grep -c 'before its run ended') -eq 1 ] &&
         [ $(messages err | wc -l) -eq 1 ]"

# A test run's stop waits for the running commands, saying so once, and ends none of them.
yes '1999-12-31 23:59:59' | head -n 3000000 >lines.txt
rm -f rows.tsv
"$run" harness batch DTSToDateTime lines.txt >rows.tsv 2>err &
caller=$!
for _ in $(seq 300); do [ -s rows.tsv ] && break; sleep 0.1; done
"$run" stop --wait >stop.out 2>stop.err
stopped=$?
wait "$caller"
status=$?
check "a waiting stop: the batch ends whole, the stop after it ($status, $stopped, $(head -c 200 err))" \
  sh -c "[ $status -eq 0 ] && [ $stopped -eq 0 ] && [ ! -s err ] && [ \$(wc -l <rows.tsv) -eq 3000000 ]"
check "a waiting stop says so once ($(head -c 200 stop.err))" \
  sh -c "[ $(messages stop.err | wc -l) -le 1 ]"

# A SIGINT that the caller ignores stays ignored: the batch runs to its end.
rm -f rows.tsv
bash -c "trap '' INT; exec '$run' harness batch DTSToDateTime lines.txt" >rows.tsv 2>err &
caller=$!
for _ in $(seq 300); do [ -s rows.tsv ] && break; sleep 0.1; done
kill -INT "$caller" 2>/dev/null
wait "$caller"
status=$?
check "an ignored SIGINT: the batch ends whole ($status, $(head -c 200 err))" \
  sh -c "[ $status -eq 0 ] && [ \$(wc -l <rows.tsv) -eq 3000000 ]"

"$run" stop
left=$(of_prefix | while read -r p; do grep -qaE 'tarvek-(host|run)' "/proc/$p/cmdline" && echo "$p"; done)
check "after the stop no harness of the prefix runs ($left)" test -z "$left"
# (Wine's services lose their server when it is killed, and go on until they ask it something)
of_prefix | xargs -r kill -KILL 2>/dev/null
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
