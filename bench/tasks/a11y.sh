# Accessibility: frontmost while the focus sits in a 4000-element window (the
# co-process tracks the focus instead of searching for it), and ax of that
# window against a plain libatspi depth-first walk reading the same
# attributes (name, description, text, children).
app_dir=$(dirname "$TOOLS")/apps
mkfifo "$OUT/a11yapp.in"
"$app_dir/a11yapp" --labels 4000 <"$OUT/a11yapp.in" >"$OUT/a11yapp.out" 2>/dev/null &
app=$!
exec 7>"$OUT/a11yapp.in"
for _ in $(seq 400); do grep -q ready "$OUT/a11yapp.out" && break; sleep 0.05; done
echo "focus name-entry" >&7
# The window is readable once its application has registered.
for _ in $(seq 100); do [[ -n "$("$HELPER" ax)" ]] && break; sleep 0.1; done

requests "$OUT/frontmost.txt" 200 '["frontmost"]'
read -r front_median _ _ < <("$BENCH_TOOLS/linetimer" "$OUT/frontmost.txt" "$HELPER" --helper)
read -r _ focus_peer < <(alternate "true" "$BENCH_TOOLS/atspi_walk focus $app")
row "frontmost, focus in a 4000-element window, co-process beyond the 10 ms turn (median of 200) vs libatspi Collection focus search" \
  "$(echo "scale=3; $front_median - 10" | bc)" "$focus_peer"

read -r ours theirs < <(alternate "$HELPER ax" "$BENCH_TOOLS/atspi_walk text $app")
row "ax of a 4000-element window, one process, vs libatspi depth-first walk" "$ours" "$theirs"

exec 7>&-
kill "$app" 2>/dev/null || true
wait "$app" 2>/dev/null || true
