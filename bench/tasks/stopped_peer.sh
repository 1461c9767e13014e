# How long each command takes to answer while one peer is stopped (SIGSTOP):
# the compositor of each Wayland session (sway, KWin, GNOME Shell), the X
# server of the X11 desktop, and there also the session bus, the
# accessibility bus and registry, the focused application, and the calendar
# service. Each command is timed one-shot and in a co-process that was warm
# before the stop; then the peer is continued (SIGCONT) and the time to the
# next normal answer is shown. Replies that did not come within the limit
# show as "none".
#
# Run it from a shell that outlives the run: a compositor stopped while the
# process group it belongs to loses its last parent outside the group (a
# detached launcher exiting) is sent SIGHUP by the kernel and dies.
#
# Alone: bench/tasks/stopped_peer.sh [sway|kwin|gnome|x11]... (default all),
# with HELPER set to the binary. Figures go to standard output as a table.
peer_limit=${PEER_LIMIT:-20}
peer_shots=$(mktemp -d /tmp/stopped-peer.XXXXXX)
peer_commands=(frontmost perm idle "shot main 0 $peer_shots/s" ax "calendar 2027-01-04")

# peer_pid SOCKET: the pid of the process that accepts on a unix socket.
peer_pid() {
  python3 - "$1" <<'EOF'
import socket, struct, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.settimeout(2)
try:
    s.connect(sys.argv[1])
except FileNotFoundError:  # X servers may listen on the abstract name only
    s.connect("\0" + sys.argv[1])
print(struct.unpack("3i", s.getsockopt(socket.SOL_SOCKET, socket.SO_PEERCRED, 12))[0])
EOF
}

# bus_owner_pid BUS_ADDRESS NAME: the pid of NAME's owner on a bus.
bus_owner_pid() {
  dbus-send --bus="$1" --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.GetConnectionUnixProcessID "string:$2" 2>/dev/null | awk '{print $2}'
}

# seconds CMD...: wall time of CMD in seconds with the reply's first 40
# bytes, or "none" when it gave no answer within the limit.
seconds() {
  local start end out
  start=$(date +%s.%N)
  if out=$(timeout "$peer_limit" "$@" 2>/dev/null); then
    end=$(date +%s.%N)
    printf '%.2f %s' "$(echo "$end - $start" | bc)" "$(printf '%s' "$out" | head -c 40 | tr -d '\n')"
  else
    printf 'none'
  fi
}

# The co-process: fd 5 writes requests, fd 6 reads replies.
coproc_start() {
  coproc PEERCO { exec "$HELPER" --helper 2>/dev/null; }
  exec 5>&"${PEERCO[1]}" 6<&"${PEERCO[0]}"
}
coproc_request() {  # coproc_request WORD...: seconds to the reply, or none
  local json start end reply
  json=$(printf '%s\n' "$@" | python3 -c 'import json,sys; print(json.dumps(sys.stdin.read().split()))')
  start=$(date +%s.%N)
  printf '%s\n' "$json" >&5
  if read -r -t "$peer_limit" -u 6 reply; then
    end=$(date +%s.%N)
    printf '%.2f %s' "$(echo "$end - $start" | bc)" "$(printf '%s' "$reply" | head -c 40)"
  else
    printf 'none'
  fi
}
coproc_stop() {
  exec 5>&- 6<&-
  [[ -n "${PEERCO_PID:-}" ]] && { kill "$PEERCO_PID" 2>/dev/null; wait "$PEERCO_PID" 2>/dev/null; }
  return 0
}

# stopped_table LABEL PID: every command one-shot and co-process while PID
# is stopped, then the first answers after it continues.
stopped_table() {
  local label=$1 pid=$2 c
  coproc_start
  for c in "${peer_commands[@]}"; do coproc_request $c >/dev/null; done
  kill -STOP "$pid"
  for c in "${peer_commands[@]}"; do
    # shellcheck disable=SC2086
    printf '| %s stopped | %s | one-shot %s | co-process %s |\n' "$label" "$c" \
      "$(seconds "$HELPER" $c)" "$(coproc_request $c)"
  done
  kill -CONT "$pid"
  printf '| %s continued | frontmost | one-shot %s | co-process %s |\n' "$label" \
    "$(seconds "$HELPER" frontmost)" "$(coproc_request frontmost)"
  coproc_stop
}

in_wayland() {
  local pid
  local socket=$WAYLAND_DISPLAY
  [[ "$socket" == /* ]] || socket=$XDG_RUNTIME_DIR/$socket
  pid=$(peer_pid "$socket")
  stopped_table "$HELPER_WAYLAND_COMPOSITOR (pid $pid)" "$pid"
}

# The focused application itself: a GTK window of accessible widgets whose
# accessibility calls then go unanswered.
stopped_application() {
  local app_bin=${TOOLS:-$(dirname "$HELPER")/../tests/tools}/../apps/a11yapp app fifo
  [[ -x "$app_bin" ]] || return 0
  fifo=$(mktemp -u /tmp/stopped-app.XXXXXX)
  mkfifo "$fifo"
  "$app_bin" <"$fifo" >"$fifo.out" 2>/dev/null &
  app=$!
  exec 7>"$fifo"
  for _ in $(seq 100); do grep -q ready "$fifo.out" 2>/dev/null && break; sleep 0.1; done
  xdotool search --pid "$app" | head -1 | xargs -r xdotool windowactivate --sync 2>/dev/null
  local saved=("${peer_commands[@]}")
  peer_commands=(frontmost ax perm "shot main 0 $peer_shots/s")
  stopped_table "focused GTK application" "$app"
  peer_commands=("${saved[@]}")
  echo quit >&7
  exec 7>&-
  wait "$app" 2>/dev/null
  rm -f "$fifo" "$fifo.out"
}

in_x11() {
  local pid a11y
  pid=$(peer_pid "/tmp/.X11-unix/X${DISPLAY#:}")
  stopped_table "Xvfb" "$pid"
  stopped_table "session bus" "$(peer_pid "${DBUS_SESSION_BUS_ADDRESS#unix:path=}")"
  a11y=$(dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus \
    org.a11y.Bus.GetAddress | tr -d ' ')
  stopped_table "accessibility bus" "$(peer_pid "$(sed 's/^unix:path=//; s/,.*//' <<<"$a11y")")"
  pid=$(bus_owner_pid "$a11y" org.a11y.atspi.Registry)
  [[ -n "$pid" ]] && stopped_table "accessibility registry" "$pid"
  stopped_application
  "$HELPER" calendar 2027-01-04 >/dev/null
  for name in org.gnome.evolution.dataserver.Sources5 org.gnome.evolution.dataserver.Calendar8; do
    pid=$(bus_owner_pid "$DBUS_SESSION_BUS_ADDRESS" "$name")
    [[ -n "$pid" ]] && stopped_table "${name##*.} (calendar service)" "$pid"
  done
  return 0
}

stopped_peer_main() {
  local here kind
  here=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
  for kind in "$@"; do
    case "$kind" in
      x11) "$here/scripts/with-desktop.sh" bash -c "HELPER='$HELPER'; source '${BASH_SOURCE[0]}'; in_x11" ;;
      *)
        WAYLAND_BACKEND=$kind HELPER_TOOLS_DIR=${TOOLS:-$here/build/tests/tools} \
          "$here/scripts/with-wayland.sh" bash -c \
          "HELPER='$HELPER'; source '${BASH_SOURCE[0]}'; in_wayland"
        ;;
    esac
  done
}

# The slowest answer of each stopped peer, one-shot and co-process, as
# bench rows; a command with no answer counts as the limit.
stopped_rows() {
  awk -F'|' '/ stopped \|/ {
      label = $2; sub(/^ /, "", label); sub(/ stopped $/, "", label); sub(/ \(pid [0-9]+\)/, "", label)
      split($4, one, " "); split($5, co, " ")
      o = (one[2] == "none") ? '"$peer_limit"' : one[2]; c = (co[2] == "none") ? '"$peer_limit"' : co[2]
      if (!(label in oneMax) || o > oneMax[label]) oneMax[label] = o
      if (!(label in coMax) || c > coMax[label]) coMax[label] = c
      order[++n] = label
    }
    END { for (i = 1; i <= n; i++) if (!seen[order[i]]++) print order[i] "|" oneMax[order[i]] "|" coMax[order[i]] }'
}

if [[ "${BASH_SOURCE[0]}" == "$0" ]]; then
  HELPER=${HELPER:-$(cd "$(dirname "$0")/../.." && pwd)/build/helper/helper}
  [[ $# -gt 0 ]] || set -- sway kwin gnome x11
  stopped_peer_main "$@"
elif declare -F row >/dev/null && [[ -z "${HELPER_WAYLAND_COMPOSITOR:-}" ]]; then
  # Sourced by bench/run.sh: the whole table goes to the log, the slowest
  # answer per stopped peer into the results.
  stopped_peer_main sway kwin gnome x11 | tee "$OUT/stopped_peer.txt"
  while IFS='|' read -r label one co; do
    row "slowest command with $label stopped, one-shot / co-process (limit 5 s)" "$one" "$co" \
      "peer column: co-process" s
  done < <(stopped_rows <"$OUT/stopped_peer.txt")
fi
