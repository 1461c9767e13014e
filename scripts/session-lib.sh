# session-lib.sh: the pieces with-desktop.sh and with-wayland.sh share, sourced
# by both. The caller sets `work` (its scratch directory), `pids` (the
# processes it started) and `session_name` (for messages) before using them.

descendants() {  # descendants PID: every process below PID, deepest first
  local child
  for child in $(ps -o pid= --ppid "$1" 2>/dev/null); do
    descendants "$child"
    echo "$child"
  done
}

# Only a bus of our own is cleaned up: before the runtime directory is ours,
# XDG_RUNTIME_DIR is still the caller's, with the caller's real services.
own_bus() {
  [[ "${XDG_RUNTIME_DIR:-}" == "$work/runtime" && -S "$work/runtime/bus" ]]
}

# Services the session bus started on demand (the calendar registry and
# factories, dconf) are not its children: ask the bus for their pids.
bus_services() {
  own_bus || return 0
  local name
  for name in $(timeout 5 gdbus call --session --dest org.freedesktop.DBus --object-path / \
      --method org.freedesktop.DBus.ListNames 2>/dev/null | grep -o "':[0-9.]*'" | tr -d "'"); do
    timeout 5 gdbus call --session --dest org.freedesktop.DBus --object-path / \
      --method org.freedesktop.DBus.GetConnectionUnixProcessID "$name" 2>/dev/null |
      sed -n 's/^(uint32 \([0-9]*\),)$/\1/p'
  done
}

# A service the bus was still starting while we stopped it is on no list:
# it is found by the bus address its environment carries.
bus_clients() {
  own_bus || return 0
  local environ p
  for environ in /proc/[0-9]*/environ; do
    p=${environ#/proc/}; p=${p%/environ}
    [[ "$p" == "$$" ]] && continue
    grep -qzF "DBUS_SESSION_BUS_ADDRESS=unix:path=$XDG_RUNTIME_DIR/bus" "$environ" 2>/dev/null &&
      echo "$p"
  done
}

stop_session() {  # everything started, then whatever the bus started
  local all=() p
  for p in $(bus_services) $(bus_clients); do
    [[ "$p" != "$$" ]] && all+=("$p")
  done
  for p in "${pids[@]}"; do
    mapfile -t -O "${#all[@]}" all < <(descendants "$p")
    all+=("$p")
  done
  ((${#all[@]})) && kill "${all[@]}" 2>/dev/null || true
  for p in "${all[@]}"; do
    for _ in $(seq 50); do kill -0 "$p" 2>/dev/null || break; sleep 0.02; done
    kill -9 "$p" 2>/dev/null || true
  done
  for p in $(bus_clients); do kill -9 "$p" 2>/dev/null || true; done
}

wait_for() {  # wait_for SECONDS COMMAND...: retry COMMAND until it succeeds
  local deadline=$((SECONDS + $1)); shift
  until "$@" >/dev/null 2>&1; do
    ((SECONDS < deadline)) || { echo "$session_name: gave up waiting for: $*" >&2; return 1; }
    sleep 0.05
  done
}

# A private session bus in XDG_RUNTIME_DIR (which must exist); the services
# it starts keep their state in the session's own directories.
start_session_bus() {
  dbus-daemon --session --nofork --nopidfile --address="unix:path=$XDG_RUNTIME_DIR/bus" \
    >"$work/dbus.log" 2>&1 &
  pids+=($!)
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/bus"
  wait_for 10 gdbus call --session --dest org.freedesktop.DBus --object-path / \
    --method org.freedesktop.DBus.GetId
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.UpdateActivationEnvironment \
    "{'XDG_CONFIG_HOME': '$work/config', 'XDG_DATA_HOME': '$work/data', \
      'XDG_CACHE_HOME': '$work/cache', 'GSETTINGS_BACKEND': 'memory'}" >/dev/null
}

# The accessibility bus, switched on, with its registry started.
start_accessibility() {
  /usr/libexec/at-spi-bus-launcher --launch-immediately >"$work/atspi.log" 2>&1 &
  pids+=($!)
  wait_for 10 gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
    --method org.a11y.Bus.GetAddress
  gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
    --method org.freedesktop.DBus.Properties.Set org.a11y.Status IsEnabled '<true>' >/dev/null
  local a11y
  a11y=$(gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
    --method org.a11y.Bus.GetAddress | sed -e "s/^('//" -e "s/',)$//")
  wait_for 10 gdbus call --address "$a11y" --dest org.a11y.atspi.Registry \
    --object-path /org/a11y/atspi/accessible/root \
    --method org.freedesktop.DBus.Properties.Get org.a11y.atspi.Accessible ChildCount
}

run_command() {  # run_command CMD...: CMD's exit status becomes the script's
  export NO_AT_BRIDGE=0 GTK_A11Y=atspi
  "$@" &
  local cmd=$! status=0
  wait "$cmd" || status=$?
  exit "$status"
}
