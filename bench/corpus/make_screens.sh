#!/usr/bin/env bash
# make_screens.sh HELPER OUTDIR [CLASS...]: the screen-content corpus for the
# segment bench, run inside a virtual desktop (scripts/with-desktop.sh).
# Every class is 60 screenshots taken with the program's own `shot main 0`,
# one per step, of real applications: Chromium showing bench/corpus/
# screens.html scenes and xterm. Classes: doc (typing, light), web (scrolling
# a long page two lines a frame, Korean and English), chat (dark, Korean),
# terminal (xterm output), code (editor, syntax colours, dark), slides,
# sheet (spreadsheet), video (a moving picture in a page), clock (an idle
# desktop with a ticking clock), alttab (three windows in turn). Plus
# testsrc2 at 1 fps from ffmpeg. The default is every class.
set -euo pipefail
helper=$1 out=$2
shift 2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
classes=("$@")
[[ ${#classes[@]} -gt 0 ]] || classes=(doc web chat terminal code slides sheet video clock alttab testsrc2)
frames=${CORPUS_FRAMES:-60}
work=$(mktemp -d /tmp/screens.XXXXXX)
pids=()
cleanup() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# wait_window NAME: the id of the first visible window whose name matches.
wait_window() {
  local id i
  for ((i = 0; i < 150; i++)); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1) || true
    [[ -n $id ]] && { echo "$id"; return 0; }
    sleep 0.1
  done
  echo "make_screens: no window named $1" >&2
  return 1
}

# browser SCENE PROFILE: a Chromium app window on the scene, maximised.
browser() {
  chromium --no-sandbox --test-type --user-data-dir="$work/$2" --no-first-run --no-default-browser-check \
    --disable-smooth-scrolling --disable-gpu --password-store=basic --disable-features=Translate \
    --window-position=0,0 --window-size=1920,1080 --start-maximized \
    --app="file://$here/screens.html?scene=$1" >/dev/null 2>&1 &
  pids+=($!)
}

# terminal: xterm printing three more lines of colourful output per key.
terminal() {
  ls -l --color=always /usr/bin >"$work/term.txt"
  dpkg -l >>"$work/term.txt"
  cat >"$work/term.sh" <<'SH'
exec 3<"$1"
printf '\033[1;32muser@host\033[0m:\033[1;34m~/src\033[0m$ make -j8 2>&1 | tee build.log\n'
while IFS= read -rsn1 _; do
  for k in 1 2 3; do IFS= read -r line <&3 && printf '%s\n' "$line"; done
done
SH
  xterm -T term -maximized -fa "DejaVu Sans Mono" -fs 11 -bg '#1e1e1e' -fg '#d0d0d0' \
    -e bash "$work/term.sh" "$work/term.txt" >/dev/null 2>&1 &
  pids+=($!)
}

shoot() { "$helper" shot main 0 "$1" >/dev/null; }

# run CLASS: the class's windows, then FRAMES steps of action and shot.
run_class() {
  local class=$1 dir=$out/$1 i w ids=() text
  mkdir -p "$dir"
  text="The segment keeps one frame a second. Typing goes on while the page stays put; "
  case $class in
    terminal) terminal; ids=("$(wait_window '^term$')") ;;
    alttab)
      browser doc a; browser code b; terminal
      sleep 1
      mapfile -t ids < <(xdotool search --onlyvisible --name 'scene' | head -2)
      ids+=("$(wait_window '^term$')") ;;
    *) browser "$class" a; ids=("$(wait_window 'scene')") ;;
  esac
  sleep 2  # first paint, fonts
  for ((i = 0; i < frames; i++)); do
    w=${ids[0]}
    case $class in
      doc) xdotool type --delay 2 "${text:$(((i * 20) % 60)):20}" ;;
      web) xdotool key Down ;;
      chat) xdotool type --delay 2 "message $i ok"; xdotool key Return ;;
      alttab)
        w=${ids[$(((i / 2) % ${#ids[@]}))]}
        xdotool windowactivate --sync "$w" 2>/dev/null || true
        xdotool type --delay 2 "step $i " ;;
      *) xdotool key space ;;
    esac
    sleep 0.3
    shoot "$dir/f$(printf %04d "$i")"
  done
  for w in "${pids[@]}"; do kill "$w" 2>/dev/null || true; done
  for w in "${pids[@]}"; do wait "$w" 2>/dev/null || true; done
  pids=()
  rm -rf "${work:?}"/a "${work:?}"/b
}

for class in "${classes[@]}"; do
  if [[ $class == testsrc2 ]]; then
    mkdir -p "$out/testsrc2"
    ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=s=1920x1080:r=1:d=$frames" \
      -start_number 0 "$out/testsrc2/f%04d.ppm"
    for f in "$out"/testsrc2/f*.ppm; do cjpeg -quality 72 -sample 2x2 -outfile "${f%.ppm}.jpg" "$f" && rm "$f"; done
  else
    run_class "$class"
  fi
done
