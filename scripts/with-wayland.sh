#!/usr/bin/env bash
# with-wayland.sh CMD [ARGS...]
# Runs CMD inside a Wayland session of its own: a headless compositor with
# XWayland, a private session D-Bus and the AT-SPI accessibility bus with
# accessibility switched on. WAYLAND_BACKEND picks the compositor; each one's
# start code lives in scripts/wayland/start-<name>.sh:
#   headless (default)  Weston on its headless backend (WAYLAND_SIZE, default
#                       1280x720). It has no seat, so nothing ever gets
#                       keyboard focus.
#   x11                 Weston as a window on a private Xvfb, which gives it
#                       a seat (new windows are activated). That Xvfb is
#                       hidden from CMD except as HELPER_WESTON_HOST_DISPLAY,
#                       for injecting input.
#   sway                sway on the wlroots headless backend (as root it runs
#                       as nobody, in a runtime directory of its own); CMD
#                       also sees SWAYSOCK, as sway's own clients do.
#   kwin, gnome         KWin or GNOME Shell, headless.
# WAYLAND_SCALE sets the screen's scale (kwin and gnome; GNOME offers 2 only
# on a large enough WAYLAND_SIZE, e.g. 2560x1440).
# HELPER_WAYLAND_COMPOSITOR tells CMD which compositor it got (weston, sway,
# kwin, gnome). CMD sees WAYLAND_DISPLAY, DISPLAY (the XWayland server),
# XDG_SESSION_TYPE=wayland and DBUS_SESSION_BUS_ADDRESS. Each piece is waited
# for by asking it (no fixed sleeps); everything started here is stopped
# afterwards, and CMD's exit status is returned.
#
# A start file is sourced with `work` (this session's scratch directory),
# `size`, `here` (this folder), `tools` and `pids` (append every process it
# starts) set, and the helpers below. It starts the compositor, exports
# WAYLAND_DISPLAY, DISPLAY and HELPER_WAYLAND_COMPOSITOR (plus whatever its
# compositor's own clients see), and returns once the desktop is ready.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
tools=${HELPER_TOOLS_DIR:-$here/../build${HELPER_DISTRO:+-$HELPER_DISTRO}/tests/tools}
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
  QT_QPA_PLATFORM SWAYSOCK I3SOCK
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"

# announce_prepare DIR: DIR/announce.sh, launched by the compositor once it
# is up, hands back the display names its clients see (WAYLAND_DISPLAY,
# DISPLAY and any further variables named as its arguments) through a fifo
# beside it; announce_read waits for them (reading them is the readiness
# check) and sets `announced` to the words read.
announce_prepare() {
  announce_dir=$1
  mkfifo "$announce_dir/announce"
  cat >"$announce_dir/announce.sh" <<AEOF
#!/bin/sh
line="\$WAYLAND_DISPLAY \$DISPLAY"
for name in "\$@"; do line="\$line \$(printenv "\$name")"; done
printf '%s\n' "\$line" >"$announce_dir/announce"
AEOF
  chmod +x "$announce_dir/announce.sh"
  exec 4<>"$announce_dir/announce"  # read-write: opening never blocks, the read times out
}
announce_read() {  # announce_read LOG...: the logs to show when nothing came
  if ! read -r -t 20 -u 4 -a announced || [[ -z "${announced[1]:-}" ]]; then
    echo "with-wayland: the compositor did not start (its log follows)" >&2
    cat "$@" >&2 2>/dev/null || true
    exit 1
  fi
  exec 4<&-
}

start_session_bus
start_accessibility

kind=${WAYLAND_BACKEND:-headless}
case "$kind" in
  headless | x11) start=weston ;;
  *) start=$kind ;;
esac
if [[ ! -f "$here/wayland/start-$start.sh" ]]; then
  echo "with-wayland: no start file for WAYLAND_BACKEND=$kind" >&2
  exit 2
fi
# shellcheck source=/dev/null
source "$here/wayland/start-$start.sh"
# WAYLAND_SCALE (default 1): the screen's scale. A compositor that takes it
# only once it runs has a scale-NAME.sh of its own for that.
if [[ -n "${WAYLAND_SCALE:-}" && "$WAYLAND_SCALE" != 1 && -f "$here/wayland/scale-$start.sh" ]]; then
  # shellcheck source=/dev/null
  source "$here/wayland/scale-$start.sh"
fi
export XDG_SESSION_TYPE=wayland

run_command "$@"
