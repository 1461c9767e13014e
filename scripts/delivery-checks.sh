#!/usr/bin/env bash
# delivery-checks.sh BUILD_DIR: the checks of what users and integrators get
# from a build: the Node client's tests (behaviour against the built helper,
# and its type declarations through tsc), the client packed as npm publishes
# it and used from a scratch project, the Debian package built, checked
# by lintian, installed, run and purged, and the main job run briefly with
# its HTML report checked in a browser.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)

echo "== node client tests"
# The client's development dependencies (the TypeScript compiler for its
# type tests), exactly as package-lock.json pins them.
(cd "$root/clients/node" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
HELPER_BINARY="$build/helper/helper" HELPER_TOOLS_DIR="$build/tests/tools" \
  "$root/scripts/with-desktop.sh" node --test "$root"/clients/node/test/*.test.js

echo "== node client as published: npm pack, installed into a scratch project"
"$root/scripts/check-node-package.sh" "$build"

echo "== package"
"$root/scripts/check-package.sh" "$build"

echo "== main job on a virtual desktop, its report in headless Chromium"
HELPER_BINARY="$build/helper/helper" HELPER_TOOLS_DIR="$build/tests/tools" \
  "$root/scripts/with-desktop.sh" node --test "$root/scripts/main-job/report.test.mjs" \
  "$root/scripts/main-job/line-recall.test.mjs"
