#!/usr/bin/env bash
# run-main.sh: the main job. Installs what it needs, builds, and drives one
# `helper --helper` co-process the way the desktop application does, on the
# user's display or, when there is none, on a virtual desktop of its own.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build" >/dev/null

if [[ -z "${DISPLAY:-}" && "${HELPER_IN_DESKTOP:-}" != 1 ]]; then
  echo "no display: starting a virtual desktop"
  HELPER_IN_DESKTOP=1 HELPER_TOOLS_DIR="$root/build/tests/tools" \
    exec "$root/scripts/with-desktop.sh" "$0" "$@"
fi
exec "$root/scripts/main-session.sh" "$root/build/helper/helper" "$@"
