#!/usr/bin/env bash
# Instructions per call of every benchmark case (./tarvek bench --instructions), counted by
# callgrind on the bench (x86-64) and bench-i686 builds, with memcheck over TARVEK's own cases.
# Run from the repository with both builds made: bench/instructions.sh PARALLEL AS_JSON (0 or 1).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
parallel=$1
say() { printf 'tarvek: %s\n' "$*" >&2; }
die() { say "$*"; exit 1; }

# Instructions per call of every benchmark case on both builds, counted by callgrind over one and
# over two rounds of the inputs: the difference is what each further call costs. memcheck watches
# TARVEK's own cases meanwhile.
main() {
  local as_json=$1 work running=0 line index function class variant pattern inputs b
  work=$(mktemp -d)
  for b in bench bench-i686; do
    while IFS=$'\t' read -r index function class variant pattern inputs; do
      count_case "$b" "$index" "$pattern" "$inputs" >"$work/$b.$index" &
      running=$((running + 1))
      if [ "$variant" = TARVEK ]; then
        check_memory "$b" "$index" >"$work/$b.$index.memcheck" &
        running=$((running + 1))
      fi
      while [ $running -ge "$parallel" ]; do wait -n; running=$((running - 1)); done
    done < <(build/$b/bin/bench_instructions --cases)
  done
  wait
  if grep -l failed "$work"/* >/dev/null 2>&1; then
    cat "$work"/* | grep failed >&2
    rm -rf "$work"
    die "counting instructions failed"
  fi
  [ "$as_json" -eq 0 ] && say "memcheck silent on the $(ls "$work"/*.memcheck | wc -l) runs of TARVEK's functions"
  rm -f "$work"/*.memcheck
  build/bench/bin/bench_instructions --cases | while IFS=$'\t' read -r index function class variant pattern inputs; do
    printf '%s\t%s\t%s\t%s\t%s\n' "$function" "$class" "$variant" "$(cat "$work/bench.$index")" \
      "$(cat "$work/bench-i686.$index")"
  done | awk -F '\t' -v json="$as_json" '
    { key = $1 SUBSEP $2
      if ($3 == "TARVEK") { base64[key] = $4; base32[key] = $5 }
      f[NR] = $1; c[NR] = $2; v[NR] = $3; x64[NR] = $4; x86[NR] = $5 }
    END {
      if (!json) {
        print "instructions per call, counted by callgrind (the formula function with its frame;"
        print "ratio to TARVEK'"'"'s function on the same inputs)"
        printf "\n%-18s %-10s %-29s %18s %18s\n", "function", "class", "variant", "x86-64", "i686"
      }
      for (i = 1; i <= NR; ++i) {
        key = f[i] SUBSEP c[i]
        r64 = x64[i] / base64[key]; r32 = x86[i] / base32[key]
        if (json) {
          printf "{\"build\":\"x86-64\",\"function\":\"%s\",\"class\":\"%s\",\"variant\":\"%s\",\"instructions_per_call\":%.1f,\"ratio\":%.3f}\n", f[i], c[i], v[i], x64[i], r64
          printf "{\"build\":\"i686\",\"function\":\"%s\",\"class\":\"%s\",\"variant\":\"%s\",\"instructions_per_call\":%.1f,\"ratio\":%.3f}\n", f[i], c[i], v[i], x86[i], r32
        } else {
          printf "%-18s %-10s %-29s %9.1f (%5.2fx) %9.1f (%5.2fx)\n", f[i], c[i], v[i], x64[i], r64, x86[i], r32
        }
      }
    }'
  rm -rf "$work"
}

# memcheck over one round of a case: every read of TARVEK's functions stays within the texts, each
# of which the harness holds in a heap block of its own length.
check_memory() {
  local log
  log=$(mktemp)
  if ! valgrind --tool=memcheck --error-exitcode=99 -q "build/$1/bin/bench_instructions" "$2" 1 \
       >/dev/null 2>"$log"; then
    echo "failed: memcheck, case $2 on $1: $(head -n 5 "$log")"
  fi
  rm -f "$log"
}

# One case on one build: prints its instructions per call, or "failed ..." when callgrind fails.
count_case() {
  local preset=$1 index=$2 pattern=$3 inputs=$4 out rounds totals=()
  out=$(mktemp -d)
  for rounds in 1 2; do
    if ! valgrind --tool=callgrind --callgrind-out-file="$out/$rounds" --toggle-collect="$pattern" \
         "build/$preset/bin/bench_instructions" "$index" "$rounds" >/dev/null 2>"$out/log"; then
      echo "failed: case $index on $preset: $(tail -n 3 "$out/log")"
      rm -rf "$out"
      return
    fi
    totals+=("$(awk '/^totals:/ {print $2}' "$out/$rounds")")
  done
  rm -rf "$out"
  awk -v a="${totals[0]}" -v b="${totals[1]}" -v n="$inputs" 'BEGIN { printf "%.1f", (b - a) / n }'
}

main "$2"
