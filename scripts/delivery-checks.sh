#!/usr/bin/env bash
# delivery-checks.sh BUILD_DIR: the checks of what users and integrators get
# from a build: the Node client's tests against the built helper, and the
# Debian package built, inspected and (in CI) installed, and the main job run
# briefly with its HTML report checked in a browser.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)

echo "== node client tests"
HELPER_BINARY="$build/helper/helper" HELPER_TOOLS_DIR="$build/tests/tools" \
  "$root/scripts/with-desktop.sh" node --test "$root"/clients/node/test/*.test.js

echo "== package"
"$root/scripts/check-package.sh" "$build"

echo "== main job on a virtual desktop, its report in headless Chromium"
HELPER_BINARY="$build/helper/helper" HELPER_TOOLS_DIR="$build/tests/tools" \
  "$root/scripts/with-desktop.sh" node --test "$root/scripts/main-job/report.test.mjs"
