# Segments: pack of screenshots against the ffmpeg tool with the same encoder
# at preset medium, the same 320 kbit/s target and key-frame interval, on all
# cores and on two (`taskset -c 0,1`); quality as RGB PSNR against the source
# JPEGs; peak memory for 60 and 600 images; unpack of single frames against
# `ffmpeg -ss T -i seg.mov -frames:v 1`. Two corpora of 1920x1080 JPEGs (q72):
# a text-heavy one (a scrolling document, a sidebar, a moving panel, the
# colours flipping every ten seconds) and an alt-tab one (three windows of
# text, each shown for two seconds in turn, a line being typed).
PACK_REPS=${PACK_REPS:-2}
font=/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf
sans=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf

text=$OUT/text
mkdir -p "$text"
cat /usr/share/common-licenses/GPL-3 /usr/share/common-licenses/Apache-2.0 \
  /usr/share/common-licenses/GFDL-1.3 | tr -d '%\\' >"$OUT/doc.txt"
ffmpeg -nostdin -v error -y -f lavfi -i "color=c=white:s=1920x1080:r=1:d=60" -vf "\
drawbox=x=0:y=0:w=1920:h=40:color=0x303840:t=fill,\
drawbox=x=0:y=40:w=260:h=1040:color=0xe8ecf0:t=fill,\
drawtext=fontfile=$font:textfile=$OUT/doc.txt:expansion=none:x=290:y=60-mod(floor(t)*37\,9000):fontsize=15:fontcolor=0x202020:line_spacing=4,\
drawtext=fontfile=$font:text='Files Edit View %{pts\:hms}':x=12:y=12:fontsize=15:fontcolor=white,\
drawbox=x=1300:y=100+mod(t*53\,700):w=500:h=300:color=0x3070c0@0.9:t=fill,\
hue=h='if(gte(mod(t\,20)\,10)\,180\,0)'" -start_number 0 "$text/f%04d.ppm"
for f in "$text"/f*.ppm; do cjpeg -quality 72 -sample 2x2 -outfile "${f%.ppm}.jpg" "$f" && rm "$f"; done

alt=$OUT/alt
mkdir -p "$alt"
windows=("white 0x202020 GPL-3 0x303840" "0x1e1e1e 0xd0d0d0 Apache-2.0 0x5050a0"
         "0xf4f0e8 0x402010 GFDL-1.3 0x206040")
for k in 0 1 2; do
  read -r bg fg doc bar <<<"${windows[$k]}"
  head -c 20000 "/usr/share/common-licenses/$doc" | tr -d '%\\' >"$OUT/w$k.txt"
  ffmpeg -nostdin -v error -y -f lavfi -i "color=c=$bg:s=1920x1080:r=1:d=30" -vf "\
drawbox=x=0:y=0:w=1920:h=48:color=$bar:t=fill,\
drawtext=fontfile=$sans:text='Window $k':x=20:y=14:fontsize=20:fontcolor=white,\
drawtext=fontfile=$font:textfile=$OUT/w$k.txt:expansion=none:x=40+$k*30:y=80:fontsize=16:fontcolor=$fg:line_spacing=5,\
drawbox=x=40:y=1000:w=20*t:h=18:color=$fg@0.8:t=fill" -start_number 0 "$alt/w${k}_%04d.ppm"
done
for ((t = 0; t < 30; t++)); do
  cjpeg -quality 72 -sample 2x2 -outfile "$alt/f$(printf %04d $t).jpg" \
    "$alt/w$(((t / 2) % 3))_$(printf %04d $t).ppm"
done
rm "$alt"/*.ppm

# quality CORPUS MOVIE: "kbit/s, bytes, PSNR" of MOVIE against the corpus.
# Frames are paired by index (both streams retimed to 0, 1, 2... in one time
# base: `setpts=N` alone pairs wrongly when the time bases differ, as
# ffmpeg's 1/16384 mov track against the JPEGs' 1/1 does), converted to RGB
# by the stream's own colour tags (matrix and range).
quality() {
  local frames bytes kbps psnr
  frames=$(ls "$1"/f*.jpg | wc -l)
  bytes=$(stat -c %s "$2")
  kbps=$((bytes * 8 / frames / 1000))
  psnr=$(ffmpeg -nostdin -framerate 1 -i "$1/f%04d.jpg" -i "$2" -lavfi \
    "[0:v]settb=1,setpts=N,format=rgb24[a];[1:v]settb=1,setpts=N,format=rgb24[b];[a][b]psnr" \
    -f null - 2>&1 | grep -o 'average:[0-9.inf]*' | cut -d: -f2)
  echo "$kbps kbit/s, $bytes bytes, PSNR $psnr dB"
}

# pack_rows NAME CORPUS ENCODER CODEC_VALUE: helper against ffmpeg medium, all
# cores and two.
pack_rows() {
  local name=$1 corpus=$2 encoder=$3 codec=$4 list cores prefix tag="" slug
  slug=$(basename "$corpus")-$codec
  list=$(ls "$corpus"/f*.jpg | tr '\n' ' ')
  [[ $encoder == libx265 ]] && tag="-tag:v hvc1 -x265-params log-level=none"
  for cores in all 0,1; do
    prefix=""
    [[ $cores != all ]] && prefix="taskset -c $cores"
    read -r ours theirs < <(REPS=$PACK_REPS alternate \
      "HELPER_SEGMENT_CODEC=$codec $prefix $HELPER pack $OUT/seg-$slug.mov $list" \
      "$prefix ffmpeg -nostdin -v error -y -framerate 1 -i $corpus/f%04d.jpg -c:v $encoder -preset medium -b:v 320k -g 30 $tag $OUT/peer-$slug.mov")
    row "pack $name, $encoder, cores $cores, vs ffmpeg medium" "$ours" "$theirs" \
      "helper $(quality "$corpus" "$OUT/seg-$slug.mov"); ffmpeg $(quality "$corpus" "$OUT/peer-$slug.mov")"
  done
}
pack_rows "60 text-heavy" "$text" libx265 hevc
pack_rows "30 alt-tab" "$alt" libx265 hevc
pack_rows "60 text-heavy" "$text" libx264 h264

mkdir -p "$OUT/600"
for ((i = 0; i < 600; i++)); do ln -sf "$text/f$(printf %04d $((i % 60))).jpg" "$OUT/600/s$(printf %04d $i).jpg"; done
rss60=$(peak_rss_mb "$HELPER" pack "$OUT/seg60.mov" $(ls "$text"/f*.jpg))
rss600=$(peak_rss_mb "$HELPER" pack "$OUT/seg600.mov" $(ls "$OUT"/600/s*.jpg))
rss_peer=$(peak_rss_mb ffmpeg -nostdin -v error -y -framerate 1 -i "$text/f%04d.jpg" -c:v libx265 \
  -preset medium -b:v 320k -g 30 -x265-params log-level=none "$OUT/peer-rss.mov")
row "pack peak RSS, 60 images, vs ffmpeg medium" "$rss60" "$rss_peer" "" MB
row "pack peak RSS, 600 vs 60 images (flat = 1.00)" "$rss600" "$rss60" "" MB

# One frame out of the segment, one process each.
seg=$OUT/seg60.mov
for cores in all 0,1; do
  prefix=""
  [[ $cores != all ]] && prefix="taskset -c $cores"
  read -r ours theirs < <(alternate "$prefix $HELPER unpack $seg 37 $OUT/a.jpg" \
    "$prefix ffmpeg -nostdin -v error -y -ss 37 -i $seg -frames:v 1 $OUT/b.jpg")
  row "unpack frame 37 (one process, cores $cores) vs ffmpeg -ss 37" "$ours" "$theirs"
done

# Scrubbing: 30 consecutive frames from one co-process against 30 ffmpeg runs.
: >"$OUT/scrub.txt"
for ((i = 15; i < 45; i++)); do
  printf '["unpack","%s","%d","%s/s%d.jpg"]\n' "$seg" "$i" "$OUT" "$i" >>"$OUT/scrub.txt"
done
scrub_peer="for i in \$(seq 15 44); do ffmpeg -nostdin -v error -y -ss \$i -i $seg -frames:v 1 $OUT/p\$i.jpg; done"
read -r ours theirs < <(REPS=3 alternate "$HELPER --helper <$OUT/scrub.txt" "$scrub_peer")
row "30 consecutive unpacks (co-process) vs 30 ffmpeg -ss runs" "$ours" "$theirs"
