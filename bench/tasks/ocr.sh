# Text recognition speed: a full read of 1920x1080 screens in co-process mode
# (engine loaded, nothing to reuse) against the tesseract command line with
# the same models, and a reread of a screen where one line changed against a
# full read of the same picture. With OCR_BASELINE=/path/to/an/earlier/helper
# the full reads are also compared with that build.
render=$TOOLS/../ocr/render_text
timer=$root/tests/ocr/ocr_timer.py
warm=$root/tests/fixtures/ocr/goodbye.png
mkdir -p "$OUT/screens" "$OUT/pairs"
"$render" --screens "$OUT/screens" 1920x1080    # application windows, no line twice
"$render" "$OUT/screens" 1920x1080              # the corpus scenes, rows repeated
"$render" --pairs "$OUT/pairs" 1920x1080
screens=("$OUT"/screens/*.png)

# full_ms HELPER PICTURE: one read in a fresh co-process whose engine was
# loaded on a picture sharing no line with PICTURE.
full_ms() { python3 "$timer" "$1" "$warm" "$2" | tail -1 | cut -f1; }

ours=() theirs=() single=() base=()
for s in "${screens[@]}"; do
  ours+=("$(full_ms "$HELPER" "$s")")
  theirs+=("$(time_ms tesseract "$s" stdout -l kor+eng)")
  single+=("$(time_ms env OMP_THREAD_LIMIT=1 tesseract "$s" stdout -l kor+eng)")
  [[ -n ${OCR_BASELINE:-} ]] && base+=("$(full_ms "$OCR_BASELINE" "$s")")
done
ours_median=$(printf '%s\n' "${ours[@]}" | median)
row "ocr full read of a 1920x1080 screen, co-process (median of ${#screens[@]} screens) vs tesseract CLI" \
  "$ours_median" "$(printf '%s\n' "${theirs[@]}" | median)"
row "ocr full read of a 1920x1080 screen, co-process, vs tesseract CLI with OMP_THREAD_LIMIT=1" \
  "$ours_median" "$(printf '%s\n' "${single[@]}" | median)"
if [[ -n ${OCR_BASELINE:-} ]]; then
  row "ocr full read of a 1920x1080 screen vs the build OCR_BASELINE" "$ours_median" \
    "$(printf '%s\n' "${base[@]}" | median)"
fi

# Rereads: the co-process read the picture before (one line typed), against
# a full read of the same picture; the replies must be the same.
reread=() fresh=() same=yes
for ((i = 0; i < REPS; i++)); do
  read -r t1 h1 _ < <(python3 "$timer" "$HELPER" "$OUT/pairs/typed-a.png" "$OUT/pairs/typed-b.png" | tail -1)
  read -r t2 h2 _ < <(python3 "$timer" "$HELPER" "$warm" "$OUT/pairs/typed-b.png" | tail -1)
  reread+=("$t1") fresh+=("$t2")
  [[ $h1 == "$h2" ]] || same=no
done
row "ocr reread of a 1920x1080 screen with one line typed vs a full read of it (median of $REPS)" \
  "$(printf '%s\n' "${reread[@]}" | median)" "$(printf '%s\n' "${fresh[@]}" | median)" "same reply: $same"
for pair in clock scrolled raised theme same; do
  read -r t1 h1 _ < <(python3 "$timer" "$HELPER" "$OUT/pairs/$pair-a.png" "$OUT/pairs/$pair-b.png" | tail -1)
  read -r t2 h2 _ < <(python3 "$timer" "$HELPER" "$warm" "$OUT/pairs/$pair-b.png" | tail -1)
  row "ocr reread, $pair, vs a full read (one run)" "$t1" "$t2" "same reply: $([[ $h1 == "$h2" ]] && echo yes || echo no)"
done

# Rereads of real screens (the real-screen corpus's lossless pictures), both
# pictures of a pair written as JPEG the way `shot` writes them (quality 72,
# 4:2:0) from the same pixels: a word typed at the end of a line of a tiled
# desktop; a terminal (the xterm of a sway desktop, alone on a black screen)
# scrolled by one of its rows, the same pixels one row higher, as PNG and as
# JPEG.
real=$root/tests/fixtures/ocr-real/tune
mkdir -p "$OUT/real"
convert "$real/tile-three.png" "$OUT/real/typed-a.png"
convert "$OUT/real/typed-a.png" -font DejaVu-Sans -pointsize 13 -fill '#202020' \
  -annotate +700+100 typed "$OUT/real/typed-b.png"
convert "$real/sway-page-terminal.png" -crop 960x1080+960+0 +repage "$OUT/real/term.png"
convert -size 1920x1080 xc:black "$OUT/real/term.png" -geometry +400+0 -composite \
  "$OUT/real/scrolled-a.png"
convert "$OUT/real/term.png" \( +clone -crop 960x1063+0+17 +repage \) -geometry +0+2 -composite \
  "$OUT/real/term-b.png"
convert -size 1920x1080 xc:black "$OUT/real/term-b.png" -geometry +400+0 -composite \
  "$OUT/real/scrolled-b.png"
for p in typed scrolled; do
  for s in a b; do convert "$OUT/real/$p-$s.png" -quality 72 -sampling-factor 2x2 "$OUT/real/$p-$s.jpg"; done
done
for pair in typed-jpg scrolled-png scrolled-jpg; do
  name=${pair%-*} ext=${pair#*-}
  reread=() fresh=() same=yes
  for ((i = 0; i < 3; i++)); do
    read -r t1 h1 _ < <(python3 "$timer" "$HELPER" "$OUT/real/$name-a.$ext" "$OUT/real/$name-b.$ext" | tail -1)
    read -r t2 h2 _ < <(python3 "$timer" "$HELPER" "$warm" "$OUT/real/$name-b.$ext" | tail -1)
    reread+=("$t1") fresh+=("$t2")
    [[ $h1 == "$h2" ]] || same=no
  done
  row "ocr reread of a real 1920x1080 screen, $name, $ext, vs a full read of it (median of 3)" \
    "$(printf '%s\n' "${reread[@]}" | median)" "$(printf '%s\n' "${fresh[@]}" | median)" "same reply: $same"
done
