# Shared functions for bench/tasks/*.sh (sourced by bench/run.sh).
# Variables set by run.sh: HELPER (release binary), TOOLS (test tools such as
# testwin), BENCH_TOOLS (linetimer...), OUT (scratch directory, emptied per
# run), ROWS (the table being built), REPS (alternate runs per pair).

now_ns() { date +%s%N; }

# time_ms CMD...: wall time of one run of CMD in milliseconds (output dropped).
time_ms() {
  local start end
  start=$(now_ns)
  "$@" >/dev/null 2>&1
  end=$(now_ns)
  echo "scale=3; ($end - $start) / 1000000" | bc
}

# median: the median of the numbers on standard input, one per line.
median() {
  sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) { print "nan"; exit }
    if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# alternate "CMD_A" "CMD_B": runs A and B in turn REPS times after one warm-up
# each (strings run by bash -c) and prints "median_a median_b" in ms. Taking
# turns spreads the machine's noise over both sides evenly.
alternate() {
  local a=$1 b=$2 i ta=() tb=()
  bash -c "$a" >/dev/null 2>&1 || true
  bash -c "$b" >/dev/null 2>&1 || true
  for ((i = 0; i < REPS; i++)); do
    ta+=("$(time_ms bash -c "$a")")
    tb+=("$(time_ms bash -c "$b")")
  done
  echo "$(printf '%s\n' "${ta[@]}" | median) $(printf '%s\n' "${tb[@]}" | median)"
}

# peak_rss_mb CMD...: the peak resident memory of CMD in MB.
peak_rss_mb() {
  /usr/bin/time -f '%M' -o "$OUT/.rss" "$@" >/dev/null 2>&1 || true
  echo "scale=1; $(tail -1 "$OUT/.rss") / 1024" | bc
}

# row TASK HELPER PEER [QUALITY] [UNIT]: one line of the results table.
# HELPER and PEER are figures in UNIT (default ms); the ratio is HELPER/PEER.
row() {
  local task=$1 ours=$2 theirs=$3 quality=${4:-} unit=${5:-ms} ratio
  ratio=$(awk -v a="$ours" -v b="$theirs" 'BEGIN { if (b + 0 == 0) print "-"; else printf "%.2f", a / b }')
  printf '| %s | %s %s | %s %s | %s | %s |\n' "$task" "$ours" "$unit" "$theirs" "$unit" "$ratio" "$quality" >>"$ROWS"
  printf '  %-50s helper %10s %s   peer %10s %s   ratio %s %s\n' "$task" "$ours" "$unit" "$theirs" "$unit" "$ratio" "$quality"
}

# requests FILE COUNT LINE: writes LINE COUNT times into FILE.
requests() {
  local file=$1 count=$2 line=$3 i
  : >"$file"
  for ((i = 0; i < count; i++)); do printf '%s\n' "$line" >>"$file"; done
}
