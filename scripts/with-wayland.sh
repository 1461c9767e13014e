#!/usr/bin/env bash
# with-wayland.sh CMD [ARGS...]
# Runs CMD inside a Wayland session of its own: Weston on its headless
# backend (WAYLAND_SIZE, default 1280x720) with XWayland, a private session
# D-Bus and the AT-SPI accessibility bus with accessibility switched on.
# The headless backend has no seat, so nothing ever gets keyboard focus;
# WAYLAND_BACKEND=x11 runs Weston as a window on a private Xvfb instead,
# which gives it a seat (new windows are activated). That Xvfb is hidden
# from CMD except as HELPER_WESTON_HOST_DISPLAY, for injecting input.
# WAYLAND_BACKEND=sway runs sway on the wlroots headless backend instead (a
# wlroots compositor with wlr-foreign-toplevel; sway refuses to run as root,
# so as root it runs as nobody, in a runtime directory of its own).
# HELPER_WAYLAND_COMPOSITOR tells CMD which compositor it got.
# CMD sees WAYLAND_DISPLAY, DISPLAY (the XWayland server),
# XDG_SESSION_TYPE=wayland and DBUS_SESSION_BUS_ADDRESS. Each piece is waited
# for by asking it (no fixed sleeps); everything started here is stopped
# afterwards, and CMD's exit status is returned.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
tools=${HELPER_TOOLS_DIR:-$here/../build/tests/tools}
size=${WAYLAND_SIZE:-1280x720}
work=$(mktemp -d /tmp/helper-wayland.XXXXXX)
pids=()

descendants() {
  local child
  for child in $(ps -o pid= --ppid "$1" 2>/dev/null); do
    descendants "$child"
    echo "$child"
  done
}

# Services the session bus started on demand (the calendar registry and
# factories, dconf) are not its children: they are found by the bus address
# their environment carries.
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
  [[ -n "${XDG_RUNTIME_DIR:-}" ]] && mapfile -t all < <(bus_clients)
  for p in "${pids[@]}"; do
    mapfile -t -O "${#all[@]}" all < <(descendants "$p")
    all+=("$p")
  done
  ((${#all[@]})) && kill "${all[@]}" 2>/dev/null || true
  for p in "${all[@]}"; do
    for _ in $(seq 50); do kill -0 "$p" 2>/dev/null || break; sleep 0.02; done
    kill -9 "$p" 2>/dev/null || true
  done
  # One the bus was still starting while the others stopped.
  if [[ -n "${XDG_RUNTIME_DIR:-}" ]]; then
    for p in $(bus_clients); do kill -9 "$p" 2>/dev/null || true; done
  fi
  [[ -n "${WAYLAND_KEEP:-}" ]] || rm -rf "$work"
}
trap stop_all EXIT
trap 'exit 130' INT TERM

wait_for() {  # wait_for SECONDS COMMAND...: retry COMMAND until it succeeds
  local deadline=$((SECONDS + $1)); shift
  until "$@" >/dev/null 2>&1; do
    ((SECONDS < deadline)) || { echo "with-wayland: gave up waiting for: $*" >&2; return 1; }
    sleep 0.05
  done
}

# Nothing of the caller's own session may leak in.
unset DISPLAY WAYLAND_DISPLAY WAYLAND_SOCKET XDG_SESSION_ID XDG_CURRENT_DESKTOP GDK_BACKEND \
  QT_QPA_PLATFORM
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"

# A private session bus.
dbus-daemon --session --nofork --nopidfile --address="unix:path=$XDG_RUNTIME_DIR/bus" \
  >"$work/dbus.log" 2>&1 &
pids+=($!)
export DBUS_SESSION_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/bus"
wait_for 10 gdbus call --session --dest org.freedesktop.DBus --object-path / \
  --method org.freedesktop.DBus.GetId
# Services the bus starts keep their state in the session's own directories.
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

# The compositor exports the XWayland display it listens on to the programs
# it launches; the launched announcer hands both display names back once the
# compositor is up (so reading them is the readiness check).
kind=${WAYLAND_BACKEND:-headless}
announce_dir=$work
if [[ "$kind" == sway ]]; then
  announce_dir="$work/sway-runtime"
  mkdir -m 700 "$announce_dir"
  chmod 711 "$work"
fi
mkfifo "$announce_dir/announce"
cat >"$announce_dir/announce.sh" <<EOF
#!/bin/sh
printf '%s %s\n' "\$WAYLAND_DISPLAY" "\$DISPLAY" >"$announce_dir/announce"
EOF
chmod +x "$announce_dir/announce.sh"
exec 4<>"$announce_dir/announce"  # read-write: opening never blocks, the read times out

if [[ "$kind" == sway ]]; then
  # XWayland runs as sway's user and admits only that user; let the
  # caller's own user in too.
  sed -i "2i xhost +si:localuser:$(id -un) >/dev/null 2>&1" "$announce_dir/announce.sh"
  cat >"$announce_dir/config" <<EOF
xwayland enable
output * mode $size
exec $announce_dir/announce.sh
EOF
  as_user=()
  if [[ $(id -u) -eq 0 ]]; then
    chown -R nobody:nogroup "$announce_dir"
    as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
  fi
  env XDG_RUNTIME_DIR="$announce_dir" HOME="$announce_dir" WLR_BACKENDS=headless \
    WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 "${as_user[@]}" \
    sway -c "$announce_dir/config" >"$work/sway.log" 2>&1 &
  pids+=($!)
  export HELPER_WAYLAND_COMPOSITOR=sway
else
  cat >"$work/weston.ini" <<EOF
[core]
idle-time=0

[shell]
panel-position=none
locking=false
animation=none
startup-animation=none
close-animation=none
focus-animation=none

[autolaunch]
path=$work/announce.sh
EOF
  backend=(--backend=headless-backend.so)
  if [[ "$kind" == x11 ]]; then
    mkfifo "$work/displayfd"
    Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$work/displayfd" \
      >"$work/xvfb.log" 2>&1 &
    pids+=($!)
    read -r host <"$work/displayfd"
    backend=(--backend=x11-backend.so --use-pixman)
    export HELPER_WESTON_HOST_DISPLAY=":$host"
  fi
  DISPLAY=${HELPER_WESTON_HOST_DISPLAY:-} weston "${backend[@]}" --xwayland \
    --socket=wayland-helper --width="${size%x*}" --height="${size#*x}" \
    --config="$work/weston.ini" --log="$work/weston.log" >"$work/weston.out" 2>&1 &
  pids+=($!)
  export HELPER_WAYLAND_COMPOSITOR=weston
fi
if ! read -r -t 20 -u 4 wayland display || [[ -z "$display" ]]; then
  echo "with-wayland: the compositor did not start (its log follows)" >&2
  cat "$work"/weston.log "$work"/sway.log >&2 2>/dev/null || true
  exit 1
fi
# sway's socket lives in its own runtime directory: name it by its path.
[[ "$kind" == sway ]] && wayland="$announce_dir/$wayland"
export WAYLAND_DISPLAY="$wayland" DISPLAY="$display" XDG_SESSION_TYPE=wayland

exec 4<&-

# XWayland starts on the first X connection; the desktop is ready once
# Weston's X window manager has announced itself on the root window.
wait_for 20 sh -c "xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'"

export NO_AT_BRIDGE=0 GTK_A11Y=atspi
"$@" &
cmd=$!
status=0
wait "$cmd" || status=$?
exit "$status"
