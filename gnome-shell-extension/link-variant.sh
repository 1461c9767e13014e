#!/bin/sh
# link-variant.sh DATADIR: makes DATADIR/gnome-shell/extensions/UUID, where
# GNOME Shell looks for system-wide extensions, the variant of the extension
# (installed beside this script, one folder per variant) that the Shell on
# this machine loads. Run at installation and whenever the Shell changes.
set -eu
uuid=quenlarch-helper@local.quenlarch
here=$(cd "$(dirname "$0")" && pwd)
variant=$("$here/shell-variant.sh")
extensions=$1/gnome-shell/extensions
mkdir -p "$extensions"
ln -sfn "$here/shell-$variant/$uuid" "$extensions/$uuid.new"
mv -T "$extensions/$uuid.new" "$extensions/$uuid"
