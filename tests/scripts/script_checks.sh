# What the entry script's tests share, sourced by each: a scratch folder to work in (the current
# folder from here on, removed at the end) and `check NAME CONDITION...`, which counts the cases;
# each test prints "$passed passed, $failed failed" last.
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
# of the tests are bash's (PIPESTATUS, and a shell that goes on after a Ctrl-C its command handled).
export SHELL=$BASH
# The messages of a standard error file, each on one line (a message wrapped within 80 columns
# goes on in lines that start with two blanks); a no-op build's notice is left out.
messages() { sed -e ':a' -e 'N' -e '$!ba' -e 's/\n  / /g' "$1" | grep -v '^tarvek: building '; }
# The count of whole rows that a message of FILE says the output holds (the harness's interrupt,
# or the runner's line for an early end); empty when none says it.
said_rows() {
  messages "$1" | sed -n -e 's/^tarvek-host: interrupted after \([0-9]*\) rows\{0,1\};.*/\1/p' \
    -e 's/.*the output holds \([0-9]*\) whole rows\{0,1\}$/\1/p' | head -n 1
}
