#!/usr/bin/env bash
# main-session.sh HELPER: one co-process session, request by request, with
# each reply shown as it arrives.
set -euo pipefail
helper=$1
requests=(
  '["perm"]'
  '["reqscreen"]'
  '["idle"]'
  '["frontmost"]'
  'this is not json'
  '{"not":"an array"}'
  '["perm", 1]'
  '[]'
)
coproc HELPER { "$helper" --helper; }
for request in "${requests[@]}"; do
  printf '%s\n' "$request" >&"${HELPER[1]}"
  IFS= read -r reply <&"${HELPER[0]}"
  printf '%-24s -> %s\n' "$request" "$reply"
done
exec {HELPER[1]}>&-
wait "$HELPER_PID"
