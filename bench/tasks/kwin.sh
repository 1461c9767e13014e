# KDE (KWin 5.27 on its virtual backend, 1920x1080): the co-process cost of
# a display picture beyond the loop's turn, straight from KWin when no rule
# may hide anything, and composed from window pictures when one
# application is left out. Runs inside a KWin session of its own, which
# admits $HELPER to its screenshot service.
if [[ "${HELPER_WAYLAND_COMPOSITOR:-}" != kwin ]]; then
  here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
  WAYLAND_BACKEND=kwin WAYLAND_SIZE=1920x1080 HELPER_KWIN_AUTHORISE="$HELPER" \
    HELPER_TOOLS_DIR="$TOOLS" "$here/../../scripts/with-wayland.sh" \
    bash -c "source '$here/../lib.sh'; source '$here/kwin.sh'"
  return
fi

mkdir -p "$OUT/kwin-apps/applications"
for entry in "bench.work Work" "bench.vault Vault" "bench.chat Chat"; do
  read -r id name <<<"$entry"
  printf '[Desktop Entry]\nType=Application\nName=%s\nExec=true\n' "$name" \
    >"$OUT/kwin-apps/applications/$id.desktop"
done
export XDG_DATA_DIRS="$OUT/kwin-apps:/usr/share"
pids=() fds=()
for scene_window in "bench.work 33cc66 1200x700" "bench.vault 3366cc 600x400" "bench.chat cc3366 500x500"; do
  read -r id color size <<<"$scene_window"
  mkfifo "$OUT/$id.in"
  "$TOOLS/wayland/solid_client" --app-id "$id" --title "$id" --color "$color" --size "$size" \
    <"$OUT/$id.in" >"$OUT/$id.out" &
  pids+=($!)
  exec {fd}>"$OUT/$id.in"
  fds+=("$fd")
  for _ in $(seq 100); do grep -q ready "$OUT/$id.out" && break; sleep 0.05; done
done

requests "$OUT/kwin-direct.txt" 100 "[\"shot\",\"main\",\"0\",\"$OUT/kd\"]"
requests "$OUT/kwin-composed.txt" 100 "[\"shot\",\"main\",\"0\",\"$OUT/kc\",\"@vault\"]"
requests "$OUT/kwin-none.txt" 100 '["nosuchcommand"]'
read -r direct _ _ < <("$BENCH_TOOLS/linetimer" "$OUT/kwin-direct.txt" "$HELPER" --helper)
read -r composed _ _ < <("$BENCH_TOOLS/linetimer" "$OUT/kwin-composed.txt" "$HELPER" --helper)
read -r none _ _ < <("$BENCH_TOOLS/linetimer" "$OUT/kwin-none.txt" "$HELPER" --helper)
row "KWin co-process shot main 1920x1080, no rule, beyond the 10 ms turn (median of 100)" \
  "$(echo "scale=3; $direct - 10" | bc)" "$(echo "scale=3; $none - 10" | bc)" "peer: empty command"
row "KWin co-process shot main, one app left out (composed) vs no rule (median of 100)" \
  "$(echo "scale=3; $composed - 10" | bc)" "$(echo "scale=3; $direct - 10" | bc)" \
  "composed from window pictures vs KWin's screen picture"

for fd in "${fds[@]}"; do exec {fd}>&-; done
for p in "${pids[@]}"; do
  for _ in $(seq 50); do kill -0 "$p" 2>/dev/null || break; sleep 0.02; done
  kill "$p" 2>/dev/null || true
done
wait "${pids[@]}" 2>/dev/null || true
