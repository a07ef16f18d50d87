#!/usr/bin/env bash
# The status a harness run ends with, as tarvek-run gives it: the one the harness wrote down as it
# ended (Wine has been seen to hand on 0 for another status once a thread of the program has run);
# no end written down is never success, but a failure that says so. First with a stand-in for the
# harness in a copy of the build's bin folder, which writes one status and exits with another;
# then with the harness itself, which must write down the status it ends with. Prints "N passed, N failed".
#   runner_status_test.sh BUILD STAND-IN
set -uo pipefail
build=$1 stand_in=$2
# shellcheck source=tests/scripts/script_checks.sh
source "$(dirname "${BASH_SOURCE[0]}")/script_checks.sh"

# The copy: the runner finds its build by where it lies, the Wine of the build from its settings.
mkdir -p copy/bin
cp "$build/bin/tarvek-run" copy/bin/
cp "$stand_in" copy/bin/tarvek-host.exe
cp "$build/wine-run.env" copy/

# writes (none: nothing), exits, status the runner gives, messages on standard error
while read -r writes exits expected messages why; do
  if [ "$writes" = none ]; then unset STAND_IN_WRITES; else export STAND_IN_WRITES=$writes; fi
  STAND_IN_EXIT=$exits copy/bin/tarvek-run harness list >out 2>err
  status=$?
  check "wrote $writes, Wine gave $exits: status $expected, $why (got $status: $(head -c 200 err))" \
    sh -c "[ $status -eq $expected ] && [ $(messages err | wc -l) -eq $messages ]"
done <<'CASES'
1 0 1 0 a failure that Wine gives as 0 stays a failure
0 1 0 0 the status written down stands for Wine's
130 0 130 0 an interrupt that Wine gives as 0 stays one
none 0 7 1 no status written down: never success, whatever Wine gives
none 4 7 1 no status written down: Wine's status is not the harness's
run 0 7 1 a command begun and no end written down: cut short
junk 0 7 1 a file that holds no status: no end written down
none 53 1 1 a status the harness never gives, and no record: Wine's own failure
CASES
unset STAND_IN_WRITES
left=$(find copy -maxdepth 1 \( -name '.status.*' -o -name '.words.*' \) | tr '\n' ' ')
check "no status or words file left in the copy ($left)" test -z "$left"

# The harness writes down the status of every end: done, usage, a library that does not load,
# check's failed rules (after its probe threads have run), a library's crash (ended by the crash
# report). Under the runner's program job, which hands on the variable as it is.
cd "$build/bin" || exit 1
while read -r expected words; do
  rm -f "$work/status.txt"
  # shellcheck disable=SC2086 # the words are split as written
  TARVEK_HOST_STATUS_FILE="Z:$work/status.txt" ./tarvek-run program ./tarvek-host.exe $words \
    </dev/null >"$work/out" 2>"$work/err"
  # (four bytes, written over the "run" the command began with)
  check "tarvek-host.exe $words: writes down $expected (got '$(cat "$work/status.txt" 2>/dev/null)')" \
    test "$(cat "$work/status.txt" 2>/dev/null)" = "$(printf '%3d' "$expected")"
done <<'CASES'
0 call DateTimeToDate 1,0
2 call Nope 1
3 --library nowhere.dll list
1 --library faulty_clobber_esi.dll check
6 --library faulty_crash.dll call Half 1
CASES
cd "$work" || exit 1
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
