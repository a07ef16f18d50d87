#!/usr/bin/env bash
# The batch's throughput: lines per second of `tarvek-host batch` for every function in both
# forms, through the build's tarvek-run as ./tarvek runs it, beside the floor, a plain native
# converter writing the same rows of the same function (bench/batch_floor.cpp), whose rows are
# checked to be the harness's byte for byte first. The floor and the harness run in turn, five
# pairs per function and form, on the same file, the output into a file; each figure is a median,
# and "÷ floor" the median of the pairs' ratios of time per line. A table, JSON lines (--json),
# and a bar chart (--svg FILE, with --note TEXT under its title).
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
functions=$("$build/bin/tarvek-run" program "$build/bin/tarvek-host.exe" list --json </dev/null |
  grep -o '"name":"[A-Za-z]*"' | cut -d'"' -f4)
# The floor does the harness's work: the same rows, byte for byte, of every function in both forms.
for f in $functions; do
  for form in text json; do
    as=()
    [ $form = text ] || as=(--json)
    "$floor" "$f" "$work/dates.txt" "${as[@]}" >"$work/floor.tsv"
    harness "$f" "$work/dates.txt" "${as[@]}" >"$work/harness.tsv"
    cmp -s "$work/floor.tsv" "$work/harness.tsv" ||
      { echo "batch.sh: the floor's $form rows of $f are not the harness's" >&2; exit 1; }
  done
done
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
  local h=() f=() r=() a b
  for _ in 1 2 3 4 5; do
    b=$(seconds "$floor" "$1" "$work/dates.txt" "${@:2}")
    a=$(seconds harness "$1" "$work/dates.txt" "${@:2}")
    h+=("$a") f+=("$b") r+=("$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.2f", a / b }')")
  done
  echo "$(median "${h[@]}") $(median "${f[@]}") $(median "${r[@]}")"
}
rate() { awk -v n="$lines" -v s="$1" 'BEGIN { printf "%.2f M", n / s / 1e6 }'; }
if [ $json -eq 0 ]; then
  printf 'batch of %d canonical lines, lines per second, beside the floor (a plain native\n' "$lines"
  printf 'converter of the same rows); ÷ floor: time per line against the floor\n'
  # (a column of "÷" is one byte wider than it shows)
  printf '  %-17s %9s %9s %10s %9s %9s %10s\n' function text floor "÷ floor" json floor "÷ floor"
fi
bars=()
for f in $functions; do
  read -r text floor_text text_ratio <<<"$(pairs "$f")"
  read -r as_json floor_json json_ratio <<<"$(pairs "$f" --json)"
  bars+=("$f $text $as_json $floor_text $floor_json")
  if [ $json -eq 0 ]; then
    printf '  %-17s %9s %9s %9s %9s %9s %9s\n' "$f" "$(rate "$text")" "$(rate "$floor_text")" \
      "$text_ratio" "$(rate "$as_json")" "$(rate "$floor_json")" "$json_ratio"
  else
    printf '{"batch":"%s","lines":%d,"text_seconds":%s,"json_seconds":%s,"floor_text_seconds":%s,"floor_json_seconds":%s,"text_to_floor":%s,"json_to_floor":%s}\n' \
      "$f" "$lines" "$text" "$as_json" "$floor_text" "$floor_json" "$text_ratio" "$json_ratio"
  fi
done
[ -n "$svg" ] || exit 0
# The chart: ns per line, four bars per function: the harness and the floor, text and JSON.
printf '%s\n' "${bars[@]}" | awk -v lines="$lines" -v note="$note" '
  { name[NR] = $1
    for (k = 1; k <= 4; k++) { ns[NR, k] = $(k + 1) * 1e9 / lines; if (ns[NR, k] > top) top = ns[NR, k] } }
  END {
    split("text|floor, text|JSON|floor, JSON", label, "|")
    split("#2166ac|#92c5de|#e08214|#fdb863", colour, "|")
    step = 50; while (top > step * 8) step *= 2; top = step * (int(top / step) + 1)
    left = 160; width = 420; row = 48
    printf "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" font-family=\"sans-serif\" font-size=\"11\">\n", left + width + 130, 70 + NR * row + 30
    printf "<rect width=\"100%%\" height=\"100%%\" fill=\"white\"/>\n"
    printf "<text x=\"10\" y=\"16\" font-size=\"13\">tarvek-host batch of %d lines, and a native converter of the same rows: ns per line</text>\n", lines
    printf "<text x=\"10\" y=\"31\" fill=\"#555\">%s</text>\n", note
    for (v = 0; v <= top; v += step) {
      x = left + width * v / top
      printf "<line x1=\"%.1f\" x2=\"%.1f\" y1=\"50\" y2=\"%d\" stroke=\"#ddd\"/>\n", x, x, 50 + NR * row
      printf "<text x=\"%.1f\" y=\"%d\" text-anchor=\"middle\">%d</text>\n", x, 64 + NR * row, v
    }
    for (i = 1; i <= NR; i++) {
      y = 50 + (i - 1) * row + 4
      printf "<text x=\"%d\" y=\"%d\" text-anchor=\"end\">%s</text>\n", left - 6, y + 23, name[i]
      for (k = 1; k <= 4; k++) {
        by = y + (k - 1) * 10
        printf "<rect x=\"%d\" y=\"%d\" width=\"%.1f\" height=\"9\" fill=\"%s\"><title>%s %.0f ns</title></rect>\n", left, by, width * ns[i, k] / top, colour[k], label[k], ns[i, k]
        printf "<text x=\"%.1f\" y=\"%d\" font-size=\"8\">%.0f</text>\n", left + width * ns[i, k] / top + 3, by + 8, ns[i, k]
      }
    }
    for (k = 1; k <= 4; k++)
      printf "<rect x=\"%d\" y=\"%d\" width=\"12\" height=\"12\" fill=\"%s\"/><text x=\"%d\" y=\"%d\">%s</text>\n", left + width + 20, 30 + k * 20, colour[k], left + width + 38, 40 + k * 20, label[k]
    print "</svg>"
  }' >"$svg"
