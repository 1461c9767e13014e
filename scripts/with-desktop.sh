#!/usr/bin/env bash
# with-desktop.sh CMD [ARGS...]
# Runs CMD inside a virtual desktop of its own: Xvfb (1920x1080x24, or
# DESKTOP_SIZE), the openbox window manager, a private session D-Bus and the
# AT-SPI accessibility bus with accessibility switched on. Each piece is
# waited for by asking it (no fixed sleeps); everything started here is
# stopped afterwards, and CMD's exit status is returned.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
tools=${HELPER_TOOLS_DIR:-$here/../build/tests/tools}
size=${DESKTOP_SIZE:-1920x1080}
work=$(mktemp -d /tmp/helper-desktop.XXXXXX)
pids=()

descendants() {
  local child
  for child in $(ps -o pid= --ppid "$1" 2>/dev/null); do
    descendants "$child"
    echo "$child"
  done
}

# Services the session bus started on demand (the calendar registry and
# factories, dconf) are not its children: ask the bus for their pids.
bus_services() {
  [[ -S "${XDG_RUNTIME_DIR:-}/bus" ]] || return 0
  local name
  for name in $(timeout 5 gdbus call --session --dest org.freedesktop.DBus --object-path / \
      --method org.freedesktop.DBus.ListNames 2>/dev/null | grep -o "':[0-9.]*'" | tr -d "'"); do
    timeout 5 gdbus call --session --dest org.freedesktop.DBus --object-path / \
      --method org.freedesktop.DBus.GetConnectionUnixProcessID "$name" 2>/dev/null |
      sed -n 's/^(uint32 \([0-9]*\),)$/\1/p'
  done
}

# A service the bus was still starting while we stopped it is on no list:
# it is found by the bus address its environment carries.
bus_clients() {
  local environ p
  for environ in /proc/[0-9]*/environ; do
    p=${environ#/proc/}; p=${p%/environ}
    [[ "$p" == "$$" ]] && continue
    grep -qzF "DBUS_SESSION_BUS_ADDRESS=unix:path=$XDG_RUNTIME_DIR/bus" "$environ" 2>/dev/null &&
      echo "$p"
  done
}

stop_all() {
  local all=() p
  for p in $(bus_services); do
    [[ "$p" != "$$" ]] && all+=("$p")
  done
  for p in "${pids[@]}"; do
    mapfile -t -O "${#all[@]}" all < <(descendants "$p")
    all+=("$p")
  done
  ((${#all[@]})) && kill "${all[@]}" 2>/dev/null || true
  for p in "${all[@]}"; do
    for _ in $(seq 50); do kill -0 "$p" 2>/dev/null || break; sleep 0.02; done
    kill -9 "$p" 2>/dev/null || true
  done
  for p in $(bus_clients); do kill -9 "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap stop_all EXIT
trap 'exit 130' INT TERM

wait_for() {  # wait_for SECONDS COMMAND...: retry COMMAND until it succeeds
  local deadline=$((SECONDS + $1)); shift
  until "$@" >/dev/null 2>&1; do
    ((SECONDS < deadline)) || { echo "with-desktop: gave up waiting for: $*" >&2; return 1; }
    sleep 0.05
  done
}

# Xvfb picks a free display and writes its number once it accepts clients.
mkfifo "$work/displayfd"
Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp +extension COMPOSITE \
  +extension RANDR +extension MIT-SCREEN-SAVER 3>"$work/displayfd" >"$work/xvfb.log" 2>&1 &
pids+=($!)
read -r display <"$work/displayfd"
export DISPLAY=":$display"

# A private session bus, and a runtime directory of our own for the sockets.
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
dbus-daemon --session --nofork --nopidfile --address="unix:path=$XDG_RUNTIME_DIR/bus" \
  --print-address=1 >"$work/bus-address" 2>"$work/dbus.log" &
pids+=($!)
export DBUS_SESSION_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/bus"
wait_for 10 gdbus call --session --dest org.freedesktop.DBus --object-path / \
  --method org.freedesktop.DBus.GetId
# Services the bus starts keep their state in the desktop's own directories.
gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
  --method org.freedesktop.DBus.UpdateActivationEnvironment \
  "{'XDG_CONFIG_HOME': '$work/config', 'XDG_DATA_HOME': '$work/data', \
    'XDG_CACHE_HOME': '$work/cache', 'GSETTINGS_BACKEND': 'memory'}" >/dev/null

# The accessibility bus, switched on, with its registry started.
/usr/libexec/at-spi-bus-launcher --launch-immediately >"$work/atspi.log" 2>&1 &
pids+=($!)
wait_for 10 gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
  --method org.a11y.Bus.GetAddress
gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
  --method org.freedesktop.DBus.Properties.Set org.a11y.Status IsEnabled '<true>' >/dev/null
a11y=$(gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
  --method org.a11y.Bus.GetAddress | sed -e "s/^('//" -e "s/',)$//")
wait_for 10 gdbus call --address "$a11y" --dest org.a11y.atspi.Registry \
  --object-path /org/a11y/atspi/accessible/root \
  --method org.freedesktop.DBus.Properties.Get org.a11y.atspi.Accessible ChildCount

# The window manager, ready once it frames a probe window.
openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=($!)
if ! "$tools/testwin" --wait-wm; then
  echo "with-desktop: openbox did not become ready" >&2
  exit 1
fi

export NO_AT_BRIDGE=0 GTK_A11Y=atspi
"$@" &
cmd=$!
status=0
wait "$cmd" || status=$?
exit "$status"
