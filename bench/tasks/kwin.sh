# KDE (KWin 5.27 on its virtual backend, 1920x1080): the co-process cost of
# a display picture beyond the loop's turn, straight from KWin when no rule
# may hide anything, and composed from window pictures when one
# application is left out. Runs inside a KWin session of its own, which
# admits $HELPER to its screenshot service.
if [[ "${HELPER_WAYLAND_COMPOSITOR:-}" != kwin ]]; then
  in_session kwin kwin HELPER_KWIN_AUTHORISE="$HELPER"
  return
fi

scene_apps
solid_window bench.work bench.work 33cc66 1200x700
solid_window bench.vault bench.vault 3366cc 600x400
solid_window bench.chat bench.chat cc3366 500x500

direct=$(coprocess_ms 100 "[\"shot\",\"main\",\"0\",\"$OUT/kd\"]")
composed=$(coprocess_ms 100 "[\"shot\",\"main\",\"0\",\"$OUT/kc\",\"@vault\"]")
none=$(coprocess_ms 100 '["nosuchcommand"]')
row "KWin co-process shot main 1920x1080, no rule, beyond the 10 ms turn (median of 100)" \
  "$direct" "$none" "peer: empty command"
row "KWin co-process shot main, one app left out (composed) vs no rule (median of 100)" \
  "$composed" "$direct" "composed from window pictures vs KWin's screen picture"

scene_stop
