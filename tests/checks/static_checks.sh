#!/usr/bin/env bash
# The static checks of ./tarvek test: clang-tidy (the checks named in .clang-tidy) over the clang
# cross build's compile commands, and cppcheck, on the library's and the harness's sources, and
# clang-format (.clang-format) on every C++ file. Any finding fails; each tool's whole report is
# shown.
# Run from anywhere: tests/checks/static_checks.sh BUILD_FOLDER PARALLEL
set -euo pipefail
build=$(cd "$1" && pwd) parallel=$2
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
say() { printf 'tarvek: %s\n' "$*" >&2; }

mapfile -t sources < <(ls library/*/*.cpp host/*.cpp host/*/*.cpp host/*/*/*.cpp)
log=$(mktemp)
trap 'rm -f "$log"' EXIT

if ! printf '%s\n' "${sources[@]}" |
     xargs -P "$parallel" -n 1 clang-tidy --quiet -p "$build" >"$log" 2>&1; then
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
# Every C++ file as .clang-format lays it out: the files it would change, with its changes.
mapfile -t cxx < <(find library host runner tests bench fuzz \( -name '*.cpp' -o -name '*.h' \) | sort)
unformatted=()
for f in "${cxx[@]}"; do
  clang-format --style=file "$f" | cmp -s - "$f" || unformatted+=("$f")
done
if [ ${#unformatted[@]} -gt 0 ]; then
  for f in "${unformatted[@]}"; do clang-format --style=file "$f" | diff -u "$f" - >&2; done
  say "clang-format ($(clang-format --version | sed -n 's/.*version //p')) lays out ${#unformatted[@]} files otherwise: ${unformatted[*]} (clang-format -i FILE rewrites one)"
  exit 1
fi
tests/checks/include_rules.sh || { say "an include breaks its folder's rule"; exit 1; }
say "static checks clean: clang-tidy and cppcheck on $((${#sources[@]} + 1)) files, clang-format on ${#cxx[@]}, includes as each folder's README allows"
