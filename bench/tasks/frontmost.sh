# frontmost with 30 windows on the desktop: the co-process round trip beyond
# the loop's 10 ms turn, and one-shot runs against xdotool asking for the
# active window's name and pid (which answers far less).
hold=$OUT/frontmost-hold
mkfifo "$hold"
pids=()
for i in $(seq 0 29); do
  geometry="$((300 + i * 7))x$((200 + i * 5))+$((i * 50))+$((i * 25))"
  "$TOOLS/testwin" --title "bench window $i" --class "Bench$((i % 6))" --geometry "$geometry" \
    <"$hold" >"$OUT/frontmost-win$i" &
  pids+=($!)
done
exec 9>"$hold"  # the windows live until this closes
stop_windows() {
  exec 9>&-
  kill "${pids[@]}" 2>/dev/null || true
  wait "${pids[@]}" 2>/dev/null || true
}
trap stop_windows EXIT
for i in $(seq 0 29); do
  for _ in $(seq 200); do [[ -s "$OUT/frontmost-win$i" ]] && break; sleep 0.05; done
done
xdotool windowactivate --sync "$(head -1 "$OUT/frontmost-win29")"

requests "$OUT/frontmost.txt" 300 '["frontmost"]'
read -r median _ count < <("$BENCH_TOOLS/linetimer" "$OUT/frontmost.txt" "$HELPER" --helper)
row "co-process frontmost, 30 windows, beyond the 10 ms turn (median of $count)" \
  "$(echo "scale=3; $median - 10" | bc)" "-"

# Without a session bus the accessibility focus step and the screen saver
# are skipped: what is left is the window probe itself.
read -r median _ count < <("$BENCH_TOOLS/linetimer" "$OUT/frontmost.txt" \
  env -u DBUS_SESSION_BUS_ADDRESS -u XDG_RUNTIME_DIR "$HELPER" --helper)
row "co-process frontmost without accessibility, 30 windows, beyond the turn (median of $count)" \
  "$(echo "scale=3; $median - 10" | bc)" "-"

read -r ours theirs < <(alternate "$HELPER frontmost" \
  "xdotool getactivewindow getwindowname getwindowpid")
row "one-shot frontmost, 30 windows vs xdotool active window name and pid" "$ours" "$theirs"
