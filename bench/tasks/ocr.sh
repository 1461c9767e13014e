# Text recognition: time per text-heavy 1920x1080 screenshot in co-process
# mode (engine loaded) against the tesseract command line, and the character
# error rate of both on the same screens and on the test corpus.
render=$TOOLS/../ocr/render_text
score=$TOOLS/../ocr/ocr_score
corpus=$root/tests/fixtures/ocr
mkdir -p "$OUT/screens" "$OUT/ocr"
"$render" "$OUT/screens" 1920x1080

screens=("$OUT"/screens/*.png)
: >"$OUT/ocr/requests.txt"
for round in 1 2; do
  for s in "${screens[@]}"; do printf '["ocr","%s"]\n' "$s" >>"$OUT/ocr/requests.txt"; done
done
# The first request loads the engine; it counts in the mean, not the median.
read -r ours_median ours_mean ours_count < <("$BENCH_TOOLS/linetimer" "$OUT/ocr/requests.txt" "$HELPER" --helper)

peer_times=()
for s in "${screens[@]}"; do
  peer_times+=("$(time_ms tesseract "$s" stdout -l kor+eng)")
  peer_times+=("$(time_ms tesseract "$s" stdout -l kor+eng)")
done
peer_median=$(printf '%s\n' "${peer_times[@]}" | median)
# The command line's OpenMP threads spin while they wait, which costs it
# dearly on a busy machine; the same run with one OpenMP thread shows what
# the recogniser itself takes.
single_times=()
for s in "${screens[@]}"; do
  single_times+=("$(time_ms env OMP_THREAD_LIMIT=1 tesseract "$s" stdout -l kor+eng)")
done
single_median=$(printf '%s\n' "${single_times[@]}" | median)

# Error rates: on the 1080p screens and on the corpus, both tools.
cer() {  # cer DIR: total CER of helper and tesseract over DIR's pictures
  local dir=$1 ours=() theirs=() f n
  for f in "$dir"/*.png; do
    n=$OUT/ocr/$(basename "$f" .png)
    [[ -s ${f%.png}.txt ]] || continue
    "$HELPER" ocr "$f" >"$n.helper" 2>/dev/null
    tesseract "$f" stdout -l kor+eng >"$n.tesseract" 2>/dev/null
    ours+=("${f%.png}.txt" "$n.helper")
    theirs+=("${f%.png}.txt" "$n.tesseract")
  done
  echo "$("$score" "${ours[@]}" | awk '/^total/ { print $2 }') $("$score" "${theirs[@]}" | awk '/^total/ { print $2 }')"
}
read -r screen_ours screen_theirs < <(cer "$OUT/screens")
read -r corpus_ours corpus_theirs < <(cer "$corpus")

beyond=$(echo "scale=3; $ours_median - 10" | bc)
row "ocr one 1920x1080 screenshot, co-process beyond the 10 ms turn (median of $ours_count) vs tesseract CLI" \
  "$beyond" "$peer_median" "CER on these screens: helper $screen_ours, tesseract $screen_theirs"
row "ocr one 1920x1080 screenshot, co-process, vs tesseract CLI with OMP_THREAD_LIMIT=1" \
  "$beyond" "$single_median"
row "ocr character error rate on tests/fixtures/ocr (lower is better)" "$corpus_ours" "$corpus_theirs" "" "CER"

# Several screenshots in one call, per screenshot.
printf '["ocr"%s]\n' "$(printf ',"%s"' "${screens[@]}")" >"$OUT/ocr/batch.txt"
read -r _ batch_mean _ < <("$BENCH_TOOLS/linetimer" "$OUT/ocr/batch.txt" "$HELPER" --helper)
per=$(echo "scale=3; ($batch_mean - 10) / ${#screens[@]}" | bc)
row "ocr ${#screens[@]} screenshots in one call, per screenshot (engine load included)" "$per" "$peer_median"
