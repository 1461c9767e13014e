#!/bin/sh
# install.sh [PROGRAM]: installs the GNOME Shell extension for this user
# (~/.local/share/gnome-shell/extensions), generated for the GNOME Shell
# that runs here (ES modules from Shell 45 on), and enables it. PROGRAM is
# the helper executable it is to serve (default: the packaged program,
# /usr/libexec/quenlarch-helper/helper). It says what else must happen
# before the extension serves: GNOME Shell reads an extension's files only
# when it starts.
set -eu
uuid=quenlarch-helper@local.quenlarch
program=$(readlink -f "${1:-/usr/libexec/quenlarch-helper/helper}")
here=$(cd "$(dirname "$0")" && pwd)
data=${XDG_DATA_HOME:-$HOME/.local/share}/gnome-shell/extensions
major=$(gnome-shell --version 2>/dev/null | sed -nE 's/^GNOME Shell ([0-9]+).*/\1/p')
major=${major:-45}

# Whether the running Shell already has this extension loaded: then it
# keeps its old code until it starts again. (Asked of the Shell itself:
# the gnome-extensions tool goes through a separate service.)
shell_call() {
  gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
    --method "org.gnome.Shell.Extensions.$1" "$uuid" 2>/dev/null
}
running=false known=false
if gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
  --method org.freedesktop.DBus.Peer.Ping >/dev/null 2>&1; then
  running=true
  case $(shell_call GetExtensionInfo) in *"'uuid'"*) known=true ;; esac
fi
staging=$(mktemp -d)
trap 'rm -rf "$staging"' EXIT
"$here/generate.sh" "$major" "$staging" "$program"
mkdir -p "$data"
rm -rf "${data:?}/$uuid"
cp -r "$staging/$uuid" "$data/$uuid"
echo "installed $uuid (for GNOME Shell $major) for $program in $data/$uuid"

if [ "${XDG_SESSION_TYPE:-}" = x11 ]; then
  restart="restart GNOME Shell (Alt+F2, then r and Enter) or log out and in again"
else
  restart="log out and in again (GNOME Shell on Wayland cannot restart in a session)"
fi
if ! $running; then
  echo "GNOME Shell is not running here: after logging in to GNOME, run" \
    "gnome-extensions enable $uuid" >&2
elif $known; then
  shell_call EnableExtension >/dev/null || true
  echo "GNOME Shell still runs the extension as it was: $restart." >&2
else
  # The Shell finds a new extension only when it starts; enabling it now is
  # remembered and takes effect then.
  gsettings_list=$(gsettings get org.gnome.shell enabled-extensions 2>/dev/null || echo "@as []")
  case $gsettings_list in
  *"'$uuid'"*) ;;
  "@as []" | "[]") gsettings set org.gnome.shell enabled-extensions "['$uuid']" ;;
  *) gsettings set org.gnome.shell enabled-extensions "${gsettings_list%]}, '$uuid']" ;;
  esac
  echo "GNOME Shell finds a new extension only when it starts: $restart;" \
    "it is enabled from then on (check with: gnome-extensions info $uuid)." >&2
fi
