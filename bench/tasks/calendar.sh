# calendar and icon: one day of a 500-event calendar in co-process mode
# (registry and clients kept open), and application icons written as 64 px
# PNG files. No command-line peer reads Evolution Data Server, so the
# calendar's peer is the same request as a fresh one-shot process; the
# icon's peer is gdk-pixbuf-thumbnailer scaling the icon file itself.

eds=$OUT/eds
mkdir -p "$eds/run" "$eds/data/evolution/calendar/system" "$eds/config" "$eds/cache"
chmod 700 "$eds/run"

# 480 single events over June 2024 (16 a day), 15 daily and 5 weekly rules.
awk 'BEGIN {
  printf "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//helper bench//EN\r\n"
  n = 0
  for (d = 1; d <= 30; d++) for (h = 0; h < 16; h++) {
    printf "BEGIN:VEVENT\r\nUID:single-%d\r\nSUMMARY:Meeting %d\r\n", n, n
    printf "DTSTART:202406%02dT%02d0000Z\r\nDTEND:202406%02dT%02d3000Z\r\nEND:VEVENT\r\n", d, h + 4, d, h + 4
    n++
  }
  for (i = 0; i < 20; i++) {
    printf "BEGIN:VEVENT\r\nUID:rule-%d\r\nSUMMARY:Routine %d\r\n", i, i
    printf "DTSTART:20240501T%02d1500Z\r\nDTEND:20240501T%02d4500Z\r\n", i + 2, i + 2
    printf "RRULE:FREQ=%s;COUNT=120\r\nEND:VEVENT\r\n", i < 15 ? "DAILY" : "WEEKLY"
  }
  printf "END:VCALENDAR\r\n"
}' >"$eds/data/evolution/calendar/system/calendar.ics"

(
  export HOME=$eds XDG_RUNTIME_DIR=$eds/run XDG_DATA_HOME=$eds/data XDG_CONFIG_HOME=$eds/config
  export XDG_CACHE_HOME=$eds/cache GSETTINGS_BACKEND=memory TZ=Europe/Berlin
  export DBUS_SESSION_BUS_ADDRESS=unix:path=$eds/run/bus
  dbus-daemon --session --nofork --nopidfile --address="$DBUS_SESSION_BUS_ADDRESS" 2>/dev/null &
  bus=$!
  # The services the bus starts are not its children: ask the bus for them.
  stop_session() {
    local name pids=()
    for name in $(gdbus call --session --dest org.freedesktop.DBus --object-path / \
        --method org.freedesktop.DBus.ListNames 2>/dev/null | grep -o "':[0-9.]*'" | tr -d "'"); do
      pids+=($(gdbus call --session --dest org.freedesktop.DBus --object-path / \
        --method org.freedesktop.DBus.GetConnectionUnixProcessID "$name" 2>/dev/null |
        sed -n 's/^(uint32 \([0-9]*\),)$/\1/p'))
    done
    kill "${pids[@]}" "$bus" 2>/dev/null || true
    wait "$bus" 2>/dev/null || true
  }
  trap stop_session EXIT
  for _ in $(seq 100); do
    gdbus call --session --dest org.freedesktop.DBus --object-path / \
      --method org.freedesktop.DBus.GetId >/dev/null 2>&1 && break
    sleep 0.05
  done

  day=2024-06-15
  cold=$(time_ms "$HELPER" calendar "$day")
  events=$("$HELPER" calendar "$day" | grep -o '"title"' | wc -l)
  requests "$OUT/calendar.txt" 200 "[\"calendar\",\"$day\"]"
  read -r median _ _ < <("$BENCH_TOOLS/linetimer" "$OUT/calendar.txt" "$HELPER" --helper)
  read -r oneshot _ < <(alternate "$HELPER calendar $day" "true")
  row "calendar, a day of a 500-event store, co-process beyond the 10 ms turn (median of 200)" \
    "$(echo "scale=3; $median - 10" | bc)" "$oneshot" \
    "$events events; peer: one-shot helper; first call with EDS cold: $cold ms"
)

if [[ -f /usr/share/applications/firefox-esr.desktop ]]; then
  icon=$(ls /usr/share/icons/hicolor/128x128/apps/firefox-esr.png 2>/dev/null | head -1)
  requests "$OUT/icon.txt" 200 "[\"icon\",\"firefox-esr\",\"$OUT/icon-co.png\"]"
  read -r median _ _ < <("$BENCH_TOOLS/linetimer" "$OUT/icon.txt" "$HELPER" --helper)
  read -r ours theirs < <(alternate "$HELPER icon firefox-esr $OUT/icon-a.png" \
    "gdk-pixbuf-thumbnailer -s 64 $icon $OUT/icon-b.png")
  row "icon firefox-esr as 64x64 PNG, co-process beyond the 10 ms turn (median of 200)" \
    "$(echo "scale=3; $median - 10" | bc)" "$theirs" "peer: gdk-pixbuf-thumbnailer on the icon file"
  row "icon firefox-esr as 64x64 PNG, one process" "$ours" "$theirs"
fi
