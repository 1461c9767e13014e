# Text recognition quality on the varied corpus (sizes 9-120 px, bold,
# light-on-dark, coloured bubbles, HiDPI 2x and 4K, multi-panel windows,
# Korean and English mixed) against the tesseract command line with the same
# models: mean character error rate over the pictures, and how many lines of
# text 32 px and larger come back exactly. With OCR_BASELINE=/path/to/an/
# earlier/helper that build is scored too.
render=$TOOLS/../ocr/render_text
score=$TOOLS/../ocr/ocr_score
mkdir -p "$OUT/corpus"
"$render" --corpus "$OUT/corpus"
readers=("helper=$HELPER ocr @" "cli=tesseract @ stdout -l kor+eng")
[[ -n ${OCR_BASELINE:-} ]] && readers+=("baseline=$OCR_BASELINE ocr @")
"$root/tests/ocr/corpus_table.sh" "$score" "$OUT/corpus-read" "$OUT/corpus" "${readers[@]}" | tee "$OUT/corpus-table.txt"
read -r ours theirs baseline < <(awk '/^mean over/ { print $5, $6, $7 }' "$OUT/corpus-table.txt")
count=$(awk '/^mean over/ { print $3 }' "$OUT/corpus-table.txt")
row "ocr mean character error rate over $count corpus pictures vs tesseract CLI (lower is better)" "$ours" "$theirs" "" "CER"
[[ -n ${OCR_BASELINE:-} ]] && row "ocr mean character error rate over the corpus vs the build OCR_BASELINE" "$ours" "$baseline" "" "CER"

# Headings: every picture whose lines are all 32 px or larger.
exact() {  # exact NAME: "found/known" lines read exactly by reader NAME
  local args=() f
  for f in "$OUT"/corpus/{size-0[3-9]?,size-1??,bold-0[4-9]?,bold-1??,dark-0[3-9]?,slide-headings}.txt; do
    [[ -f $f ]] && args+=("$f" "$OUT/corpus-read/$(basename "$f" .txt).$1")
  done
  "$score" --exact "${args[@]}" | awk '/^total/ { print $2 }'
}
share() { awk -F/ -v s="$1" 'BEGIN { split(s, a, "/"); printf "%.3f", a[1] / a[2] }'; }
h_ours=$(exact helper) h_theirs=$(exact cli)
row "ocr lines of 32 px and more read exactly (share, higher is better)" "$(share "$h_ours")" "$(share "$h_theirs")" \
  "helper $h_ours, tesseract $h_theirs" "of lines"
