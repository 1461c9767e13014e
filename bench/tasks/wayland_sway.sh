# sway (wlroots) at 1920x1080: one-shot `shot main` (a JPEG file) against
# grim writing uncompressed PPM (Debian's grim is built without JPEG, and
# its PNG encoder is slower still), and the co-process cost per shot beyond the loop's turn, with
# no rule and with a rule whose application is open but put away (the
# guarded path: the layout read before and after the copy). Runs inside a
# sway session of its own.
if [[ "${HELPER_WAYLAND_COMPOSITOR:-}" != sway ]]; then
  in_session sway wayland_sway
  return
fi
swaymsg 'for_window [app_id="^bench\."] floating enable' >/dev/null
for scene_window in "work 33cc66 1200x700 300 200" "chat cc3366 500x500 900 300" "vault 3366cc 600x400 100 100"; do
  read -r id color size x y <<<"$scene_window"
  solid_window "bench.$id" "$id" "$color" "$size"
  for _ in $(seq 100); do swaymsg -t get_tree | grep -q "\"bench.$id\"" && break; sleep 0.05; done
  swaymsg "[app_id=\"bench.$id\"] move position $x $y" >/dev/null
done
swaymsg '[app_id="bench.vault"] move scratchpad' >/dev/null

read -r ours theirs < <(alternate "$HELPER shot main 0 $OUT/a" "grim -t ppm $OUT/b.ppm")
[[ -s "$OUT/a.jpg" && -s "$OUT/b.ppm" ]] || echo "  (a side wrote no picture)"
row "sway shot main 1920x1080, one process, vs grim -t ppm" "$ours" "$theirs" "JPEG q72 vs no encoding"

fast=$(coprocess_ms 200 "[\"shot\",\"main\",\"0\",\"$OUT/c\"]")
guarded=$(coprocess_ms 200 "[\"shot\",\"main\",\"0\",\"$OUT/d\",\"=bench.vault\"]")
none=$(coprocess_ms 200 '["nosuchcommand"]')
row "sway co-process shot main beyond the 10 ms turn (median of 200)" "$fast" "$none" \
  "peer: empty command"
row "sway co-process shot, one app left out (put away) vs no rule (median of 200)" \
  "$guarded" "$fast" "layout read twice"

scene_stop
