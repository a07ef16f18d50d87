#!/usr/bin/env bash
# The batch's throughput: lines per second of `tarvek-host batch` for every function in both
# forms, through the build's tarvek-run as ./tarvek runs it, beside the floor, a plain native
# converter writing the same rows of DTSToDateTime (bench/batch_floor.cpp), whose rows are checked
# to be the harness's byte for byte first. Each figure is the median of three runs, in one run;
# "÷ floor" is the time per line against the floor's in the same form.
#
#   bench/batch.sh BUILD FLOOR [--quick] [--json]
set -euo pipefail
build=$1 floor=$2
shift 2
lines=2000000 json=0
for word in "$@"; do
  case "$word" in --quick) lines=200000 ;; --json) json=1 ;; esac
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$floor" --make "$lines" "$work/dates.txt"
# As ./tarvek runs a batch: tarvek-run's harness route, whose wineserver stays up between runs (a
# program started while the last one's prefix shuts down waits seconds for it to start again).
harness() { "$build/bin/tarvek-run" harness batch "$@" </dev/null; }
# The floor does the harness's work: the same rows, byte for byte.
"$floor" "$work/dates.txt" >"$work/floor.tsv"
harness DTSToDateTime "$work/dates.txt" >"$work/harness.tsv"
cmp -s "$work/floor.tsv" "$work/harness.tsv" ||
  { echo "batch.sh: the floor's rows are not the harness's" >&2; exit 1; }
"$floor" "$work/dates.txt" --json >"$work/floor.tsv"
harness DTSToDateTime "$work/dates.txt" --json >"$work/harness.tsv"
cmp -s "$work/floor.tsv" "$work/harness.tsv" ||
  { echo "batch.sh: the floor's JSON rows are not the harness's" >&2; exit 1; }
rm -f "$work/floor.tsv" "$work/harness.tsv"

# seconds COMMAND...: the median wall time of three runs, the output into a file, as a user writes
# it.
seconds() {
  local runs=() i start
  for i in 1 2 3; do
    start=$EPOCHREALTIME
    "$@" >"$work/out"
    runs+=("$(awk -v end="$EPOCHREALTIME" -v start="$start" 'BEGIN { print end - start }')")
  done
  printf '%s\n' "${runs[@]}" | sort -g | sed -n 2p
}
floor_text=$(seconds "$floor" "$work/dates.txt")
floor_json=$(seconds "$floor" "$work/dates.txt" --json)
rate() { awk -v n="$lines" -v s="$1" 'BEGIN { printf "%.2f M", n / s / 1e6 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
functions=$("$build/bin/tarvek-run" program "$build/bin/tarvek-host.exe" list --json </dev/null |
  grep -o '"name":"[A-Za-z]*"' | cut -d'"' -f4)
if [ $json -eq 0 ]; then
  printf 'batch of %d canonical lines (lines per second; ÷ floor: time per line against the floor)\n' "$lines"
  printf '  %-20s %10s %10s %14s %14s\n' function text json "text ÷ floor" "json ÷ floor"
fi
for f in $functions; do
  text=$(seconds harness "$f" "$work/dates.txt")
  as_json=$(seconds harness "$f" "$work/dates.txt" --json)
  if [ $json -eq 0 ]; then
    printf '  %-20s %10s %10s %14s %14s\n' "$f" "$(rate "$text")" "$(rate "$as_json")" \
      "$(ratio "$text" "$floor_text")" "$(ratio "$as_json" "$floor_json")"
  else
    printf '{"batch":"%s","lines":%d,"text_seconds":%s,"json_seconds":%s,"text_to_floor":%s,"json_to_floor":%s}\n' \
      "$f" "$lines" "$text" "$as_json" "$(ratio "$text" "$floor_text")" "$(ratio "$as_json" "$floor_json")"
  fi
done
if [ $json -eq 0 ]; then
  printf '  %-20s %10s %10s\n' "floor (native)" "$(rate "$floor_text")" "$(rate "$floor_json")"
else
  printf '{"batch":"floor","lines":%d,"text_seconds":%s,"json_seconds":%s}\n' "$lines" "$floor_text" "$floor_json"
fi
