# Display pictures with a rule among 5000 small override-redirect windows,
# after a left-out window over about a thousand of them closed: the pixels
# it seeded into their pixmaps are still hidden, from a read of the screen.
# The co-process round trip and the longest round trip another X client
# waited meanwhile (the server grab), against the same shots without a rule
# and against a co-process that never saw a left-out window.
crowd_out=$OUT/crowd
mkdir -p "$crowd_out"
mkfifo "$crowd_out/many.in" "$crowd_out/secret.in"
"$TOOLS/xclaims" --many 5000 <"$crowd_out/many.in" >"$crowd_out/many.out" &
many=$!
exec {many_fd}>"$crowd_out/many.in"
for _ in $(seq 400); do [[ -s "$crowd_out/many.out" ]] && break; sleep 0.05; done

# The co-process must not hold the windows' fifos open.
start_shots() {
  coproc SHOTS {
    [[ -z "${secret_fd:-}" ]] || exec {secret_fd}>&-
    exec {many_fd}>&- "$HELPER" --helper
  }
}
stop_shots() {
  local shots_in=${SHOTS[1]} shots_pid=$SHOTS_PID
  exec {shots_in}>&-
  wait "$shots_pid" 2>/dev/null || true
}
# ask LINE: one request's round trip in ms.
ask() {
  local start
  start=$(now_ns)
  printf '%s\n' "$1" >&"${SHOTS[1]}"
  read -r _ <&"${SHOTS[0]}"
  echo "scale=3; ($(now_ns) - $start) / 1000000" | bc
}
# phase LINE: "median_ms longest_wait_ms" over 11 shots.
phase() {
  ask "$1" >/dev/null
  "$TOOLS/xclaims" --latency 3 >"$crowd_out/grab" &
  local probe=$! times=() i
  for ((i = 0; i < 11; i++)); do times+=("$(ask "$1")"); done
  wait "$probe"
  echo "$(printf '%s\n' "${times[@]}" | median) $(cat "$crowd_out/grab")"
}
rule="[\"shot\",\"main\",\"0\",\"$crowd_out/s\",\"@secretapp\"]"
plain="[\"shot\",\"main\",\"0\",\"$crowd_out/p\"]"

start_shots
read -r never never_grab < <(phase "$rule")
stop_shots

"$TOOLS/xclaims" --window "class=Secretapp,color=ff00ff,geometry=400x300+300+250" \
  <"$crowd_out/secret.in" >"$crowd_out/secret.out" &
secret=$!
exec {secret_fd}>"$crowd_out/secret.in"
for _ in $(seq 400); do [[ -s "$crowd_out/secret.out" ]] && break; sleep 0.05; done
start_shots
ask "$rule" >/dev/null # the redirect, with what the left-out window seeded
ask "$rule" >/dev/null
exec {secret_fd}>&-
wait "$secret" 2>/dev/null || true
for _ in $(seq 200); do xdotool search --class Secretapp >/dev/null 2>&1 || break; sleep 0.02; done
read -r closed closed_grab < <(phase "$rule")
read -r without plain_grab < <(phase "$plain")
stop_shots
row "co-process shot with a rule, 5000 windows, after a left-out window over 1000 of them closed, vs no rule (median of 11)" \
  "$closed" "$without" "longest wait of another X client: $closed_grab ms vs $plain_grab ms"
row "co-process shot with a rule, 5000 windows, after a left-out window closed, vs one that never saw one (median of 11)" \
  "$closed" "$never" "longest wait of another X client: $closed_grab ms vs $never_grab ms"

exec {many_fd}>&-
wait "$many" 2>/dev/null || true
