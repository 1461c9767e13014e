#!/usr/bin/env bash
# memcheck.sh [BUILD_DIR]: pack, unpack, ocr and image decoding of a table of
# picture sizes (1x1 to 4K, odd widths, every image format) under valgrind
# memcheck, with the release-style build in BUILD_DIR (default build/). The
# sanitizer build cannot see reads and writes made inside FFmpeg's and
# swscale's uninstrumented SIMD code; valgrind can. Fails on any invalid
# access or use of uninitialised memory outside the suppressions in
# memcheck.supp, and on any reply that is not the expected one. Three
# co-processes run side by side (about two minutes on two cores): one packs
# every size with H.264 and reads the segments back, one packs the small
# sizes with HEVC (x265 is slow under valgrind), and one reads HEVC segments
# of every size (made outside valgrind) and recognises text in a few
# pictures.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build}
helper=$build/helper/helper
work=$(mktemp -d /tmp/helper-memcheck.XXXXXX)
trap '[[ -n "${MEMCHECK_KEEP:-}" ]] || rm -rf "$work"' EXIT

sizes=(1x1 2x2 3x3 17x9 200x100 232x100 250x100 300x100 1001x777 1662x1080 2148x1000 3024x1964
       3840x2160)
small=(2x2 3x3 17x9 200x100 232x100 250x100 300x100)
picture() {  # picture SIZE FILE: a test pattern of SIZE in the format FILE's name says
  if [[ $1 == 1x1 ]]; then  # lavfi makes nothing that small: one blue pixel
    [[ -f "$work/1x1.ppm" ]] || printf 'P6\n1 1\n255\n\x30\x70\xc0' >"$work/1x1.ppm"
    ffmpeg -nostdin -v error -y -i "$work/1x1.ppm" "$2"
  else
    ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=s=$1:r=1" -frames:v 1 "$2"
  fi
}
for s in "${sizes[@]}"; do
  picture "$s" "$work/$s.jpg"
  picture "$s" "$work/$s.png"
done
for ext in gif webp tiff bmp; do
  for s in 17x9 250x100 1001x777; do picture "$s" "$work/$s.$ext"; done
done
ffmpeg -nostdin -v error -y -f lavfi -i \
  "color=c=white:s=301x77,drawtext=fontfile=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf:text='Memcheck 42':fontsize=24:x=10:y=20" \
  -frames:v 1 "$work/text.png"

# even SIZE: the segment frame size pack gives a picture of SIZE (no scaling
# below 1920x1200), or nothing when a side rounds down to 0.
even() {
  local w=${1%x*} h=${1#*x}
  if ((w > 1920 || h > 1200)); then return; fi  # the large ones: scaled, checked as "frames"
  ((w / 2 > 0 && h / 2 > 0)) && echo "$((w / 2 * 2))x$((h / 2 * 2))"
}
line() {  # line ARG...: one co-process request
  local first=1 a
  printf '['
  for a in "$@"; do ((first)) || printf ','; first=0; printf '"%s"' "$a"; done
  printf ']\n'
}

# Requests and the reply each must get, side by side.
h264_requests=$work/h264.in h264_expected=$work/h264.expected
: >"$h264_requests"; : >"$h264_expected"
for name in hevc-pack hevc; do : >"$work/$name.in"; : >"$work/$name.expected"; done
hevc_requests=$work/hevc.in hevc_expected=$work/hevc.expected
mixed=()
for s in "${sizes[@]}"; do
  mixed+=("$work/$s.jpg")
  if [[ $s == 1x1 ]]; then
    line pack "$work/h264-$s.mov" "$work/$s.jpg" >>"$h264_requests"
    echo '{"out":"{\"error\":\"codec\"}"}' >>"$h264_expected"
    continue
  fi
  line pack "$work/h264-$s.mov" "$work/$s.jpg" >>"$h264_requests"
  echo 'frames' >>"$h264_expected"
  line pack "$work/h264-$s-png.mov" "$work/$s.png" >>"$h264_requests"
  echo 'frames' >>"$h264_expected"
  for kind in "" -png; do
    line unpack "$work/h264-$s$kind.mov" 0 "$work/h264-$s$kind.jpg" >>"$h264_requests"
    echo '{"out":"{\"ok\":true}"}' >>"$h264_expected"
  done
done
for s in 1x1 17x9 250x100 1001x777 2148x1000; do mixed+=("$work/$s.png"); done
for ext in gif webp tiff bmp; do
  for s in 17x9 250x100 1001x777; do mixed+=("$work/$s.$ext"); done
done
line pack "$work/mixed.mov" "${mixed[@]}" >>"$h264_requests"
echo "{\"out\":\"{\\\"frames\\\":${#mixed[@]},\\\"width\\\":1920,\\\"height\\\":1080}\"}" >>"$h264_expected"
for i in 0 3 $((${#mixed[@]} - 1)); do
  line unpack "$work/mixed.mov" "$i" "$work/mixed-$i.jpg" >>"$h264_requests"
  echo '{"out":"{\"ok\":true}"}' >>"$h264_expected"
done

for s in "${small[@]}"; do
  line pack "$work/hevc-$s.mov" "$work/$s.jpg" "$work/$s.png" >>"$work/hevc-pack.in"
  echo 'frames' >>"$work/hevc-pack.expected"
done
for s in "${sizes[@]:1}"; do
  # HEVC segments of every size, made outside valgrind.
  [[ -f "$work/hevc-$s.mov" ]] || "$helper" pack "$work/hevc-$s.mov" "$work/$s.jpg" "$work/$s.png" >/dev/null
  for i in 0 1; do
    line unpack "$work/hevc-$s.mov" "$i" "$work/hevc-$s-$i.jpg" >>"$hevc_requests"
    echo '{"out":"{\"ok\":true}"}' >>"$hevc_expected"
  done
done
line ocr "$work/text.png" "$work/2x2.jpg" "$work/17x9.gif" >>"$hevc_requests"
echo 'Memcheck 42' >>"$hevc_expected"

valgrind_run() {  # valgrind_run NAME [VALGRIND_OPTION...]: one co-process under memcheck
  local name=$1
  shift
  valgrind --tool=memcheck --error-exitcode=99 --leak-check=no --num-callers=40 \
    --suppressions="$root/scripts/memcheck.supp" --log-file="$work/$name.valgrind" "$@" \
    "$helper" --helper <"$work/$name.in" >"$work/$name.out" 2>"$work/$name.err"
}
status=0
HELPER_SEGMENT_CODEC=h264 valgrind_run h264 & pids=($!)
# x265 computes with padding it never initialises (see memcheck.supp), and
# memcheck carries that mark through the bitstream into the muxer and the
# file's writes: the HEVC packing process checks addressing only. The same
# painting code runs with full checks in the H.264 process.
valgrind_run hevc-pack --undef-value-errors=no & pids+=($!)
valgrind_run hevc & pids+=($!)
for pid in "${pids[@]}"; do wait "$pid" || status=1; done

check() {  # check NAME: every reply holds what its expected line says
  local name=$1 n=0 want got
  while IFS= read -r want; do
    n=$((n + 1))
    got=$(sed -n "${n}p" "$work/$name.out")
    if [[ "$got" != *"$want"* ]]; then
      echo "memcheck: $name request $n: $(sed -n "${n}p" "$work/$name.in")"
      echo "  reply $got, expected it to hold $want"
      return 1
    fi
  done <"$work/$name.expected"
}
for name in h264 hevc-pack hevc; do check "$name" || status=1; done
if ((status != 0)); then
  for name in h264 hevc-pack hevc; do
    grep -q 'ERROR SUMMARY: [1-9]' "$work/$name.valgrind" && sed -n '1,200p' "$work/$name.valgrind"
    [[ -s "$work/$name.err" ]] && { echo "== $name stderr"; head -20 "$work/$name.err"; }
  done
  echo "memcheck: FAILED"
  exit 1
fi
echo "memcheck: pack, unpack, ocr and image decoding clean over ${#sizes[@]} sizes"
