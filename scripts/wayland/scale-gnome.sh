# scale-gnome.sh: sourced by with-wayland.sh after start-gnome.sh, once the
# Shell is up, when WAYLAND_SCALE is set and not 1. Sets that scale on the first monitor through
# Mutter's DisplayConfig (a temporary configuration, as the display
# settings apply it) and waits until Mutter reports it. Mutter offers a
# scale only where the logical screen stays large enough: scale 2 needs a
# WAYLAND_SIZE of at least about 1600x1000 (2560x1440 works; 1280x720 offers
# scale 1 only).
gnome_display_config() {  # gnome_display_config METHOD [ARGS...]
  gdbus call --session --dest org.gnome.Mutter.DisplayConfig \
    --object-path /org/gnome/Mutter/DisplayConfig --method "org.gnome.Mutter.DisplayConfig.$@"
}
gnome_state=$(gnome_display_config GetCurrentState)
gnome_serial=$(sed -n 's/^(uint32 \([0-9]*\),.*/\1/p' <<<"$gnome_state")
# The first monitor's connector and its current mode.
gnome_connector=$(grep -o "(('[^']*'" <<<"$gnome_state" | head -1 | tr -d "('")
gnome_mode=$(grep -o "('[^']*', [0-9]*, [0-9]*, [0-9.]*, [0-9.]*, \[[0-9., ]*\], {'is-current': <true>" \
  <<<"$gnome_state" | head -1)
gnome_mode_id=$(grep -o "^('[^']*'" <<<"$gnome_mode" | tr -d "('")
gnome_scales=$(grep -o '\[[0-9., ]*\]' <<<"$gnome_mode")
if ! grep -qE "(\[|, )${WAYLAND_SCALE}(\.0)?(,|\])" <<<"$gnome_scales"; then
  echo "with-wayland: GNOME offers the scales $gnome_scales at $gnome_size, not $WAYLAND_SCALE" >&2
  exit 1
fi
gnome_display_config ApplyMonitorsConfig "$gnome_serial" 1 \
  "[(0, 0, $WAYLAND_SCALE, uint32 0, true, [('$gnome_connector', '$gnome_mode_id', @a{sv} {})])]" \
  "@a{sv} {}" >/dev/null
gnome_scale_applied() {
  gnome_display_config GetCurrentState | grep -qE "\[\(0, 0, ${WAYLAND_SCALE}(\.0)?, "
}
wait_for 10 gnome_scale_applied
