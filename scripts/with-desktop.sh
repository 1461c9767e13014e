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

session_name=with-desktop
# shellcheck source=session-lib.sh
source "$here/session-lib.sh"
trap 'stop_session; rm -rf "$work"' EXIT
trap 'exit 130' INT TERM

# Xvfb picks a free display and writes its number once it accepts clients.
mkfifo "$work/displayfd"
Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp +extension COMPOSITE \
  +extension RANDR +extension MIT-SCREEN-SAVER 3>"$work/displayfd" >"$work/xvfb.log" 2>&1 &
pids+=($!)
read -r display <"$work/displayfd"
export DISPLAY=":$display"

# A private session bus, with a runtime directory of our own for the
# sockets, and the accessibility bus.
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
start_session_bus
start_accessibility

# The window manager, ready once it frames a probe window.
openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=($!)
if ! "$tools/testwin" --wait-wm; then
  echo "with-desktop: openbox did not become ready" >&2
  exit 1
fi

run_command "$@"
