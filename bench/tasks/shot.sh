# Screenshots: one-shot `shot main` against scrot at the same JPEG quality,
# the co-process cost per shot beyond the loop's turn, and the composed path
# (two left-out applications over part of the screen) against the fast path.
# Each window reads its commands from a fifo held open here; closing it
# ends the window.
pids=() fds=()
for scene_window in "Work 33cc66 1200x700+300+200" "Vault 3366cc 600x400+100+100" "Chat cc3366 500x500+900+300"; do
  read -r class color geometry <<<"$scene_window"
  mkfifo "$OUT/$class.in"
  "$TOOLS/testwin" --class "$class" --color "$color" --geometry "$geometry" <"$OUT/$class.in" >"$OUT/$class.id" &
  pids+=($!)
  exec {fd}>"$OUT/$class.in"
  fds+=("$fd")
done
for class in Work Vault Chat; do
  for _ in $(seq 100); do [[ -s "$OUT/$class.id" ]] && break; sleep 0.05; done
done

read -r ours theirs < <(alternate "$HELPER shot main 0 $OUT/a" "scrot -o -q 72 $OUT/b.jpg")
row "shot main 1920x1080, one process, vs scrot -q 72" "$ours" "$theirs"

requests "$OUT/fast.txt" 200 "[\"shot\",\"main\",\"0\",\"$OUT/c\"]"
requests "$OUT/hidden.txt" 200 "[\"shot\",\"main\",\"0\",\"$OUT/d\",\"@vault\",\"@chat\"]"
requests "$OUT/none.txt" 200 '["nosuchcommand"]'
read -r fast _ _ < <("$BENCH_TOOLS/linetimer" "$OUT/fast.txt" "$HELPER" --helper)
read -r hidden _ _ < <("$BENCH_TOOLS/linetimer" "$OUT/hidden.txt" "$HELPER" --helper)
read -r none _ _ < <("$BENCH_TOOLS/linetimer" "$OUT/none.txt" "$HELPER" --helper)
row "co-process shot main beyond the 10 ms turn (median of 200)" \
  "$(echo "scale=3; $fast - 10" | bc)" "$(echo "scale=3; $none - 10" | bc)" "peer: empty command"
row "co-process shot, two apps left out vs fast path (median of 200)" \
  "$(echo "scale=3; $hidden - 10" | bc)" "$(echo "scale=3; $fast - 10" | bc)" "composed vs direct read"

for fd in "${fds[@]}"; do exec {fd}>&-; done
for p in "${pids[@]}"; do
  for _ in $(seq 50); do kill -0 "$p" 2>/dev/null || break; sleep 0.02; done
  kill "$p" 2>/dev/null || true
done
wait "${pids[@]}" 2>/dev/null || true
