# Display pictures with a rule among 5000 small override-redirect windows,
# after a left-out window over about a thousand of them closed: the pixels
# it seeded into their pixmaps are still hidden, from a read of the screen.
# The co-process round trip and the longest round trip another X client
# waited meanwhile (the server grab), against the same shots without a rule.
crowd_out=$OUT/crowd
mkdir -p "$crowd_out"
mkfifo "$crowd_out/many.in" "$crowd_out/secret.in"
"$TOOLS/xclaims" --many 5000 <"$crowd_out/many.in" >"$crowd_out/many.out" &
many=$!
exec {many_fd}>"$crowd_out/many.in"
"$TOOLS/xclaims" --window "class=Secretapp,color=ff00ff,geometry=400x300+300+250" \
  <"$crowd_out/secret.in" >"$crowd_out/secret.out" &
secret=$!
exec {secret_fd}>"$crowd_out/secret.in"
for _ in $(seq 400); do [[ -s "$crowd_out/many.out" && -s "$crowd_out/secret.out" ]] && break; sleep 0.05; done

# The co-process must not hold the windows' fifos open.
coproc SHOTS { exec {many_fd}>&- {secret_fd}>&- "$HELPER" --helper; }
# ask LINE: one request's round trip in ms.
ask() {
  local start
  start=$(now_ns)
  printf '%s\n' "$1" >&"${SHOTS[1]}"
  read -r _ <&"${SHOTS[0]}"
  echo "scale=3; ($(now_ns) - $start) / 1000000" | bc
}
rule="[\"shot\",\"main\",\"0\",\"$crowd_out/s\",\"@secretapp\"]"
plain="[\"shot\",\"main\",\"0\",\"$crowd_out/p\"]"
ask "$rule" >/dev/null # the redirect, with what the left-out window seeded
ask "$rule" >/dev/null
exec {secret_fd}>&-
wait "$secret" 2>/dev/null || true
for _ in $(seq 200); do xdotool search --class Secretapp >/dev/null 2>&1 || break; sleep 0.02; done

# phase LINE: "median_ms longest_wait_ms" over 11 shots.
phase() {
  ask "$1" >/dev/null
  "$TOOLS/xclaims" --latency 3 >"$crowd_out/grab" &
  local probe=$! times=() i
  for ((i = 0; i < 11; i++)); do times+=("$(ask "$1")"); done
  wait "$probe"
  echo "$(printf '%s\n' "${times[@]}" | median) $(cat "$crowd_out/grab")"
}
read -r with_rule rule_grab < <(phase "$rule")
read -r without plain_grab < <(phase "$plain")
row "co-process shot with a rule, 5000 windows, after a left-out window over 1000 of them closed, vs no rule (median of 11)" \
  "$with_rule" "$without" "longest wait of another X client: $rule_grab ms vs $plain_grab ms"

shots_in=${SHOTS[1]} shots_pid=$SHOTS_PID
exec {shots_in}>&-
wait "$shots_pid" 2>/dev/null || true
exec {many_fd}>&-
wait "$many" 2>/dev/null || true
