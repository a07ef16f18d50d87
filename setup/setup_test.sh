#!/usr/bin/env bash
# setup/setup.sh (which ./tarvek runs before every job) against stand-ins for dpkg-query, dpkg, apt-get, sudo and id: a bare machine, a
# partly and a fully equipped one, apt-get failing, dpkg-query failing, a user without root with
# and without sudo. Checks what is installed and in which order, and what the user is told: never
# an exit without a word. Prints "N passed, N failed".
set -uo pipefail
setup=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0 failed=0
check() {  # check NAME CONDITION...
  local name=$1; shift
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $name" >&2; fi
}

# The stand-ins keep the machine's state in $machine: installed (one package a line, i386 ones
# with their suffix), foreign (architectures added), calls (every call, in order).
bin=$work/bin
mkdir -p "$bin"
for tool in bash env mktemp rm cat awk tr grep tail sleep dirname nproc sed mkdir; do
  ln -s "$(command -v "$tool")" "$bin/$tool"
done
cat >"$bin/id" <<'EOF'
#!/bin/bash
[ "$1" = -u ] && echo "$FAKE_UID"
EOF
cat >"$bin/dpkg-query" <<'EOF'
#!/bin/bash
echo "dpkg-query $*" >>"$machine/calls"
[ -e "$machine/dpkg-query-breaks" ] && { echo "dpkg-query: error: database is locked" >&2; exit 2; }
shift 2   # -W -f=FORMAT
status=0
for p in "$@"; do
  if grep -qx "$p" "$machine/installed"; then echo "$p install ok installed"
  else echo "dpkg-query: no packages found matching $p" >&2; status=1; fi
done
exit $status
EOF
cat >"$bin/dpkg" <<'EOF'
#!/bin/bash
case "$1" in
  --print-architecture) echo amd64 ;;
  --print-foreign-architectures) cat "$machine/foreign" ;;
  --add-architecture)
    echo "dpkg $*" >>"$machine/calls"
    [ "$FAKE_UID" = 0 ] || { echo "dpkg: error: requested operation requires superuser privilege" >&2; exit 2; }
    echo "$2" >>"$machine/foreign" ;;
esac
EOF
cat >"$bin/apt-get" <<'EOF'
#!/bin/bash
echo "apt-get $*" >>"$machine/calls"
[ "$FAKE_UID" = 0 ] || { echo "E: Could not open lock file - open (13: Permission denied)"; exit 100; }
while [ "${1:-}" = -o ]; do shift 2; done
case "$1" in
  update) echo "Reading package lists..." ;;
  install)
    shift 2   # -y -q
    if [ -e "$machine/apt-fails" ]; then echo "E: Unable to locate package $1"; exit 100; fi
    echo "0 upgraded, $# newly installed, 0 to remove and 0 not upgraded."
    for p in "$@"; do
      echo "Unpacking $p ..."
      echo "Setting up $p ..."
      # Only architecture-qualified packages need the architecture.
      case "$p" in *:i386) grep -qx i386 "$machine/foreign" || { echo "E: no i386"; exit 100; } ;; esac
      echo "$p" >>"$machine/installed"
    done ;;
esac
EOF
cat >"$bin/sudo" <<'EOF'
#!/bin/bash
echo "sudo $*" >>"$machine/calls"
[ "$1" = -v ] && exit 0
FAKE_UID=0 exec "$@"
EOF
chmod +x "$bin"/*
without_sudo=$work/bin-without-sudo
mkdir -p "$without_sudo"
for tool in "$bin"/*; do [ "${tool##*/}" = sudo ] || ln -s "$tool" "$without_sudo/"; done

# fresh NAME: a new machine state with the given packages installed.
fresh() {
  machine=$work/$1
  mkdir -p "$machine"
  shift
  printf '%s\n' "$@" >"$machine/installed"
  : >"$machine/foreign"
  : >"$machine/calls"
}
# run UID PATH [WORD...]: the set-up as that user, from another folder; status in $status.
run() {
  local uid=$1 path=$2; shift 2
  (cd "$work" && env -i FAKE_UID="$uid" PATH="$path" machine="$machine" "$setup" "$@" \
     >"$machine/out" 2>"$machine/err")
  status=$?
  # Whatever happens, a failure says something.
  if [ $status -ne 0 ] && [ ! -s "$machine/err" ]; then silent="$silent ${machine##*/}"; fi
}
silent=''

calls() { grep -E "^(sudo |dpkg |apt-get )" "$machine/calls" | sed 's/ -o DPkg::Lock::Timeout=[0-9]*//'; }
said() { grep -q -- "$1" "$machine/err"; }
installed_by_apt() { calls | sed -n 's/^apt-get install -y \(-q \)\{0,1\}//p' | tr ' ' '\n' | sort; }
steps() { calls | cut -d' ' -f1-2 | tr '\n' '|'; }

# A bare machine, as root: the architecture, then the lists, then every package; then nothing more.
fresh bare
run 0 "$bin"
check "bare: exit 0" test $status -eq 0
check "bare: architecture, lists, packages" test "$(steps)" = "dpkg --add-architecture|apt-get update|apt-get install|"
check "bare: told how far it came" said "set up [0-9]* of [0-9]* packages\|set-up done"
all=$(installed_by_apt)
check "bare: something to install, i386 among it" grep -q ':i386$' <<<"$all"
cp "$machine/installed" "$work/everything"
: >"$machine/calls"
run 0 "$bin"
check "then complete: exit 0, nothing run" test $status -eq 0 -a -z "$(calls)"
check "then complete: silent" test ! -s "$machine/err"

# A machine with the i386 architecture and some of the packages: only the rest, no new architecture.
mapfile -t everything <"$work/everything"
fresh partly "${everything[@]:0:3}" "$(grep ':i386$' "$work/everything" | head -n 1)"
echo i386 >"$machine/foreign"
cp "$machine/installed" "$machine/before"
run 0 "$bin"
check "partly: exit 0" test $status -eq 0
check "partly: no new architecture" test -z "$(calls | grep add-architecture)"
check "partly: exactly the missing packages" test "$(installed_by_apt | tr '\n' ' ')" = \
  "$(grep -vxF -f "$machine/before" <<<"$all" | tr '\n' ' ')"

# A complete machine, the foreign packages reported with their architecture.
fresh complete "${everything[@]}"
echo i386 >"$machine/foreign"
run 0 "$bin"
check "complete: exit 0 without a word" sh -c "[ $status -eq 0 ] && [ ! -s '$machine/err' ]"
check "complete: only the query" test -z "$(calls)"

# The same machine for the benchmarks: only what they add.
cp "$machine/installed" "$machine/before"
run 0 "$bin" --bench
check "bench: exit 0" test $status -eq 0
check "bench: only the benchmark's packages" test "$(installed_by_apt | tr '\n' ' ')" = \
  "$(printf '%s\n' libbenchmark-dev valgrind g++-multilib libc6-dbg:i386 | sort | tr '\n' ' ')"
# A word it does not take: status 2, one line, nothing asked.
: >"$machine/calls"
run 0 "$bin" --bogus
check "a wrong word: status 2 and one line" sh -c "[ $status -eq 2 ] && [ \$(wc -l <'$machine/err') -eq 1 ]"
check "a wrong word: nothing run" test -z "$(calls)$(grep dpkg-query "$machine/calls")"

# apt-get fails: its own words shown, a non-zero exit.
fresh apt-fails
touch "$machine/apt-fails"
run 0 "$bin"
check "apt fails: non-zero exit" test $status -ne 0
check "apt fails: apt-get's words shown" said "E: Unable to locate package"
check "apt fails: says what failed" said "installing with apt-get failed"

# dpkg-query itself fails: its words shown, a non-zero exit.
fresh dpkg-breaks
touch "$machine/dpkg-query-breaks"
run 0 "$bin"
check "dpkg-query fails: non-zero exit" test $status -ne 0
check "dpkg-query fails: its words shown" said "database is locked"
check "dpkg-query fails: nothing installed" test -z "$(calls)"

# A user with sudo: each step through sudo, sudo asked first.
fresh sudo
run 1000 "$bin"
check "sudo: exit 0" test $status -eq 0
check "sudo: asked first, then every step through it" test "$(steps)" = \
  "sudo -v|sudo dpkg|dpkg --add-architecture|sudo env|apt-get update|sudo env|apt-get install|"
check "sudo: the packages installed" test "$(installed_by_apt | tr '\n' ' ')" = "$(tr '\n' ' ' <<<"$all")"

# A user without sudo: nothing run, the commands for root, and they work when pasted.
fresh no-sudo
run 1000 "$without_sudo" --again ./tarvek
check "no sudo: non-zero exit" test $status -ne 0
check "no sudo: nothing run" test -z "$(calls)"
check "no sudo: the i386 step" said "^  dpkg --add-architecture i386$"
check "no sudo: says how to go on" said "then run ./tarvek again as yourself"
check "no sudo: every line within 80 columns" sh -c "! grep -v '^tarvek: installing\|^tarvek: [0-9]* packages' '$machine/err' | grep -q '.\{81\}'"
commands=$(sed -n '/^  /p' "$machine/err")
(cd "$work" && env -i FAKE_UID=0 PATH="$without_sudo" machine="$machine" bash -ec "$commands") \
  >"$machine/pasted" 2>&1
check "no sudo: the pasted commands work as root" test $? -eq 0
check "no sudo: they install every package" test "$(installed_by_apt | tr '\n' ' ')" = "$(tr '\n' ' ' <<<"$all")"
run 1000 "$without_sudo"
check "no sudo: then set-up passes as the user" sh -c "[ $status -eq 0 ] && [ ! -s '$machine/err' ]"

check "never a failure without a word" test -z "$silent"

echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
