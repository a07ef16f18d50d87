#!/usr/bin/env bash
# Times the functions and their peers natively (x86-64, Google Benchmark) and as TARVEK.dll
# under Wine (i686), then the harness's batch against a plain native converter (bench/batch.sh),
# or counts the functions' instructions (bench/instructions.sh). ./tarvek bench builds
# what it needs and runs it in the caller's folder; by hand, after the same builds:
#
#   bench/bench.sh [--parallel N] [--json] [--svg FILE] [--quick] [--instructions]
#   bench/bench.sh --check [WORD...]   only check the words and the chart's folder
#
# The timing needs the bench and windows-gcc builds, and runs the latter under Wine in that
# build's prefix (through its tarvek-run); the counting needs the bench and bench-i686 builds. A relative
# FILE is the current folder's.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
say() { printf 'tarvek: %s\n' "$*" >&2; }
misuse() { say "$*"; exit 2; }

parallel=$(nproc 2>/dev/null || echo 2)
json=() svg='' quick=() instructions=0 check=0
while [ $# -gt 0 ]; do
  case "$1" in
    --json) json=(--json) ;;
    --svg) [ $# -ge 2 ] || misuse "--svg takes a file name"; svg=$2; shift ;;
    --quick) quick=(--quick) ;;
    --instructions) instructions=1 ;;
    --parallel) [ $# -ge 2 ] || misuse "--parallel takes a number"; parallel=$2; shift ;;
    --check) check=1 ;;
    -h|--help) sed -n '2,/^set -euo/{/^#/!d;s/^# \{0,1\}//;p}' "${BASH_SOURCE[0]}"; exit 0 ;;
    *) misuse "bench takes --json, --svg FILE, --quick or --instructions, not '$1'" ;;
  esac
  shift
done
case "$parallel" in ''|*[!0-9]*|0) misuse "--parallel takes a whole number above 0, not '$parallel'" ;; esac
if [ -n "$svg" ]; then
  [ $instructions -eq 0 ] || misuse "--svg draws the timings; --instructions has no chart"
  case "$svg" in /*) ;; *) svg="$PWD/$svg" ;; esac
  # Said before a minute of timing, not after it.
  folder=$(dirname "$svg")
  [ -d "$folder" ] || misuse "--svg $svg: there is no folder $folder"
  [ -w "$folder" ] || misuse "--svg $svg: the folder $folder cannot be written"
fi
[ $check -eq 0 ] || exit 0
cd "$root"

if [ $instructions -eq 1 ]; then
  exec bench/instructions.sh "$parallel" "${#json[@]}"
fi
native_svg=() wine_svg=()
# What the charts were measured on, so that a figure is never read without its machine.
note="$(date +%F), $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1), $(nproc) cores, $(
  [ ${#quick[@]} -eq 0 ] && echo 'full run' || echo 'quick run')"
[ -z "$svg" ] || native_svg=(--svg "$svg" --note "$note")
[ ${#json[@]} -eq 0 ] && say "timing natively (x86-64)"
build/bench/bin/tarvek_bench "${json[@]}" "${native_svg[@]}" "${quick[@]}"
[ ${#json[@]} -eq 0 ] && { echo; say "timing TARVEK.dll under Wine (i686)"; }
# Wine's drive Z: is the root folder.
[ -z "$svg" ] || wine_svg=(--svg "Z:$(tr / '\\' <<<"${svg%.svg}-i686.svg")" --note "$note")
"$root/build/windows-gcc/bin/tarvek-run" program "$root/build/windows-gcc/bin/tarvek-bench.exe" \
  "${json[@]}" "${wine_svg[@]}" "${quick[@]}"
[ ${#json[@]} -eq 0 ] && { echo; say "timing the harness's batch against a plain native converter"; }
batch_svg=()
[ -z "$svg" ] || batch_svg=(--svg "${svg%.svg}-batch.svg" --note "$note")
bench/batch.sh "$root/build/windows-gcc" "$root/build/bench/bin/tarvek_batch_floor" "${json[@]}" "${quick[@]}" \
  "${batch_svg[@]}"
[ -z "$svg" ] || say "charts written to $svg, ${svg%.svg}-i686.svg and ${svg%.svg}-batch.svg"
