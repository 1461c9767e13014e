#!/usr/bin/env bash
# bench/run.sh [TASK...]: side-by-side benchmarks of helper against the tools
# a user would otherwise use. Installs the peers, builds a release binary,
# runs on the user's display or on a virtual desktop it starts, and writes
# the table to bench/results.md. TASK names a file in bench/tasks/ (without
# .sh); without arguments every task runs.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build-release

if [[ "${BENCH_INSIDE:-}" != 1 ]]; then
  "$root/scripts/install-deps.sh"
  "$root/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  if [[ -z "${DISPLAY:-}" ]]; then
    BENCH_INSIDE=1 HELPER_TOOLS_DIR="$build/tests/tools" exec "$root/scripts/with-desktop.sh" "$0" "$@"
  fi
fi

export HELPER=$build/helper/helper TOOLS=$build/tests/tools BENCH_TOOLS=$build/bench/tools
export OUT=$root/bench/out REPS=${REPS:-7}
rm -rf "$OUT" && mkdir -p "$OUT"
export ROWS=$OUT/rows.md
: >"$ROWS"

tasks=("$@")
if ((${#tasks[@]} == 0)); then
  for f in "$root"/bench/tasks/*.sh; do tasks+=("$(basename "$f" .sh)"); done
fi

start=$SECONDS
for task in "${tasks[@]}"; do
  echo "== $task"
  # Each task runs in its own shell so one failing task leaves the others.
  (source "$root/bench/lib.sh"; source "$root/bench/tasks/$task.sh") || echo "  ($task failed)"
done

version() { "$@" 2>&1 | head -1; }
{
  echo "# Benchmark results"
  echo
  echo "Ratios are helper / peer, measured side by side in one run (lower is better)."
  echo "Each figure is the median of $REPS alternating runs unless the task says otherwise."
  echo
  echo "- date: $(date -u '+%Y-%m-%d %H:%M UTC'); helper $(git -C "$root" rev-parse --short HEAD)"
  echo "- machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
  echo "- peers: $(version ffmpeg -version); $(version tesseract --version); scrot $(version scrot --version); $(version xdotool version)"
  echo "- run time: $((SECONDS - start)) s"
  echo
  echo "| task | helper | peer | ratio | quality |"
  echo "|---|---|---|---|---|"
  cat "$ROWS"
} >"$root/bench/results.md"
echo "wrote bench/results.md"
