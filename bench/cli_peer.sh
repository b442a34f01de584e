#!/usr/bin/env bash
# The imaging command against its peers as whole commands, load and save included: a 1920 x 1080
# PNG rescaled to 960 x 540 with Lanczos3 and written as PNG by
#   imaging in.png rescale 960x540 lanczos3 out.png
#   vips resize in.png out.png 0.5 --kernel lanczos3          (libvips-tools)
#   convert in.png -filter Lanczos -resize 960x540! out.png   (ImageMagick)
# timed side by side with hyperfine, then the ratios. Not run by the tests.
#
#   bench/cli_peer.sh [BUILD_DIR] [RUNS]       (default build, 30 runs each)
#
# All three use every processor by default and zlib for PNG (imaging and vips at level 6,
# ImageMagick at its default of 7 with adaptive filtering). The picture is drawn by the imaging
# command: a dithered gradient with polygons and lines, so PNG decoding has real work to do.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"
ensure_packages $BENCH_PACKAGES

BUILD="$(realpath "${1:-$ROOT_DIR/build}")"
RUNS="${2:-30}"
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
