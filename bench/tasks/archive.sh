# Segments: pack of 60 screen-like 1920x1080 JPEGs (q72) against the ffmpeg
# tool with the same encoder, preset and bit rate (time, PSNR/SSIM, achieved
# bit rate), peak memory for 60 and 600 images, and unpack of single frames
# against `ffmpeg -ss T -i seg.mov -frames:v 1`.
PACK_REPS=${PACK_REPS:-3}
screens=$OUT/screens
mkdir -p "$screens"

# Pages of monospaced text that scroll a little every second, a sidebar, a
# moving panel and a colour scheme that flips every ten seconds: mostly still
# with some change, like a day of screenshots.
font=/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf
cat /usr/share/common-licenses/GPL-3 /usr/share/common-licenses/Apache-2.0 \
  /usr/share/common-licenses/GFDL-1.3 | tr -d '%\\' >"$OUT/doc.txt"
ffmpeg -nostdin -v error -y -f lavfi -i "color=c=white:s=1920x1080:r=1:d=60" -vf "\
drawbox=x=0:y=0:w=1920:h=40:color=0x303840:t=fill,\
drawbox=x=0:y=40:w=260:h=1040:color=0xe8ecf0:t=fill,\
drawtext=fontfile=$font:textfile=$OUT/doc.txt:expansion=none:x=290:y=60-mod(floor(t)*37\,9000):fontsize=15:fontcolor=0x202020:line_spacing=4,\
drawtext=fontfile=$font:text='Files Edit View %{pts\:hms}':x=12:y=12:fontsize=15:fontcolor=white,\
drawbox=x=1300:y=100+mod(t*53\,700):w=500:h=300:color=0x3070c0@0.9:t=fill,\
hue=h='if(gte(mod(t\,20)\,10)\,180\,0)'" -start_number 0 "$screens/f%04d.ppm"
for f in "$screens"/f*.ppm; do cjpeg -quality 72 -sample 2x2 -outfile "${f%.ppm}.jpg" "$f" && rm "$f"; done
list60=$(ls "$screens"/f*.jpg | tr '\n' ' ')
mkdir -p "$OUT/600"
for ((i = 0; i < 600; i++)); do ln -sf "$screens/f$(printf %04d $((i % 60))).jpg" "$OUT/600/s$(printf %04d $i).jpg"; done
list600=$(ls "$OUT"/600/s*.jpg | tr '\n' ' ')

# The reference command: what a user would type for the same encoder, preset
# and bit rate (its own threading and B-frame defaults).
preset=veryfast
peer_pack="ffmpeg -nostdin -v error -y -framerate 1 -i $screens/f%04d.jpg -c:v libx265 -preset $preset \
-b:v 320k -g 30 -tag:v hvc1 -x265-params log-level=none $OUT/peer.mov"

# quality MOVIE: "bit rate kbit/s, PSNR dB, SSIM" of MOVIE against the screenshots, in RGB.
quality() {
  local kbps psnr ssim
  kbps=$(ffprobe -v error -show_entries format=bit_rate -of default=nw=1:nk=1 "$1")
  read -r psnr ssim < <(ffmpeg -nostdin -framerate 1 -i "$screens/f%04d.jpg" -i "$1" -lavfi \
    "[0:v]format=gbrp,split[a1][a2];[1:v]scale=in_range=auto:out_range=full,format=gbrp,split[b1][b2];[b1][a1]psnr;[b2][a2]ssim" \
    -f null - 2>&1 | awk '/PSNR/ { for (i = 1; i <= NF; i++) if ($i ~ /^average:/) { sub("average:", "", $i); p = $i } }
                          /SSIM/ { for (i = 1; i <= NF; i++) if ($i ~ /^All:/) { sub("All:", "", $i); s = $i } }
                          END { print p, s }')
  echo "$((kbps / 1000)) kbit/s, PSNR $psnr dB, SSIM $ssim"
}

read -r ours theirs < <(REPS=$PACK_REPS alternate "$HELPER pack $OUT/seg.mov $list60" "$peer_pack")
row "pack 60 x 1920x1080 q72, x265 $preset 320k, vs ffmpeg" "$ours" "$theirs" \
  "helper $(quality "$OUT/seg.mov"); ffmpeg $(quality "$OUT/peer.mov")"

rss60=$(peak_rss_mb "$HELPER" pack "$OUT/seg60.mov" $list60)
rss600=$(peak_rss_mb "$HELPER" pack "$OUT/seg600.mov" $list600)
rss_peer=$(peak_rss_mb bash -c "$peer_pack")
row "pack peak RSS, 60 images, vs ffmpeg" "$rss60" "$rss_peer" "" MB
row "pack peak RSS, 600 vs 60 images (flat = 1.00)" "$rss600" "$rss60" "" MB

# One frame out of the segment, one process each.
read -r ours theirs < <(alternate "$HELPER unpack $OUT/seg.mov 37 $OUT/a.jpg" \
  "ffmpeg -nostdin -v error -y -ss 37 -i $OUT/seg.mov -frames:v 1 $OUT/b.jpg")
row "unpack frame 37 (one process) vs ffmpeg -ss 37" "$ours" "$theirs"

# Scrubbing: 30 consecutive frames from one co-process against 30 ffmpeg runs.
: >"$OUT/scrub.txt"
for ((i = 15; i < 45; i++)); do
  printf '["unpack","%s","%d","%s/s%d.jpg"]\n' "$OUT/seg.mov" "$i" "$OUT" "$i" >>"$OUT/scrub.txt"
done
scrub_peer="for i in \$(seq 15 44); do ffmpeg -nostdin -v error -y -ss \$i -i $OUT/seg.mov -frames:v 1 $OUT/p\$i.jpg; done"
read -r ours theirs < <(REPS=3 alternate "$HELPER --helper <$OUT/scrub.txt" "$scrub_peer")
row "30 consecutive unpacks (co-process) vs 30 ffmpeg -ss runs" "$ours" "$theirs"
