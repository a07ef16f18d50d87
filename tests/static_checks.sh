#!/usr/bin/env bash
# The static checks of ./tarvek test: clang-tidy (the checks named in .clang-tidy) over the clang
# cross build's compile commands, and cppcheck, on the library's and the harness's sources. Any
# finding fails; each tool's whole report is shown.
# Run from anywhere: tests/static_checks.sh BUILD_FOLDER JOBS
set -euo pipefail
build=$(cd "$1" && pwd) jobs=$2
cd "$(dirname "${BASH_SOURCE[0]}")/.."
say() { printf 'tarvek: %s\n' "$*" >&2; }

mapfile -t sources < <(ls library/*/*.cpp host/*.cpp host/*/*.cpp)
log=$(mktemp)
trap 'rm -f "$log"' EXIT

if ! printf '%s\n' "${sources[@]}" |
     xargs -P "$jobs" -n 1 clang-tidy --quiet -p "$build" >"$log" 2>&1; then
  grep -v 'warnings\? generated' "$log" >&2
  say "clang-tidy ($(clang-tidy --version | sed -n 's/.*LLVM version //p')) found problems"
  exit 1
fi
# tarvek-run, a Linux program that the cross build makes with the machine's own compiler, has no
# compile commands there: its files are checked with the flags it is built with.
if ! clang-tidy --quiet runner/*.cpp -- -std=c++20 -I . >"$log" 2>&1; then
  grep -v 'warnings\? generated' "$log" >&2
  say "clang-tidy ($(clang-tidy --version | sed -n 's/.*LLVM version //p')) found problems in runner/"
  exit 1
fi
# Newer cppcheck (2.11 on) also says where it limits its analysis of branches: information, not a
# finding, yet counted by --error-exitcode.
if ! cppcheck --std=c++20 --language=c++ --enable=warning,style,performance,portability \
     --inline-suppr --error-exitcode=1 --quiet --suppress=normalCheckLevelMaxBranches \
     -I . -D_WIN32 -D__MINGW32__ -DTARVEK_VERSION='"0"' \
     library host runner >"$log" 2>&1; then
  cat "$log" >&2
  say "cppcheck ($(cppcheck --version)) found problems"
  exit 1
fi
tests/include_rules.sh || { say "an include breaks its folder's rule"; exit 1; }
say "static checks clean: clang-tidy and cppcheck on $((${#sources[@]} + 1)) files, includes as each folder's README allows"
