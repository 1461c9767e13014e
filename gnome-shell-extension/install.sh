#!/bin/sh
# install.sh [PROGRAM]: installs the GNOME Shell extension for this user
# (~/.local/share/gnome-shell/extensions) and enables it. PROGRAM is the
# helper executable it is to serve (default: the packaged program,
# /usr/libexec/quenlarch-helper/helper). GNOME Shell on Wayland finds a newly
# installed extension only when it starts: log out and in once afterwards.
set -eu
uuid=quenlarch-helper@local.quenlarch
program=${1:-/usr/libexec/quenlarch-helper/helper}
here=$(cd "$(dirname "$0")" && pwd)
target=${XDG_DATA_HOME:-$HOME/.local/share}/gnome-shell/extensions/$uuid
mkdir -p "$target"
cp "$here/$uuid"/*.js "$target/"
program=$(readlink -f "$program")
sed "s|\"/usr/libexec/quenlarch-helper/helper\"|\"$program\"|" "$here/$uuid/metadata.json" \
  >"$target/metadata.json"
gnome-extensions enable "$uuid" 2>/dev/null ||
  echo "install.sh: enable it after logging in again: gnome-extensions enable $uuid" >&2
echo "installed $uuid for $program in $target"
