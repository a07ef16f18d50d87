#!/usr/bin/env bash
# The batch's throughput: lines per second of `tarvek-host batch` for every function in both
# forms, through the build's tarvek-run as ./tarvek runs it, beside the floor, a plain native
# converter writing the same rows of DTSToDateTime (bench/batch_floor.cpp), whose rows are checked
# to be the harness's byte for byte first. The floor and the harness run in turn, five pairs per
# function and form, on the same file, the output into a file; each figure is a median, and
# "÷ floor" the median of the pairs' ratios of time per line. A table, JSON lines (--json), and a
# bar chart (--svg FILE, with --note TEXT under its title).
#
#   bench/batch.sh BUILD FLOOR [--quick] [--json] [--svg FILE --note TEXT]
set -euo pipefail
build=$1 floor=$2
shift 2
# Ten million lines, as a data set's column is: Wine's start (a tenth of a second) is then a few
# per cent of a run, not a third of it.
lines=10000000 json=0 svg='' note=''
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) lines=1000000 ;;
    --json) json=1 ;;
    --svg) svg=$2; shift ;;
    --note) note=$2; shift ;;
  esac
  shift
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

# seconds COMMAND...: the wall time of one run, the output into a new file, as a user writes it.
# The file is written out to the disk and removed after the clock stops, so that no run pays for
# the last one's writes.
seconds() {
  local start=$EPOCHREALTIME end
  "$@" >"$work/out"
  end=$EPOCHREALTIME
  sync "$work/out"
  rm -f "$work/out"
  awk -v end="$end" -v start="$start" 'BEGIN { print end - start }'
}
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# pairs F [--json]: "harness floor ratio", the medians of five pairs run in turn (this machine's
# speed drifts by a third from minute to minute; a pair's ratio drifts less).
pairs() {
  local h=() f=() r=() i a b
  for i in 1 2 3 4 5; do
    b=$(seconds "$floor" "$work/dates.txt" "${@:2}")
    a=$(seconds harness "$1" "$work/dates.txt" "${@:2}")
    h+=("$a") f+=("$b") r+=("$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.2f", a / b }')")
  done
  echo "$(median "${h[@]}") $(median "${f[@]}") $(median "${r[@]}")"
}
rate() { awk -v n="$lines" -v s="$1" 'BEGIN { printf "%.2f M", n / s / 1e6 }'; }
functions=$("$build/bin/tarvek-run" program "$build/bin/tarvek-host.exe" list --json </dev/null |
  grep -o '"name":"[A-Za-z]*"' | cut -d'"' -f4)
if [ $json -eq 0 ]; then
  printf 'batch of %d canonical lines (lines per second; ÷ floor: time per line against the floor)\n' "$lines"
  printf '  %-20s %10s %10s %14s %14s\n' function text json "text ÷ floor" "json ÷ floor"
fi
floors_text=() floors_json=() bars=()
for f in $functions; do
  read -r text floor_text text_ratio <<<"$(pairs "$f")"
  read -r as_json floor_json json_ratio <<<"$(pairs "$f" --json)"
  floors_text+=("$floor_text") floors_json+=("$floor_json")
  bars+=("$f $text $as_json")
  if [ $json -eq 0 ]; then
    printf '  %-20s %10s %10s %14s %14s\n' "$f" "$(rate "$text")" "$(rate "$as_json")" \
      "$text_ratio" "$json_ratio"
  else
    printf '{"batch":"%s","lines":%d,"text_seconds":%s,"json_seconds":%s,"text_to_floor":%s,"json_to_floor":%s}\n' \
      "$f" "$lines" "$text" "$as_json" "$text_ratio" "$json_ratio"
  fi
done
# The floor's figure: the median of its runs beside every function.
floor_text=$(median "${floors_text[@]}")
floor_json=$(median "${floors_json[@]}")
if [ $json -eq 0 ]; then
  printf '  %-20s %10s %10s\n' "floor (native)" "$(rate "$floor_text")" "$(rate "$floor_json")"
else
  printf '{"batch":"floor","lines":%d,"text_seconds":%s,"json_seconds":%s}\n' "$lines" "$floor_text" "$floor_json"
fi
[ -n "$svg" ] || exit 0
# The chart: ns per line, a pair of bars (text, JSON) per function and for the floor.
bars+=("floor $floor_text $floor_json")
printf '%s\n' "${bars[@]}" | awk -v lines="$lines" -v note="$note" '
  { name[NR] = $1; text[NR] = $2 * 1e9 / lines; json[NR] = $3 * 1e9 / lines
    if (json[NR] > top) top = json[NR]; if (text[NR] > top) top = text[NR] }
  END {
    step = 50; while (top > step * 8) step *= 2; top = step * (int(top / step) + 1)
    left = 160; width = 420; row = 34
    printf "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" font-family=\"sans-serif\" font-size=\"11\">\n", left + width + 120, 70 + NR * row + 30
    printf "<rect width=\"100%%\" height=\"100%%\" fill=\"white\"/>\n"
    printf "<text x=\"10\" y=\"16\" font-size=\"13\">tarvek-host batch of %d lines: ns per line (shorter is faster)</text>\n", lines
    printf "<text x=\"10\" y=\"31\" fill=\"#555\">%s</text>\n", note
    for (v = 0; v <= top; v += step) {
      x = left + width * v / top
      printf "<line x1=\"%.1f\" x2=\"%.1f\" y1=\"50\" y2=\"%d\" stroke=\"#ddd\"/>\n", x, x, 50 + NR * row
      printf "<text x=\"%.1f\" y=\"%d\" text-anchor=\"middle\">%d</text>\n", x, 64 + NR * row, v
    }
    for (i = 1; i <= NR; i++) {
      y = 50 + (i - 1) * row + 4
      printf "<text x=\"%d\" y=\"%d\" text-anchor=\"end\">%s</text>\n", left - 6, y + 17, name[i] == "floor" ? "floor (native)" : name[i]
      printf "<rect x=\"%d\" y=\"%d\" width=\"%.1f\" height=\"12\" fill=\"#2166ac\"><title>text %.0f ns</title></rect>\n", left, y, width * text[i] / top, text[i]
      printf "<text x=\"%.1f\" y=\"%d\" font-size=\"9\">%.0f</text>\n", left + width * text[i] / top + 3, y + 10, text[i]
      printf "<rect x=\"%d\" y=\"%d\" width=\"%.1f\" height=\"12\" fill=\"#e08214\"><title>JSON %.0f ns</title></rect>\n", left, y + 13, width * json[i] / top, json[i]
      printf "<text x=\"%.1f\" y=\"%d\" font-size=\"9\">%.0f</text>\n", left + width * json[i] / top + 3, y + 23, json[i]
    }
    printf "<rect x=\"%d\" y=\"50\" width=\"12\" height=\"12\" fill=\"#2166ac\"/><text x=\"%d\" y=\"60\">text</text>\n", left + width + 20, left + width + 38
    printf "<rect x=\"%d\" y=\"70\" width=\"12\" height=\"12\" fill=\"#e08214\"/><text x=\"%d\" y=\"80\">JSON</text>\n", left + width + 20, left + width + 38
    print "</svg>"
  }' >"$svg"
