# The cost of logging all day: scripted desktop sessions (typing in a
# Chromium page, a scrolling xterm, reading a long page scrolled every few
# seconds, switching between three maximised applications, an idle screen
# with a clock), each watched for ALL_DAY_SECONDS (default 60) by the 1 Hz
# cycle `frontmost`, `shot main 0 BASE`, `ocr BASE.jpg` in one co-process
# (bench/tasks/all_day.mjs). Per session: CPU seconds per minute of the
# co-process against one core's 60, peak and final RSS, each command's share
# of the CPU time, and the OCR's line recall against what the applications
# put on screen. Five sessions of a minute take about six and a half
# minutes; ALL_DAY_SECONDS=10 makes a smoke run.
seconds=${ALL_DAY_SECONDS:-60}
node "$root/bench/tasks/all_day.mjs" --helper "$HELPER" --out "$OUT/all_day" --seconds "$seconds" \
  ${ALL_DAY_SESSIONS:+--sessions "$ALL_DAY_SESSIONS"} | tee "$OUT/all_day.jsonl"
while read -r session cpu peak final first frontmost shot ocr recall lines; do
  row "all day, $session session, 1 Hz frontmost + shot + ocr, co-process CPU seconds per minute vs one core" \
    "$cpu" "60" "peak RSS $peak MB, final $final MB (after the first cycle $first MB); CPU share frontmost $frontmost, shot $shot, ocr $ocr; OCR line recall $recall of $lines lines" "s/min"
done < <(node -e '
  for (const line of require("fs").readFileSync(process.argv[1], "utf8").split("\n").filter(Boolean)) {
    const r = JSON.parse(line);
    console.log([r.session, r.cpuSecondsPerMinute.toFixed(2), r.peakRssMb.toFixed(1), r.finalRssMb.toFixed(1),
                 r.rssAfterFirstCycleMb.toFixed(1), r.share.frontmost.toFixed(3), r.share.shot.toFixed(3),
                 r.share.ocr.toFixed(3), r.recall.toFixed(3), r.lines].join(" "));
  }' "$OUT/all_day.jsonl")
