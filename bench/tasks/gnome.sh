# GNOME (GNOME Shell 43 headless, 1920x1080, the program's extension): the
# co-process cost of a display picture beyond the loop's turn, composed in
# the Shell with one application left out and with none, and against
# Mutter's screen cast (the same picture through PipeWire, the route a
# screen-cast tool takes, here with the extension disabled). Runs inside a
# GNOME session of its own, which admits $HELPER to the extension.
if [[ "${HELPER_WAYLAND_COMPOSITOR:-}" != gnome ]]; then
  in_session gnome gnome HELPER_GNOME_ADMIT="$HELPER"
  return
fi

scene_apps
solid_window bench.work bench.work 33cc66 1200x700
solid_window bench.vault bench.vault 3366cc 600x400
solid_window bench.chat bench.chat cc3366 500x500

# The Shell's own memory across the composed pictures (it is the process
# that paints them).
shell_pid=$(pgrep -n -P "$PPID" -f '^gnome-shell --headless')
shell_rss_mb() { echo "scale=1; $(awk '/^VmRSS/ { print $2 }' "/proc/$shell_pid/status") / 1024" | bc; }
all=$(coprocess_ms 100 "[\"shot\",\"main\",\"0\",\"$OUT/ga\"]")
rss_before=$(shell_rss_mb)
composed=$(coprocess_ms 100 "[\"shot\",\"main\",\"0\",\"$OUT/gc\",\"@vault\"]")
rss_after=$(shell_rss_mb)
none=$(coprocess_ms 100 '["nosuchcommand"]')
gsettings set org.gnome.shell enabled-extensions "['helper-test-session@local.quenlarch']"
for _ in $(seq 100); do
  gdbus call --session -d org.gnome.Shell -o /local/quenlarch/Helper \
    -m local.quenlarch.Helper.Hello >/dev/null 2>&1 || break
  sleep 0.05
done
cast=$(coprocess_ms 30 "[\"shot\",\"main\",\"0\",\"$OUT/gs\"]")
row "GNOME co-process shot main 1920x1080, one app left out, beyond the 10 ms turn (median of 100)" \
  "$composed" "$none" "peer: empty command"
row "GNOME co-process shot main, no rule: composed in the Shell vs Mutter's screen cast" \
  "$all" "$cast" "same picture size; cast: median of 30, one cast session per shot"
row "GNOME Shell resident memory before and after 100 composed pictures" "$rss_after" "$rss_before" \
  "helper column: after; peer column: before" MB

scene_stop
