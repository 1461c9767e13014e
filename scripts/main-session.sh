#!/usr/bin/env bash
# main-session.sh HELPER [OPTIONS...]: the capture cycle through one
# `helper --helper` co-process (scripts/main-job/cycle.mjs; its options:
# --cycles N, --interval-ms MS, --out DIR, --hide RULE, --apps/--no-apps).
# Files go to build/main-job/<time> unless --out says otherwise.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
helper=$1
shift
exec node "$root/scripts/main-job/cycle.mjs" --helper "$helper" \
  --out "$root/build/main-job/$(date +%Y%m%d-%H%M%S)" "$@"
