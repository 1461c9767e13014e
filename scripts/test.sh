#!/usr/bin/env bash
# test.sh: installs what the tests need, builds, and runs every test: the
# unit tests, then the integration tests inside a virtual desktop, first in
# a normal build (whose media paths then also run under valgrind,
# scripts/memcheck.sh) and then in an ASan+UBSan build, then a short fuzzing run
# of every harness and a short soak of the co-process. --quick skips the
# sanitizer build, the valgrind run, the fuzzing and the soak.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
quick=0
[[ "${1:-}" == "--quick" ]] && quick=1
jobs=$(nproc)

"$root/scripts/install-deps.sh"

run_suite() {  # run_suite BUILD_DIR
  local dir=$1
  echo "== unit tests ($dir)"
  ctest --test-dir "$dir" -L unit -j "$jobs" --output-on-failure
  echo "== integration tests ($dir)"
  # A test that runs into its timeout runs once more: one stall of a
  # co-process test (seen once in CI, never reproduced alone) must not sink
  # the whole run; the log still shows the timeout.
  HELPER_TOOLS_DIR="$dir/tests/tools" "$root/scripts/with-desktop.sh" \
    ctest --test-dir "$dir" -L integration --output-on-failure --repeat after-timeout:2
  local backend
  # The honesty tests under Weston (which offers no way to read the screen),
  # headless and with a seat.
  for backend in headless x11; do
    echo "== wayland session tests, $backend ($dir)"
    WAYLAND_BACKEND=$backend HELPER_TOOLS_DIR="$dir/tests/tools" \
      "$root/scripts/with-wayland.sh" ctest --test-dir "$dir" -L '^wayland$' --output-on-failure
  done
  # Each desktop backend's tests inside its own compositor; a desktop whose
  # start file or tests are not there yet is skipped.
  for backend in sway kwin gnome; do
    [[ -f "$root/scripts/wayland/start-$backend.sh" ]] || continue
    ctest --test-dir "$dir" -N -L "^wayland-$backend\$" | grep -q '^Total Tests: [1-9]' || continue
    echo "== wayland desktop tests, $backend ($dir)"
    WAYLAND_BACKEND=$backend HELPER_TOOLS_DIR="$dir/tests/tools" \
      "$root/scripts/with-wayland.sh" ctest --test-dir "$dir" -L "^wayland-$backend\$" \
      --output-on-failure
  done
}

"$root/scripts/build.sh" "$root/build"
run_suite "$root/build"
"$root/scripts/delivery-checks.sh" "$root/build"
# The media paths under valgrind: what the sanitizers cannot see.
((quick)) || "$root/scripts/memcheck.sh" "$root/build"

if ((!quick)); then
  # One clang build serves the sanitizer run of every test and the fuzzing:
  # ASan+UBSan everywhere, plus libFuzzer's coverage instrumentation.
  # Leaks are left to the fuzzing runs (LeakSanitizer on): the libraries'
  # process-lifetime caches (GLib types, fontconfig, GTK) would bury real
  # reports in the integration tests.
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
  CC=clang CXX=clang++ "$root/scripts/build.sh" "$root/build-asan" -DHELPER_SANITIZE=ON \
    -DHELPER_FUZZ=ON -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g"
  run_suite "$root/build-asan"
  FUZZ_BUILD="$root/build-asan" "$root/scripts/fuzz.sh" "${FUZZ_SECONDS:-30}"
  # The short soak: every line answered, memory, descriptors and threads flat.
  "$root/scripts/soak.sh" 100000 "${SOAK_SECONDS:-120}"
fi
