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

# coprocess_ms COUNT LINE: the median time in ms of one reply beyond the co-process
# loop's 10 ms turn, over COUNT copies of request LINE sent in turn to one
# fresh co-process.
coprocess_ms() {
  local file median
  file=$(mktemp "$OUT/requests.XXXXXX")
  requests "$file" "$1" "$2"
  read -r median _ _ < <("$BENCH_TOOLS/linetimer" "$file" "$HELPER" --helper)
  echo "scale=3; $median - 10" | bc
}

# The windows of a task's scene. scene_start NAME CMD... runs CMD in the
# background with its standard input a fifo held open here ($OUT/NAME.in)
# and its output in $OUT/NAME.out; scene_stop closes every fifo, which ends
# the windows, and waits for them (killing one that stays).
scene_pids=() scene_fds=()
scene_start() {
  local name=$1 fd
  shift
  mkfifo "$OUT/$name.in"
  "$@" <"$OUT/$name.in" >"$OUT/$name.out" &
  scene_pids+=($!)
  exec {fd}>"$OUT/$name.in"
  scene_fds+=("$fd")
}

# scene_wait NAME [WORD]: waits (up to 5 s) until window NAME has written WORD,
# or anything when no WORD is given.
scene_wait() {
  local out=$OUT/$1.out
  for _ in $(seq 100); do
    if [[ -n "${2:-}" ]]; then grep -q "$2" "$out" 2>/dev/null && return; else [[ -s "$out" ]] && return; fi
    sleep 0.05
  done
}

scene_stop() {
  local fd p
  for fd in "${scene_fds[@]}"; do exec {fd}>&-; done
  for p in "${scene_pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$p" 2>/dev/null || break; sleep 0.02; done
    kill "$p" 2>/dev/null || true
  done
  wait "${scene_pids[@]}" 2>/dev/null || true
  scene_pids=() scene_fds=()
}

# solid_window APP_ID TITLE COLOR SIZE: a Wayland window of one colour
# (tests/tools/wayland/solid_client) in the scene, once it has drawn.
solid_window() {
  scene_start "$1" "$TOOLS/wayland/solid_client" --app-id "$1" --title "$2" --color "$3" --size "$4"
  scene_wait "$1" ready
}

# scene_apps: desktop entries for the applications bench.work, bench.vault
# and bench.chat (named Work, Vault and Chat), found before the system's.
scene_apps() {
  local entry id name
  mkdir -p "$OUT/apps/applications"
  for entry in "bench.work Work" "bench.vault Vault" "bench.chat Chat"; do
    read -r id name <<<"$entry"
    printf '[Desktop Entry]\nType=Application\nName=%s\nExec=true\n' "$name" \
      >"$OUT/apps/applications/$id.desktop"
  done
  export XDG_DATA_DIRS="$OUT/apps:/usr/share"
}

# in_session BACKEND TASK [VAR=VALUE...]: runs bench/tasks/TASK.sh in a
# Wayland session of its own (scripts/with-wayland.sh, 1920x1080) with the
# variables given; inside it HELPER_WAYLAND_COMPOSITOR names the compositor.
in_session() {
  local backend=$1 task=$2 bench
  shift 2
  bench=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
  env "$@" WAYLAND_BACKEND="$backend" WAYLAND_SIZE=1920x1080 HELPER_TOOLS_DIR="$TOOLS" \
    "$bench/../scripts/with-wayland.sh" \
    bash -c "source '$bench/lib.sh'; source '$bench/tasks/$task.sh'"
}
