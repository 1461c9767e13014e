#!/usr/bin/env bash
# test.sh: installs what the tests need, builds, and runs every test: the
# unit tests, then the integration tests inside a virtual desktop, first in
# a normal build (whose media paths then also run under valgrind,
# scripts/memcheck.sh) and then in an ASan+UBSan build, then a short fuzzing run
# of every harness and a short soak of the co-process. Between the normal
# and the sanitizer build, the desktop suites (sway, KWin, GNOME) run once
# more inside a Debian 13 root (scripts/with-distro.sh trixie), normal build
# only; HELPER_DISTRO_SUITES=0 leaves that out. --quick skips the sanitizer
# build, the valgrind run, the fuzzing, the soak and the Debian 13 run.
# --desktops builds and runs only the desktop suites (what runs inside the
# Debian 13 root).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
quick=0 desktops=0
[[ "${1:-}" == "--quick" ]] && quick=1
[[ "${1:-}" == "--desktops" ]] && desktops=1
jobs=$(nproc)

"$root/scripts/install-deps.sh"

# GNOME Shell 45 and later load only ES-module extensions: until the tree
# has such a variant of the extension, the GNOME suite cannot pass there.
gnome_loads_extension() {
  local version
  version=$(gnome-shell --version 2>/dev/null | grep -o '[0-9]*' | head -1)
  [[ -n "$version" ]] || return 1
  ((version < 45)) || grep -rqs 'export default class' "$root/gnome-shell-extension"
}

desktop_suites() {  # desktop_suites BUILD_DIR
  local dir=$1 backend
  # Each desktop backend's tests inside its own compositor; a desktop whose
  # start file or tests are not there yet is skipped.
  for backend in sway kwin gnome; do
    [[ -f "$root/scripts/wayland/start-$backend.sh" ]] || continue
    ctest --test-dir "$dir" -N -L "^wayland-$backend\$" | grep -q '^Total Tests: [1-9]' || continue
    if [[ "$backend" == gnome ]] && ! gnome_loads_extension; then
      echo "== wayland desktop tests, gnome ($dir): skipped, $(gnome-shell --version) loads no extension variant in the tree"
      continue
    fi
    echo "== wayland desktop tests, $backend ($dir)"
    WAYLAND_BACKEND=$backend HELPER_TOOLS_DIR="$dir/tests/tools" \
      "$root/scripts/with-wayland.sh" ctest --test-dir "$dir" -L "^wayland-$backend\$" \
      --output-on-failure
    # Pictures of a scaled screen have its device pixels (GNOME offers
    # scale 2 only on a screen large enough).
    local sized=()
    case "$backend" in
      kwin) sized=(PicturesHaveTheScreensOwnPixels) ;;
      gnome) sized=(MonitorsOwnPixels WAYLAND_SIZE=2560x1440) ;;
    esac
    if ((${#sized[@]})); then
      echo "== wayland desktop tests, $backend at scale 2 ($dir)"
      env "${sized[@]:1}" WAYLAND_SCALE=2 WAYLAND_BACKEND=$backend HELPER_TOOLS_DIR="$dir/tests/tools" \
        "$root/scripts/with-wayland.sh" ctest --test-dir "$dir" -L "^wayland-$backend\$" \
        -R "${sized[0]}" --output-on-failure
    fi
  done
}

if ((desktops)); then
  # Only what the desktop suites run: the program and its modules, the
  # Shell extension, the test tools and the desktop test programs.
  dir=$root/build${HELPER_DISTRO:+-$HELPER_DISTRO}
  cmake -S "$root" -B "$dir" -G Ninja >/dev/null
  cmake --build "$dir" --target helper/all gnome-shell-extension/all tests/tools/all \
    wayland_sway_tests wayland_kwin_tests wayland_gnome_tests
  desktop_suites "$dir"
  exit 0
fi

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
  desktop_suites "$dir"
}

"$root/scripts/build.sh" "$root/build"
run_suite "$root/build"
"$root/scripts/delivery-checks.sh" "$root/build"
# The media paths under valgrind: what the sanitizers cannot see.
((quick)) || "$root/scripts/memcheck.sh" "$root/build"
# The desktops of Debian 13 (KWin 6, GNOME Shell 48, sway 1.10) against that
# release's libraries, in a root of its own.
if ((!quick)) && [[ "${HELPER_DISTRO_SUITES:-1}" == 1 ]]; then
  if (($(id -u) == 0)) || sudo -n true 2>/dev/null; then
    "$root/scripts/with-distro.sh" trixie "$root/scripts/test.sh" --desktops
  else
    echo "== Debian 13 desktop tests: skipped, they need root or password-less sudo"
  fi
fi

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
