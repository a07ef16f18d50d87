#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian 12 or 13 machine, and nothing when all of
# it is there (one dpkg-query, silent). As root it runs apt-get itself, through sudo for a user
# who has it (asked once, before anything runs); a user without either is given the commands to
# paste as root. ./tarvek runs it before every job.
#
#   setup/setup.sh [--bench] [--again COMMAND]
#
#   --bench          also what ./tarvek bench needs
#   --again COMMAND  what a user without root is told to run again once root has installed the
#                    packages (default: this script)
#
# Exit status: 0 everything is installed; 1 it could not be installed (the reason above it);
# 2 a word it does not take.
set -Eeuo pipefail

say() { printf 'tarvek: %s\n' "$*" >&2; }
die() { say "$*"; exit 1; }

again=$0
bench=0
while [ $# -gt 0 ]; do
  case "$1" in
    --bench) bench=1 ;;
    --again) [ $# -ge 2 ] || { say "--again takes a command"; exit 2; }; again=$2; shift ;;
    -h|--help) sed -n '2,/^set -Eeuo/{/^#/!d;s/^# \{0,1\}//;p}' "$0"; exit 0 ;;
    *) say "setup takes --bench and --again COMMAND, not '$1'"; exit 2 ;;
  esac
  shift
done

# No exit without a word: what the set-up was doing, and which command failed.
step="starting"
trap 'status=$?; say "failed while $step: \"$BASH_COMMAND\" exited with status $status"; exit $status' ERR
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tarvek-setup.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# Debian packages the build and the tests need, by names that Debian 12 and 13 both have; wine32
# is the 32-bit Wine that runs them, libnova an astronomical library the test calendar is checked
# against, clang's runtime the fuzzer, clang-tidy, cppcheck and clang-format the static checks,
# osslsigncode and openssl the signing of the release and its test, wixl and msitools the MSI.
packages=(cmake make ninja-build g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686
          mingw-w64-i686-dev clang libclang-rt-dev googletest wine wine32:i386 libnova-dev
          clang-tidy cppcheck clang-format osslsigncode openssl wixl msitools)

# Only ./tarvek bench needs these: Google Benchmark, valgrind, the 32-bit libraries for the i686
# build that callgrind counts, and the symbols of that C library, without which memcheck cannot
# start on i686.
bench_packages=(libbenchmark-dev valgrind g++-multilib libc6-dbg:i386)

# Prints those of the given packages that are not installed, one per line. dpkg-query exits with 1
# when it has never heard of a package, which is the usual answer on a fresh machine; anything
# worse is shown.
missing_packages() {
  local status=0 installed
  installed=$(dpkg-query -W -f='${binary:Package} ${Status}\n' "$@" 2>"$scratch/dpkg-query") || status=$?
  if [ $status -gt 1 ]; then
    cat "$scratch/dpkg-query" >&2
    die "could not ask dpkg which packages are installed (dpkg-query exited with status $status)"
  fi
  # A package of the machine's own architecture is listed without its ":amd64".
  installed=" $(awk '$NF == "installed" && $(NF-1) == "ok" {print $1; sub(/:.*/, "", $1); print $1}' \
                <<<"$installed" | tr '\n' ' ') "
  local p
  for p in "$@"; do
    case "$installed" in *" $p "*) ;; *) echo "$p" ;; esac
  done
}

# Whether apt must first learn the i386 architecture for one of the given packages.
needs_i386() {
  case " $* " in *:i386\ *) ;; *) return 1 ;; esac
  [ "$(dpkg --print-architecture)" != i386 ] && ! dpkg --print-foreign-architectures | grep -qx i386
}

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

setup() {
  step="checking which packages are installed"
  command -v dpkg-query >/dev/null || die "set-up needs a Debian system (dpkg and apt-get); see the README for the packages"
  local list missing
  list=$(missing_packages "${packages[@]}" "$@") || exit
  [ -n "$list" ] || return 0
  mapfile -t missing <<<"$list"
  if [ "$(id -u)" -ne 0 ] && ! command -v sudo >/dev/null; then
    paste_as_root "${missing[@]}"
  fi
  local through=''
  [ "$(id -u)" -eq 0 ] || through=' through sudo'
  say "installing ${#missing[@]} packages and what they need with apt-get$through;"
  say "on a fresh machine this takes about 95 s:"
  fold_words "  " "  " "${missing[@]}" >&2
  if [ "$(id -u)" -ne 0 ]; then
    step="asking sudo for root"
    sudo -v || die "sudo did not give root; run ./tarvek setup as root instead"
  fi
  if needs_i386 "${missing[@]}"; then
    step="adding the i386 architecture"
    as_root dpkg --add-architecture i386
  fi
  step="installing packages"
  apt_get "refreshing the package lists" update -q
  apt_get "installing" install -y -q "${missing[@]}"
  step="checking the installed packages"
  list=$(missing_packages "${missing[@]}") || exit
  [ -z "$list" ] || die "apt-get finished, but these are still not installed: $(echo $list)"
  say "set-up done"
}

# Without root or sudo: the exact commands for root to paste, and how to go on.
paste_as_root() {
  say "${#} packages are missing, and installing them needs root (sudo is not installed)."
  say "As root, paste:"
  {
    echo
    if needs_i386 "$@"; then echo "  dpkg --add-architecture i386"; fi
    echo "  apt-get update"
    # One command, folded with backslashes.
    fold_words "  apt-get install -y" "   " "$@" | sed '$!s/$/ \\/'
    echo
  } >&2
  die "then run $again again as yourself."
}

# fold_words FIRST NEXT WORDS...: the words after FIRST, folded into lines within 78 columns, each
# line after the first beginning with NEXT.
fold_words() {
  local first=$1 next=$2; shift 2
  printf '%s\n' "$@" | awk -v line="$first" -v next_line="$next" '
    { if (length(line) + 1 + length($0) > 76) { print line; line = next_line } line = line " " $0 }
    END { print line }'
}

# apt_get DOING ARGS...: runs `apt-get ARGS...` as root with its output in a log, saying every few
# seconds how far it has come (downloading, unpacking, setting up, each counted against the
# packages to install), so that a fresh machine's minutes of installing are never silent. On
# failure the end of the log is shown.
apt_get() {
  local doing=$1; shift
  local log=$scratch/apt.log done=$scratch/apt.status
  : >"$log"
  rm -f "$done"
  # The lock wait covers a fresh machine whose own updates hold apt for a while.
  { status=0
    as_root env DEBIAN_FRONTEND=noninteractive LC_ALL=C apt-get -o DPkg::Lock::Timeout=300 "$@" \
      </dev/null >>"$log" 2>&1 || status=$?
    echo $status >"$done"; } &
  local pid=$! said='' said_at=$SECONDS now started=$SECONDS
  say "apt-get: $doing"
  while kill -0 "$pid" 2>/dev/null; do
    sleep 1
    now=$(apt_progress "$log")
    if { [ -n "$now" ] && [ "$now" != "$said" ] && [ $((SECONDS - said_at)) -ge 5 ]; } ||
       [ $((SECONDS - said_at)) -ge 12 ]; then
      say "apt-get: ${now:-$doing} ($((SECONDS - started)) s)"
      said=$now said_at=$SECONDS
    fi
  done
  wait "$pid" || true
  local status
  status=$(cat "$done" 2>/dev/null || echo unknown)
  if [ "$status" != 0 ]; then
    tail -n 30 "$log" >&2
    die "$doing with apt-get failed (status $status; above: the end of apt-get's output)"
  fi
}

# How far apt-get has come, from its own lines: "N newly installed", "Get:", "Fetched",
# "Unpacking", "Setting up".
apt_progress() {
  awk '/ newly installed/ { total = $1 + $3 }
       /^Need to get / { size = $4 " " $5 }
       /^Get:/ { got++ }
       /^Fetched / { phase = "unpacked" }
       /^Unpacking / { unpacked++; phase = "unpacked" }
       /^Setting up / { set++; phase = "set up" }
       END {
         if (!total) exit
         if (phase == "set up") printf "set up %d of %d packages\n", set, total
         else if (phase) printf "unpacked %d of %d packages\n", unpacked, total
         else printf "downloading %d packages (%s): %d fetched\n", total, size, got
       }' "$1"
}

if [ $bench -eq 1 ]; then setup "${bench_packages[@]}"; else setup; fi
