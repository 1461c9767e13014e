#!/usr/bin/env bash
# corpus_table.sh SCORE OUTDIR CORPUSDIR NAME=CMD...: reads every picture of
# CORPUSDIR with each named command (a shell command in which @ stands for the
# picture's path; it prints the text) and prints the character error rate per picture and
# reader, then the mean over pictures and the rate over all characters.
# Pictures are read four at a time.
set -euo pipefail
score=$1 out=$2 corpus=$3
shift 3
names=() cmds=()
for reader in "$@"; do names+=("${reader%%=*}"); cmds+=("${reader#*=}"); done
mkdir -p "$out"
jobs=()
for f in "$corpus"/*.png; do
  [[ -f ${f%.png}.txt ]] || continue
  for i in "${!names[@]}"; do
    jobs+=("${cmds[$i]//@/\'$f\'} >'$out/$(basename "$f" .png).${names[$i]}' 2>/dev/null")
  done
done
printf '%s\0' "${jobs[@]}" | OMP_THREAD_LIMIT=1 xargs -0 -P 4 -n 1 bash -c
printf '%-28s' picture
for n in "${names[@]}"; do printf ' %9s' "$n"; done
echo
declare -A sum errs len
count=0
for f in "$corpus"/*.png; do
  known=${f%.png}.txt
  [[ -f $known ]] || continue
  base=$(basename "$f" .png)
  printf '%-28s' "$base"
  for n in "${names[@]}"; do
    read -r rate e l < <("$score" "$known" "$out/$base.$n" | awk 'NR == 1 { gsub(/[()]/, "", $3); split($3, a, "/"); print $2, a[1], a[2] }')
    printf ' %9s' "$rate"
    sum[$n]=$(echo "${sum[$n]:-0} + $rate" | bc -l)
    errs[$n]=$(( ${errs[$n]:-0} + e ))
    len[$n]=$(( ${len[$n]:-0} + l ))
  done
  echo
  count=$((count + 1))
done
printf '%-28s' "mean over $count pictures"
for n in "${names[@]}"; do printf ' %9.4f' "$(echo "${sum[$n]} / $count" | bc -l)"; done
echo
printf '%-28s' "over all characters"
for n in "${names[@]}"; do printf ' %9.4f' "$(echo "${errs[$n]} / ${len[$n]}" | bc -l)"; done
echo
