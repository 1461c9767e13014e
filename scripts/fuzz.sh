#!/usr/bin/env bash
# fuzz.sh [SECONDS] [HARNESS...]: builds the libFuzzer harnesses with clang
# (ASan+UBSan) into build-fuzz/ (or uses FUZZ_BUILD, a build configured with
# -DHELPER_FUZZ=ON) and runs each for SECONDS (default 60) on a
# copy of its seed corpus in fuzz/corpus/NAME. Fails on any crash, leak or
# timeout; a crashing input is left as build-fuzz/crash-* for a regression test.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-60}
shift || true
build=${FUZZ_BUILD:-$root/build-fuzz}
if [[ -z "${FUZZ_BUILD:-}" ]]; then
  "$root/scripts/install-deps.sh"
  CC=clang CXX=clang++ "$root/scripts/build.sh" "$build" -DHELPER_FUZZ=ON \
    -DHELPER_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
harnesses=("$@")
if ((${#harnesses[@]} == 0)); then
  for f in "$root"/fuzz/*_fuzz.cpp; do harnesses+=("$(basename "$f" .cpp)"); done
fi
# Leaks count as failures here, whatever the caller set for its tests.
export ASAN_OPTIONS=detect_leaks=1
for h in "${harnesses[@]}"; do
  name=${h%_fuzz}
  corpus=$build/corpus/$name
  mkdir -p "$corpus"
  [[ -d "$root/fuzz/corpus/$name" ]] && cp -n "$root/fuzz/corpus/$name"/* "$corpus"/ 2>/dev/null || true
  echo "== $h for ${seconds}s"
  (cd "$build" && "./fuzz/$h" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=4096 -print_final_stats=1 "$corpus" 2>&1 | grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|==[0-9]+==ERROR|SUMMARY)|crash-|Done' || true)
  if compgen -G "$build/crash-*" >/dev/null || compgen -G "$build/leak-*" >/dev/null || \
     compgen -G "$build/timeout-*" >/dev/null; then
    echo "fuzz: $h found a failing input (build-fuzz/crash-*, leak-* or timeout-*)"; exit 1
  fi
done
