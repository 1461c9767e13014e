#!/usr/bin/env bash
# generate.sh HELPER OUT [SET...]: makes the real-screen corpus in OUT/SET
# for each SET (default: tune heldout): the 1920x1080 and 3840x2160 X11
# scenes on virtual desktops of their own (Xvfb + openbox), the sway and
# KWin scenes in headless sessions of those compositors (X11 applications
# through XWayland). Needs chromium, xterm, zenity, hsetroot, ffmpeg and
# grim.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../../.." && pwd)
helper=$(realpath "$1")
out=$(realpath -m "$2")
shift 2
sets=("$@")
[[ ${#sets[@]} -gt 0 ]] || sets=(tune heldout)
export HELPER_TOOLS_DIR=${HELPER_TOOLS_DIR:-$(dirname "$helper")/../tests/tools}
status=0
for set in "${sets[@]}"; do
  mkdir -p "$out/$set"
  gen=(node "$here/generate.mjs" --helper "$helper" --out "$out/$set" --set "$set")
  DESKTOP_SIZE=1920x1080 "$root/scripts/with-desktop.sh" "${gen[@]}" || status=1
  DESKTOP_SIZE=3840x2160 "$root/scripts/with-desktop.sh" "${gen[@]}" || status=1
  WAYLAND_BACKEND=sway WAYLAND_SIZE=1920x1080 "$root/scripts/with-wayland.sh" "${gen[@]}" || status=1
  WAYLAND_BACKEND=kwin WAYLAND_SIZE=1920x1080 HELPER_KWIN_AUTHORISE="$helper" \
    "$root/scripts/with-wayland.sh" "${gen[@]}" || status=1
done
exit $status
