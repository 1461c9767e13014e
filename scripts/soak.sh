#!/usr/bin/env bash
# soak.sh [COMMANDS] [SECONDS]: drives one `helper --helper` co-process
# through COMMANDS mixed requests (default 100000) or until SECONDS have
# passed (default: no limit), against a live virtual desktop with test
# windows of an application that the shots exclude. Samples resident memory,
# open file descriptors and threads, and fails when a line goes unanswered,
# memory grows by 5 MB or more after warm-up (SOAK_MAX_GROWTH_KB, default
# 5120; 0 reports the growth without failing), or descriptors or threads grow.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
count=${1:-100000}
limit=${2:-0}
build=${SOAK_BUILD:-$root/build}
if [[ -z "${SOAK_INSIDE:-}" ]]; then
  "$root/scripts/install-deps.sh"
  "$root/scripts/build.sh" "$build" >/dev/null
  SOAK_INSIDE=1 HELPER_TOOLS_DIR="$build/tests/tools" exec "$root/scripts/with-desktop.sh" "$0" "$@"
fi
helper=$build/helper/helper
work=$(mktemp -d /tmp/helper-soak.XXXXXX)
report=${SOAK_REPORT:-$work/soak.csv}
trap 'pkill -P $$ 2>/dev/null || true; rm -rf "$work"' EXIT

# Windows to capture around: one of an excluded application, one plain.
window() {  # window NAME ARGS...: a test window that lives until the soak ends
  local name=$1; shift
  sleep 1000000 | "$build/tests/tools/testwin" "$@" >"$work/$name.id" &
  for _ in $(seq 500); do [[ -s "$work/$name.id" ]] && return; sleep 0.02; done
  echo "soak: test window $name did not appear" >&2; exit 1
}
window secret --class Secretapp --title secret --color ff00ff --geometry 500x400+300+200
window plain --class Plainapp --title plain --color 00aa00 --geometry 600x500+700+300

coproc HELPER { exec "$helper" --helper 2>"$work/stderr"; }
hpid=$HELPER_PID
ask() {  # ask JSON: one request, one reply line (fails when none comes)
  printf '%s\n' "$1" >&"${HELPER[1]}"
  IFS= read -r -t 120 reply <&"${HELPER[0]}" || { echo "soak: no reply to $1" >&2; exit 1; }
}

ask "[\"shot\",\"main\",\"0\",\"$work/seed\"]"
# Text recognition keeps up to two engines, the second loaded the first time
# a picture is read in two bands at once; two pictures in one call load both
# now, so a late second engine (about 25 MB) does not pass for growth.
ask "[\"ocr\",\"$work/seed.jpg\",\"$work/seed.jpg\"]"
mix=(
  '["frontmost"]' '["perm"]' '["idle"]' '["ax"]' 'garbage line' '[1,2]' '{}' '["nosuch"]'
  "[\"shot\",\"all\",\"0\",\"$work/s\",\"=Secretapp\",\"~secret\"]"
  "[\"shot\",\"main\",\"0\",\"$work/m\"]"
)
rare=(
  "[\"ocr\",\"$work/m.jpg\"]"
  "[\"pack\",\"$work/seg.mov\"$(for i in $(seq 30); do printf ',"%s"' "$work/m.jpg"; done)]"
  "[\"unpack\",\"$work/seg.mov\",\"7\",\"$work/frame.jpg\"]"
)
sample() {  # sample N: one CSV row of the process's resources
  local rss fds threads
  sleep 0.05  # the reply goes out before freed memory is handed back
  rss=$(awk '/^VmRSS/ { print $2 }' "/proc/$hpid/status")
  fds=$(ls "/proc/$hpid/fd" | wc -l)
  threads=$(ls "/proc/$hpid/task" | wc -l)
  echo "$1,$rss,$fds,$threads" >>"$report"
}
echo "commands,rss_kb,fds,threads" >"$report"
start=$SECONDS
i=0
for ((i = 1; i <= count; i++)); do
  if ((i % 97 == 0)); then ask "${rare[$(((i / 97) % 3))]}"; else ask "${mix[$((i % ${#mix[@]}))]}"; fi
  ((i % 100 == 0)) && sample "$i"
  if ((limit > 0 && SECONDS - start >= limit)); then break; fi
done
((i > count)) && i=$count
sample "$i"
exec {HELPER[1]}>&-
wait "$hpid" || true

# Warm-up is the first fifth of the samples (engines loaded, caches filled,
# the allocator's arenas made). Resident memory then swings by 10-20 MB with
# what the last commands left in the allocator and the open segment reader,
# so growth compares medians, not single samples: the second fifth against
# the last fifth. Descriptors and threads must not move at all.
read -r rss0 rss1 fd0 fd1 th0 th1 < <(awk -F, '
  NR > 1 { n++; c[n] = $1; r[n] = $2; f[n] = $3; t[n] = $4 }
  function median(from, to,   k, m, v, i, j, x) {
    m = 0
    for (k = from; k <= to; k++) v[++m] = r[k]
    for (i = 2; i <= m; i++) { x = v[i]; for (j = i - 1; j >= 1 && v[j] > x; j--) v[j + 1] = v[j]; v[j + 1] = x }
    return v[int((m + 1) / 2)]
  }
  END {
    w = int(n / 5); if (w < 1) w = 1
    print median(w + 1, 2 * w), median(n - w + 1, n), f[w + 1], f[n], t[w + 1], t[n]
  }' "$report")
n=$(tail -1 "$report" | cut -d, -f1)
growth=$((rss1 - rss0))
echo "soak: $n commands in $((SECONDS - start)) s; median RSS ${rss0} -> ${rss1} kB (+${growth}), fds ${fd0} -> ${fd1}, threads ${th0} -> ${th1}"
[[ -s "$work/stderr" ]] && { echo "soak: standard error was not empty:"; head -5 "$work/stderr"; }
fail=0
max_growth=${SOAK_MAX_GROWTH_KB:-5120}
if ((max_growth > 0 && growth >= max_growth)); then
  echo "soak: memory grew by ${growth} kB after warm-up"
  fail=1
fi
((fd1 <= fd0)) || { echo "soak: file descriptors grew"; fail=1; }
((th1 <= th0)) || { echo "soak: threads grew"; fail=1; }
[[ -n "${SOAK_KEEP:-}" ]] && cp "$report" "$SOAK_KEEP"
exit $fail
