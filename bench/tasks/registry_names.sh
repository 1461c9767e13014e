# frontmost while an accessible application is active and the registry lists
# 20000 made-up application names (any client can register names), against
# the same before the names were registered: the co-process round trip
# beyond the loop's turn, and one-shot runs. The registry keeps such names
# for its life, so the task runs on a desktop of its own.
if [[ "${REGISTRY_NAMES_DESKTOP:-}" != 1 ]]; then
  REGISTRY_NAMES_DESKTOP=1 "$root/scripts/with-desktop.sh" bash -c \
    'source "$0/bench/lib.sh"; source "$0/bench/tasks/registry_names.sh"' "$root"
  return
fi
names_out=$OUT/registry-names
mkdir -p "$names_out"
mkfifo "$names_out/app.in"
"$TOOLS/fake_a11y_app" <"$names_out/app.in" >"$names_out/app.out" &
app=$!
exec {app_fd}>"$names_out/app.in"
for _ in $(seq 400); do grep -q ready "$names_out/app.out" && break; sleep 0.05; done
xdotool windowactivate --sync "$(awk '/ready/ { print $2 }' "$names_out/app.out")"

requests "$names_out/front.txt" 50 '["frontmost"]'
one_shot() {
  local i
  for ((i = 0; i < REPS; i++)); do time_ms "$HELPER" frontmost; done | median
}
read -r plain _ _ < <("$BENCH_TOOLS/linetimer" "$names_out/front.txt" "$HELPER" --helper)
plain_once=$(one_shot)
echo "fake 20000" >&"$app_fd"
for _ in $(seq 1200); do grep -q '^ok' "$names_out/app.out" && break; sleep 0.05; done
read -r named _ _ < <("$BENCH_TOOLS/linetimer" "$names_out/front.txt" "$HELPER" --helper)
named_once=$(one_shot)
row "co-process frontmost, 20000 made-up registry names vs none, beyond the 10 ms turn (median of 50)" \
  "$(echo "scale=3; $named - 10" | bc)" "$(echo "scale=3; $plain - 10" | bc)"
row "one-shot frontmost, 20000 made-up registry names vs none" "$named_once" "$plain_once" \
  "a one-shot run reads the registry's list every time"

exec {app_fd}>&-
wait "$app" 2>/dev/null || true
