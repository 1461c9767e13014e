# Text recognition of real screens (tests/fixtures/ocr-real: Chromium pages,
# xterm and zenity windows on openbox and sway, 1920x1080 and 3840x2160,
# JPEG as `shot` writes it and PNG) against the tesseract command line
# (`IMG stdout -l kor+eng`, default layout analysis) on the same pictures:
# per picture class the share of visible lines found, best-match and
# reading-order character error rates, and the time of one full read per
# picture (the co-process's engines loaded beforehand), on all cores and
# held to two (taskset -c 0,1). OCR_REAL_SET=heldout scores the held-out
# set instead of the tuning set. About six minutes: the CLI takes some ten
# seconds a picture on two cores.
score=$root/tests/ocr/realscreen/score.mjs
set=${OCR_REAL_SET:-tune}
corpus=$root/tests/fixtures/ocr-real/$set
node "$score" --json "$OUT/real-all.json" "$corpus" -- "helper=$HELPER" tesseract | tee "$OUT/real-all.txt"
taskset -c 0,1 node "$score" --json "$OUT/real-two.json" "$corpus" -- "helper=$HELPER" tesseract | tee "$OUT/real-two.txt"

# fields FILE: one line per class: name pictures lines, then recall, best
# CER, order CER and seconds per picture of the program and of the CLI.
fields() {
  node -e '
    const t = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
    for (const [k, h] of Object.entries(t.helper)) {
      const c = t.tesseract[k];
      console.log([k, h.pictures, h.lines, h.recall, c.recall, h.bestCer, c.bestCer, h.orderCer, c.orderCer,
                   h.secondsPerPicture, c.secondsPerPicture].map((v) => typeof v === "number" && !Number.isInteger(v) ? v.toFixed(3) : v).join(" "));
    }' "$1"
}
while read -r class pictures lines rh rt bh bt oh ot _ _; do
  row "ocr real screens ($set), $class: $pictures pictures, $lines visible lines, line recall vs tesseract CLI (higher is better)" \
    "$rh" "$rt" "best-match CER helper $bh, tesseract $bt; reading-order CER helper $oh, tesseract $ot" "recall"
done < <(fields "$OUT/real-all.json")
read -r _ pictures _ _ _ _ _ _ _ sh st < <(fields "$OUT/real-all.json" | grep '^all ')
row "ocr real screens ($set), full read per picture, co-process vs tesseract CLI, all cores (mean of $pictures)" \
  "$(echo "$sh * 1000" | bc)" "$(echo "$st * 1000" | bc)"
read -r _ pictures _ _ _ _ _ _ _ sh st < <(fields "$OUT/real-two.json" | grep '^all ')
row "ocr real screens ($set), full read per picture, co-process vs tesseract CLI, taskset -c 0,1 (mean of $pictures)" \
  "$(echo "$sh * 1000" | bc)" "$(echo "$st * 1000" | bc)"
