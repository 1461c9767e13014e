# Segments on varied screen content: pack of 60 screenshots per class of the
# corpus bench/corpus/make_screens.sh makes from real application windows
# (documents typed and scrolled, chat, terminal, code, slides, spreadsheet,
# a moving picture, an idle clock, alt-tab; testsrc2 at 1 fps beside them),
# against ffmpeg's libx265 at preset medium with the same 320 kbit/s target
# and key-frame interval, on all cores and on two (`taskset -c 0,1`). Per
# class: rate, mean and worst-frame RGB PSNR against the source JPEGs, time,
# peak memory. The corpus is made once into SEGMENT_CORPUS (default under
# $OUT) on the bench's desktop; CLASSES picks classes (default: all).
corpus=${SEGMENT_CORPUS:-$OUT/corpus}
classes=${CLASSES:-doc web chat terminal code slides sheet video clock alttab testsrc2}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
for class in $classes; do
  [[ -f $corpus/$class/f0059.jpg ]] && continue
  "$here/corpus/make_screens.sh" "$HELPER" "$corpus" "$class"
done

# psnr_of CORPUS MOVIE IDCT: "MEAN WORST" RGB PSNR in dB, frames paired by
# index in one time base, each side converted by its own colour tags. MEAN is
# the PSNR of the mean squared error over all frames, ffmpeg's own average.
# IDCT is the one the source JPEGs are decoded with: ffmpeg's default, or
# `int`, libjpeg's accurate integer IDCT, which libjpeg-turbo (the program's
# decoder, Chromium's and image viewers') uses. The two differ by one level
# on some flat areas, which alone costs 10-25 dB on near-lossless frames.
psnr_of() {
  local log=$OUT/psnr.log mean worst
  mean=$(ffmpeg -nostdin -idct "$3" -framerate 1 -i "$1/f%04d.jpg" -i "$2" -lavfi \
    "[0:v]settb=1,setpts=N,format=rgb24[a];[1:v]settb=1,setpts=N,format=rgb24[b];[a][b]psnr=stats_file=$log" \
    -f null - 2>&1 | grep -o 'average:[0-9.inf]*' | cut -d: -f2)
  worst=$(grep -o 'psnr_avg:[0-9.inf]*' "$log" | cut -d: -f2 | sort -g | head -1)
  echo "$mean $worst"
}

# quality_of CORPUS MOVIE: rate and PSNR by both decodes of the sources.
quality_of() {
  local kbps
  kbps=$(($(stat -c %s "$2") * 8 / $(ls "$1"/f*.jpg | wc -l) / 1000))
  read -r m w < <(psnr_of "$1" "$2" auto)
  read -r mi wi < <(psnr_of "$1" "$2" int)
  printf '%s kbit/s, PSNR %.2f dB, worst %.2f dB (libjpeg IDCT: %.2f, worst %.2f)' \
    "$kbps" "$m" "$w" "$mi" "$wi"
}

# cpu_ms CMD...: the user and system time of one run of CMD in ms. x265
# pins its worker threads to every CPU of the NUMA node, escaping
# `taskset`, so the ffmpeg tool's "cores 0,1" run uses all cores (the
# program sizes its pool from the affinity and keeps to it): the CPU time is
# the fair figure for a machine with two cores.
cpu_ms() {
  /usr/bin/time -f '%U %S' -o "$OUT/.cpu" "$@" >/dev/null 2>&1 || true
  awk '{ printf "%.0f", ($1 + $2) * 1000 }' "$OUT/.cpu"
}

for class in $classes; do
  dir=$corpus/$class
  list=$(ls "$dir"/f*.jpg | tr '\n' ' ')
  ours="$HELPER pack $OUT/seg-$class.mov $list"
  theirs="ffmpeg -nostdin -v error -y -framerate 1 -i $dir/f%04d.jpg -c:v libx265 -preset medium -b:v 320k -tag:v hvc1 -x265-params keyint=30:log-level=none $OUT/peer-$class.mov"
  for cores in all 0,1; do
    prefix=""
    [[ $cores != all ]] && prefix="taskset -c $cores"
    read -r t_ours t_theirs < <(alternate "$prefix $ours" "$prefix $theirs")
    row "pack $class, cores $cores, vs ffmpeg x265 medium" "$t_ours" "$t_theirs" \
      "helper $(quality_of "$dir" "$OUT/seg-$class.mov"); ffmpeg $(quality_of "$dir" "$OUT/peer-$class.mov")"
  done
  # shellcheck disable=SC2086 # the commands are word lists
  row "pack $class, CPU time (user + system)" "$(cpu_ms $ours)" "$(cpu_ms $theirs)"
  # shellcheck disable=SC2086
  row "pack $class, peak RSS" "$(peak_rss_mb $ours)" "$(peak_rss_mb $theirs)" "" MB
done
