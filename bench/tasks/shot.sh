# Screenshots: one-shot `shot main` against scrot at the same JPEG quality,
# the co-process cost per shot beyond the loop's turn, and the composed path
# (two left-out applications over part of the screen) against the fast path.
# Each window reads its commands from a fifo held open here; closing it
# ends the window.
for scene_window in "Work 33cc66 1200x700+300+200" "Vault 3366cc 600x400+100+100" "Chat cc3366 500x500+900+300"; do
  read -r class color geometry <<<"$scene_window"
  scene_start "$class" "$TOOLS/testwin" --class "$class" --color "$color" --geometry "$geometry"
done
for class in Work Vault Chat; do scene_wait "$class"; done

read -r ours theirs < <(alternate "$HELPER shot main 0 $OUT/a" "scrot -o -q 72 $OUT/b.jpg")
row "shot main 1920x1080, one process, vs scrot -q 72" "$ours" "$theirs"

fast=$(coprocess_ms 200 "[\"shot\",\"main\",\"0\",\"$OUT/c\"]")
hidden=$(coprocess_ms 200 "[\"shot\",\"main\",\"0\",\"$OUT/d\",\"@vault\",\"@chat\"]")
none=$(coprocess_ms 200 '["nosuchcommand"]')
row "co-process shot main beyond the 10 ms turn (median of 200)" "$fast" "$none" "peer: empty command"
row "co-process shot, two apps left out vs fast path (median of 200)" "$hidden" "$fast" \
  "composed vs direct read"

scene_stop
