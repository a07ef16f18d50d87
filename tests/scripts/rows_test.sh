#!/usr/bin/env bash
# Every function's batch rows, in both forms, over fixed inputs, byte for byte as recorded in
# tests/fixtures/rows/rows.sha256: dates of every fourth-character year and month and day edge in
# several spellings, day numbers and counts of seconds around every edge of the readings, odd
# bytes (NUL, controls, bytes that are no UTF-8, a long line, CRLF, no last new line), UTF-16 with
# its mark and UTF-8 with its. A change to the rows' writers that changes a byte fails here,
# naming the function, form and input. Prints "N passed, N failed".
#   rows_test.sh BUILD [--record]   (--record: write the sums anew, from this build's harness)
set -uo pipefail
record=${2:-}
# (from the folder it was given in: the checks below work in a scratch folder of their own)
build=$(cd "${1:-}" 2>/dev/null && pwd) || { echo "rows: no build folder '${1:-}'" >&2; exit 2; }
fixtures=$(cd "$(dirname "${BASH_SOURCE[0]}")/../fixtures/rows" && pwd)
# shellcheck source=tests/scripts/script_checks.sh
source "$(dirname "${BASH_SOURCE[0]}")/script_checks.sh"

awk -v what=dates -f "$fixtures/make_inputs.awk" >dates.txt
awk -v what=values -f "$fixtures/make_inputs.awk" >values.txt
{ printf '1999-12-31 23:59:59'; head -c 100000 /dev/zero | tr '\0' '7'; printf '\n'; } >long.txt
cp "$fixtures/odd.bin" "$fixtures/utf16.txt" "$fixtures/utf8-bom.txt" .
functions=$("$build/bin/tarvek-run" program "$build/bin/tarvek-host.exe" list --json </dev/null |
  grep -o '"name":"[A-Za-z]*"' | cut -d'"' -f4)
check "the harness lists the functions" test -n "$functions"
# rows F FORM INPUT: the sum of the rows, with the run's status, size and messages in $work/run.
rows() {
  local flag=()
  [ "$2" = text ] || flag=(--json)
  "$build/bin/tarvek-run" program "$build/bin/tarvek-host.exe" batch "$1" "$3" "${flag[@]}" \
    </dev/null >"$work/run.out" 2>"$work/run.err"
  echo "status $?, $(wc -c <"$work/run.out") bytes, $(head -c 200 "$work/run.err" | tr '\n' ' ')" >"$work/run"
  sha256sum <"$work/run.out" | cut -d' ' -f1
}
sums=$work/rows.sha256
: >"$sums"
for f in $functions; do
  for input in dates.txt values.txt long.txt odd.bin utf16.txt utf8-bom.txt; do
    for form in text json; do
      sum=$(rows "$f" "$form" "$input")
      echo "$f $form $input $sum $(cat "$work/run")" >>"$sums"
    done
  done
done
if [ "$record" = --record ]; then
  # A recording that gathered nothing, or fewer sums than it would replace, writes nothing.
  made=$(wc -l <"$sums") had=$(wc -l <"$fixtures/rows.sha256")
  if [ -z "$functions" ] || [ "$made" -lt "$had" ] || [ "$made" -eq 0 ]; then
    echo "rows: gathered $made sums, fewer than the $had recorded; nothing written" >&2
    exit 1
  fi
  cut -d' ' -f1-4 "$sums" >"$fixtures/rows.sha256"
  echo "recorded $(wc -l <"$sums") sums in $fixtures/rows.sha256"
  exit 0
fi
while read -r f form input sum first; do
  expected=$(awk -v f="$f" -v form="$form" -v i="$input" '$1 == f && $2 == form && $3 == i {print $4}' \
    "$fixtures/rows.sha256")
  if [ -z "$expected" ]; then
    # (a function or form the library or harness gained: its rows are recorded once looked at)
    echo "rows: $f $form over $input has no sum in tests/fixtures/rows/rows.sha256; look at its" \
      "rows, then record them: tests/scripts/rows_test.sh BUILD --record" >&2
  elif [ "$sum" != "$expected" ]; then
    # Once seen under Debian 13's Wine in a full parallel test run: eleven runs in a row that gave
    # other bytes, while every other run and the same tree's other build matched. A run that
    # differs is run again, and what the first one did is said either way, so that a harness whose
    # rows changed still fails and a run that Wine cut short is seen.
    sum=$(rows "$f" "$form" "$input")
    echo "rows: $f $form over $input differed in its first run ($first); again: $(cat "$work/run")" >&2
  fi
  check "$f $form over $input: the rows as recorded" test "$sum" = "$expected"
done <"$sums"
check "every recorded row set was made ($(wc -l <"$sums") of $(wc -l <"$fixtures/rows.sha256"))" \
  test "$(wc -l <"$sums")" = "$(wc -l <"$fixtures/rows.sha256")"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
