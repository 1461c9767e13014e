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

session_name=with-wayland
# shellcheck source=session-lib.sh
source "$here/session-lib.sh"
trap 'stop_session; [[ -n "${WAYLAND_KEEP:-}" ]] || rm -rf "$work"' EXIT
trap 'exit 130' INT TERM

# Nothing of the caller's own session may leak in.
unset DISPLAY WAYLAND_DISPLAY WAYLAND_SOCKET XDG_SESSION_ID XDG_CURRENT_DESKTOP GDK_BACKEND \
  QT_QPA_PLATFORM
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"

start_session_bus
start_accessibility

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

run_command "$@"
