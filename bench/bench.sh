# ./tarvek bench [--json] [--svg FILE] [--quick] [--instructions]: times the five functions and
# their peers natively (x86-64, Google Benchmark) and as TARVEK.dll under Wine (i686), or counts
# their instructions (bench/instructions.sh). Read in by ./tarvek, whose build, wine_run, say,
# misuse, usage, $jobs, $root and $caller it uses.
bench() {
  local json=() svg='' quick=() instructions=0
  while [ $# -gt 0 ]; do
    case "$1" in
      --json) json=(--json) ;;
      --svg) [ $# -ge 2 ] || misuse "--svg takes a file name"; svg=$2; shift ;;
      --quick) quick=(--quick) ;;
      --instructions) instructions=1 ;;
      -h|--help) usage; exit 0 ;;
      *) misuse "bench takes --json, --svg FILE, --quick or --instructions, not '$1'" ;;
    esac
    shift
  done
  if [ $instructions -eq 1 ]; then
    build bench
    build bench-i686
    bench/instructions.sh "$jobs" "${#json[@]}"
    return
  fi
  build bench
  build windows-gcc
  local native_svg=() wine_svg=() note
  # What the charts were measured on, so that a figure is never read without its machine.
  note="$(date +%F), $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1), $(nproc) cores, $(
    [ ${#quick[@]} -eq 0 ] && echo 'full run' || echo 'quick run')"
  if [ -n "$svg" ]; then
    case "$svg" in /*) ;; *) svg="$caller/$svg" ;; esac
    native_svg=(--svg "$svg" --note "$note")
  fi
  [ ${#json[@]} -eq 0 ] && say "timing natively (x86-64)"
  build/bench/bin/tarvek_bench "${json[@]}" "${native_svg[@]}" "${quick[@]}" || return
  [ ${#json[@]} -eq 0 ] && { echo; say "timing TARVEK.dll under Wine (i686)"; }
  # Wine's drive Z: is the root folder.
  if [ -n "$svg" ]; then wine_svg=(--svg "Z:$(tr / '\\' <<<"${svg%.svg}-i686.svg")" --note "$note"); fi
  wine_run windows-gcc "$root/build/windows-gcc/bin/tarvek-bench.exe" "${json[@]}" "${wine_svg[@]}" "${quick[@]}" || return
  if [ -n "$svg" ]; then say "charts written to $svg and ${svg%.svg}-i686.svg"; fi
}
