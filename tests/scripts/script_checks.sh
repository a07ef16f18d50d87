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
