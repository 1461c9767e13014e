# sway (wlroots) at 1920x1080: one-shot `shot main` (a JPEG file) against
# grim writing uncompressed PPM (Debian's grim is built without JPEG, and
# its PNG encoder is slower still), and the co-process cost per shot beyond the loop's turn, with
# no rule and with a rule whose application is open but put away (the
# guarded path: the layout read before and after the copy). Runs inside a
# sway session of its own.
if [[ "${BENCH_SWAY_INSIDE:-}" != 1 ]]; then
  BENCH_SWAY_INSIDE=1 WAYLAND_BACKEND=sway WAYLAND_SIZE=1920x1080 HELPER_TOOLS_DIR="$TOOLS" \
    "$root/scripts/with-wayland.sh" bash -c \
    "source '$root/bench/lib.sh'; source '$root/bench/tasks/wayland_sway.sh'"
  return
fi
pids=() fds=()
swaymsg 'for_window [app_id="^bench\."] floating enable' >/dev/null
for scene_window in "work 33cc66 1200x700 300 200" "chat cc3366 500x500 900 300" "vault 3366cc 600x400 100 100"; do
  read -r id color size x y <<<"$scene_window"
  mkfifo "$OUT/$id.in"
  "$TOOLS/wayland/solid_client" --app-id "bench.$id" --title "$id" --color "$color" --size "$size" \
    <"$OUT/$id.in" >"$OUT/$id.out" &
  pids+=($!)
  exec {fd}>"$OUT/$id.in"
  fds+=("$fd")
  for _ in $(seq 100); do grep -q ready "$OUT/$id.out" 2>/dev/null && break; sleep 0.05; done
  for _ in $(seq 100); do swaymsg -t get_tree | grep -q "\"bench.$id\"" && break; sleep 0.05; done
  swaymsg "[app_id=\"bench.$id\"] move position $x $y" >/dev/null
done
swaymsg '[app_id="bench.vault"] move scratchpad' >/dev/null

read -r ours theirs < <(alternate "$HELPER shot main 0 $OUT/a" "grim -t ppm $OUT/b.ppm")
[[ -s "$OUT/a.jpg" && -s "$OUT/b.ppm" ]] || echo "  (a side wrote no picture)"
row "sway shot main 1920x1080, one process, vs grim -t ppm" "$ours" "$theirs" "JPEG q72 vs no encoding"

requests "$OUT/fast.txt" 200 "[\"shot\",\"main\",\"0\",\"$OUT/c\"]"
requests "$OUT/guarded.txt" 200 "[\"shot\",\"main\",\"0\",\"$OUT/d\",\"=bench.vault\"]"
requests "$OUT/none.txt" 200 '["nosuchcommand"]'
read -r fast _ _ < <("$BENCH_TOOLS/linetimer" "$OUT/fast.txt" "$HELPER" --helper)
read -r guarded _ _ < <("$BENCH_TOOLS/linetimer" "$OUT/guarded.txt" "$HELPER" --helper)
read -r none _ _ < <("$BENCH_TOOLS/linetimer" "$OUT/none.txt" "$HELPER" --helper)
row "sway co-process shot main beyond the 10 ms turn (median of 200)" \
  "$(echo "scale=3; $fast - 10" | bc)" "$(echo "scale=3; $none - 10" | bc)" "peer: empty command"
row "sway co-process shot, one app left out (put away) vs no rule (median of 200)" \
  "$(echo "scale=3; $guarded - 10" | bc)" "$(echo "scale=3; $fast - 10" | bc)" "layout read twice"

for fd in "${fds[@]}"; do exec {fd}>&-; done
for p in "${pids[@]}"; do
  for _ in $(seq 50); do kill -0 "$p" 2>/dev/null || break; sleep 0.02; done
  kill "$p" 2>/dev/null || true
done
wait "${pids[@]}" 2>/dev/null || true
