#!/usr/bin/env bash
# The imaging command against its peers as whole commands, load and save included: a 1920 x 1080
# PNG rescaled to 960 x 540 with Lanczos3 and written as PNG by
#   imaging in.png rescale 960x540 lanczos3 out.png
#   vips resize in.png out.png 0.5 --kernel lanczos3          (libvips-tools)
#   convert in.png -filter Lanczos -resize 960x540! out.png   (ImageMagick)
# timed side by side with hyperfine, then the ratios. Then thumbnails: 40 JPEG photographs of
# 4000 x 3000 (quality 90, 4:2:0, about 3.5 MB each) fitted into 160 x 160 and written as JPEG
# (quality 90), three ways:
#   one command, all threads:  imaging batch OUT *.jpg -- thumbnail 160x160 --format jpeg
#                              against vipsthumbnail -s 160x160 *.jpg
#   15 files at once:          the same with --jobs 15, against 15 vipsthumbnail at once
#                              (xargs -P 15 -n 3: 14 processes of 3 files or fewer)
#   one thread:                --jobs 1 --threads 1, against Pillow (draft + thumbnail, LANCZOS)
#                              in one Python process
# with each command's peak memory (maximum resident set, /usr/bin/time; for xargs its largest
# process) and that of one file alone, then bench/thumbnail_quality.py's comparison of the
# thumbnails with a reference. Not run by the tests.
#
#   bench/cli_peer.sh [BUILD_DIR] [RUNS] [THUMBNAIL_RUNS]   (default build, 30 and 5 runs each)
#
# All three use every processor by default and zlib for PNG (imaging and vips at level 6,
# ImageMagick at its default of 7 with adaptive filtering). The picture is drawn by the imaging
# command: a dithered gradient with polygons and lines, so PNG decoding has real work to do.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"
ensure_packages $BENCH_PACKAGES

BUILD="$(realpath "${1:-$ROOT_DIR/build}")"
RUNS="${2:-30}"
THUMBNAIL_RUNS="${3:-5}"
IMAGING="$BUILD/cli/imaging"
[ -x "$IMAGING" ] || { echo "no $IMAGING: build the imaging_cli target first" >&2; exit 1; }
# Debian's ImageMagick 6 binary by its own name, so that no other 'convert' on PATH is taken.
CONVERT="$(command -v convert-im6.q16 || command -v convert)"

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"
"$IMAGING" gradient 1920x1080 '#1b2f6b' '#f6b26b' dither \
  polygon 0,1080 0,650 260,560 560,700 900,520 1250,680 1600,560 1920,640 1920,1080 '#46557e' \
  polygon 0,1080 0,800 400,720 800,820 1200,740 1920,840 1920,1080 '#2f5a33' \
  lines-aa 0,900,1919,880 0,950,1919,990 300,0,1600,1079 '#f3cf96' \
  --crossings /dev/null in.png

echo "load: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) processors"
echo "input: $("$IMAGING" info in.png), $(stat -c %s in.png) bytes"
hyperfine --warmup 3 --runs "$RUNS" --export-csv times.csv \
  -n imaging "'$IMAGING' in.png rescale 960x540 lanczos3 out_imaging.png" \
  -n vips "vips resize in.png out_vips.png 0.5 --kernel lanczos3" \
  -n convert "'$CONVERT' in.png -filter Lanczos -resize '960x540!' out_convert.png"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
awk -F, 'NR > 1 { name[NR] = $1; mean[NR] = $2; sd[NR] = $3 }
  END {
    printf "%-8s %10s %10s %14s\n", "command", "mean ms", "stddev", "x imaging time"
    for (i = 2; i <= NR; i++)
      printf "%-8s %10.1f %10.1f %14.2f\n", name[i], mean[i] * 1000, sd[i] * 1000, mean[i] / mean[2]
  }' times.csv

# ---- thumbnails ----------------------------------------------------------------------------------
echo
echo "thumbnails: making 40 photographs of 4000 x 3000"
# A plasma fractal with grain (texture like a photograph's), polygons and lines for sharp edges,
# then 40 variants (brightness, mirrors) so that no two files are alike.
convert-im6.q16 -size 4000x3000 -seed 7 plasma:fractal -blur 0x2 -attenuate 0.25 +noise Gaussian \
  plasma.png
"$IMAGING" plasma.png \
  polygon 300,2600 900,400 1700,2200 '#20304080' polygon 2500,300 3800,900 3100,2800 '#f0e0c0' \
  lines-aa 0,1500,3999,1400 200,0,3600,2999 1000,2999,3999,100 '#ffffff' \
  lines 2000,0,2010,2999 0,2000,3999,2010 '#101010' \
  --crossings /dev/null base.pnm
mkdir -p photos
seq 0 39 | xargs -P 8 -I{} sh -c '
  i={}; case $((i % 4)) in 0) turn=;; 1) turn=flip;; 2) turn=flop;; 3) turn=rotate-180;; esac
  "$0" --threads 2 base.pnm brightness $((i - 20)) $turn photos/photo$i.ppm &&
  cjpeg -quality 90 -sample 2x2 -outfile photos/photo$i.jpg photos/photo$i.ppm &&
  rm photos/photo$i.ppm' "$IMAGING"
rm -f plasma.png base.pnm
echo "input: 40 x $("$IMAGING" info photos/photo0.jpg | cut -d' ' -f2-), $(du -sb photos | cut -f1) bytes in all"

cat > pillow_thumbs.py <<'PY'
import sys
from PIL import Image
out = sys.argv[1]
for path in sys.argv[2:]:
    with Image.open(path) as im:
        im.draft("RGB", (160, 160))
        im.thumbnail((160, 160), Image.LANCZOS)
        im.save(out + "/" + path.rsplit("/", 1)[-1], quality=90)
PY
PILLOW="/usr/bin/python3 pillow_thumbs.py"
mkdir -p t_imaging t_vips t_pillow
one="'$IMAGING' batch --quiet t_imaging photos/*.jpg -- thumbnail 160x160 --format jpeg"
jobs="'$IMAGING' batch --quiet --jobs 15 t_imaging photos/*.jpg -- thumbnail 160x160 --format jpeg"
single="'$IMAGING' batch --quiet --jobs 1 --threads 1 t_imaging photos/*.jpg -- thumbnail 160x160 --format jpeg"
vips_one="vipsthumbnail -s 160x160 -o '$WORK/t_vips/%s.jpg[Q=90]' photos/*.jpg"
vips_jobs="ls photos/*.jpg | xargs -P 15 -n 3 vipsthumbnail -s 160x160 -o '$WORK/t_vips/%s.jpg[Q=90]'"
pillow="$PILLOW t_pillow photos/*.jpg"

# Peak memory in kB: of a whole command, and of one file alone.
peak() { /usr/bin/time -f %M sh -c "$1" 2>&1 >/dev/null | tail -n 1; }
peak_one() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; }
mem_imaging="$(peak_one "$IMAGING" photos/photo0.jpg thumbnail 160x160 one_imaging.jpg)"
mem_imaging1="$(peak_one "$IMAGING" --threads 1 photos/photo0.jpg thumbnail 160x160 one_imaging.jpg)"
mem_vips="$(peak_one vipsthumbnail -s 160x160 -o "$WORK/one_vips.jpg[Q=90]" photos/photo0.jpg)"
mem_pillow="$(peak_one /usr/bin/python3 pillow_thumbs.py . photos/photo0.jpg)"

echo "load: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) processors"
hyperfine --warmup 1 --runs "$THUMBNAIL_RUNS" --export-csv thumbs.csv \
  -n "imaging batch" "$one" -n "vipsthumbnail" "$vips_one" \
  -n "imaging batch --jobs 15" "$jobs" -n "15 vipsthumbnail at once" "$vips_jobs" \
  -n "imaging batch --jobs 1 --threads 1" "$single" -n "Pillow (one thread)" "$pillow"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
m1="$(peak "$one")"; m2="$(peak "$vips_one")"; m3="$(peak "$jobs")"; m4="$(peak "$vips_jobs")"
m5="$(peak "$single")"; m6="$(peak "$pillow")"
echo
awk -F, -v m="$m1 $m2 $m3 $m4 $m5 $m6" -v one="$mem_imaging $mem_vips $mem_imaging $mem_vips $mem_imaging1 $mem_pillow" '
  NR > 1 { name[NR - 1] = $1; median[NR - 1] = $7 }
  END {
    split(m, peak, " "); split(one, single, " ")
    printf "%-36s %10s %9s %13s %13s\n", "command (40 files)", "median s", "imaging /", "peak MB (all)", "peak MB (one)"
    for (i = 1; i <= 6; i++) {
      ratio = i % 2 ? "" : sprintf("%.2f", median[i - 1] / median[i])
      printf "%-36s %10.3f %9s %13.1f %13.1f\n", name[i], median[i], ratio, peak[i] / 1024, single[i] / 1024
    }
  }' thumbs.csv
echo "(imaging / peer: the row above divided by this one; peak MB (one): one file alone)"
echo
/usr/bin/python3 "$ROOT_DIR/bench/thumbnail_quality.py" "$IMAGING" photos
