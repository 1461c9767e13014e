# GNOME (GNOME Shell 43 headless, 1920x1080, the program's extension): the
# co-process cost of a display picture beyond the loop's turn, composed in
# the Shell with one application left out and with none, and against
# Mutter's screen cast (the same picture through PipeWire, the route a
# screen-cast tool takes, here with the extension disabled). Runs inside a
# GNOME session of its own, which admits $HELPER to the extension.
if [[ "${HELPER_WAYLAND_COMPOSITOR:-}" != gnome ]]; then
  here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
  WAYLAND_BACKEND=gnome WAYLAND_SIZE=1920x1080 HELPER_GNOME_ADMIT="$HELPER" \
    HELPER_TOOLS_DIR="$TOOLS" "$here/../../scripts/with-wayland.sh" \
    bash -c "source '$here/../lib.sh'; source '$here/gnome.sh'"
  return
fi

mkdir -p "$OUT/gnome-apps/applications"
for entry in "bench.work Work" "bench.vault Vault" "bench.chat Chat"; do
  read -r id name <<<"$entry"
  printf '[Desktop Entry]\nType=Application\nName=%s\nExec=true\n' "$name" \
    >"$OUT/gnome-apps/applications/$id.desktop"
done
export XDG_DATA_DIRS="$OUT/gnome-apps:/usr/share"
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

requests "$OUT/gnome-all.txt" 100 "[\"shot\",\"main\",\"0\",\"$OUT/ga\"]"
requests "$OUT/gnome-composed.txt" 100 "[\"shot\",\"main\",\"0\",\"$OUT/gc\",\"@vault\"]"
requests "$OUT/gnome-cast.txt" 30 "[\"shot\",\"main\",\"0\",\"$OUT/gs\"]"
requests "$OUT/gnome-none.txt" 100 '["nosuchcommand"]'
# The Shell's own memory across the composed pictures (it is the process
# that paints them).
shell_pid=$(pgrep -n -P "$PPID" -f '^gnome-shell --headless')
shell_rss_mb() { echo "scale=1; $(awk '/^VmRSS/ { print $2 }' "/proc/$shell_pid/status") / 1024" | bc; }
read -r all _ _ < <("$BENCH_TOOLS/linetimer" "$OUT/gnome-all.txt" "$HELPER" --helper)
rss_before=$(shell_rss_mb)
read -r composed _ _ < <("$BENCH_TOOLS/linetimer" "$OUT/gnome-composed.txt" "$HELPER" --helper)
rss_after=$(shell_rss_mb)
read -r none _ _ < <("$BENCH_TOOLS/linetimer" "$OUT/gnome-none.txt" "$HELPER" --helper)
gsettings set org.gnome.shell enabled-extensions "['helper-test-session@local.quenlarch']"
for _ in $(seq 100); do
  gdbus call --session -d org.gnome.Shell -o /local/quenlarch/Helper \
    -m local.quenlarch.Helper.Hello >/dev/null 2>&1 || break
  sleep 0.05
done
read -r cast _ _ < <("$BENCH_TOOLS/linetimer" "$OUT/gnome-cast.txt" "$HELPER" --helper)
row "GNOME co-process shot main 1920x1080, one app left out, beyond the 10 ms turn (median of 100)" \
  "$(echo "scale=3; $composed - 10" | bc)" "$(echo "scale=3; $none - 10" | bc)" "peer: empty command"
row "GNOME co-process shot main, no rule: composed in the Shell vs Mutter's screen cast" \
  "$(echo "scale=3; $all - 10" | bc)" "$(echo "scale=3; $cast - 10" | bc)" \
  "same picture size; cast: median of 30, one cast session per shot"
row "GNOME Shell resident memory before and after 100 composed pictures" "$rss_after" "$rss_before" \
  "helper column: after; peer column: before" MB

for fd in "${fds[@]}"; do exec {fd}>&-; done
for p in "${pids[@]}"; do
  for _ in $(seq 50); do kill -0 "$p" 2>/dev/null || break; sleep 0.02; done
  kill "$p" 2>/dev/null || true
done
wait "${pids[@]}" 2>/dev/null || true
