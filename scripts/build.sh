#!/usr/bin/env bash
# build.sh [DIR] [CMAKE_ARGS...]: configure and build into DIR (default build/;
# build-NAME/ inside scripts/with-distro.sh NAME, which sets HELPER_DISTRO).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dir=${1:-$root/build${HELPER_DISTRO:+-$HELPER_DISTRO}}
shift || true
cmake -S "$root" -B "$dir" -G Ninja "$@" >/dev/null
cmake --build "$dir"
