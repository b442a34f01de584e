#!/usr/bin/env bash
# Regenerates the picture gallery with the imaging command: one photograph-like source picture
# drawn by the command itself, then for every operation a 192 x 128 PNG with the source on the
# left and the operation's result on the right (results larger than the panel are shown fitted
# into it), and the page that shows them with the command that made each.
#
#   docs/make_gallery.sh BUILD_DIR_OR_IMAGING OUT_DIR [PAGE]
#
# e.g. docs/make_gallery.sh build docs/gallery docs/gallery.md. PAGE defaults to
# OUT_DIR/gallery.md; its links are gallery/NAME.png, as seen from docs/. Every step is exact,
# so the pictures are the same on every machine and thread count.
set -euo pipefail

if [ $# -lt 2 ]; then
  echo "usage: $0 BUILD_DIR_OR_IMAGING OUT_DIR [PAGE]" >&2
  exit 2
fi
IMAGING="$1"
[ -d "$IMAGING" ] && IMAGING="$IMAGING/cli/imaging"
OUT="$2"
PAGE="${3:-$OUT/gallery.md}"
mkdir -p "$OUT" "$(dirname "$PAGE")"
IMAGING="$(realpath "$IMAGING")"
OUT="$(realpath "$OUT")"
PAGE="$(realpath "$PAGE")"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"
# Runs the imaging command; the polygon fill's crossings (standard error) are kept out of sight
# unless the command fails.
run() {
  if ! "$IMAGING" "$@" 2>messages.txt; then
    tail -n 5 messages.txt >&2
    exit 1
  fi
}

# ---- the source picture: a sunset over hills and a lake, drawn at 4x and fitted down ----------
sun=$(awk 'BEGIN { for (i = 0; i < 36; i++) { a = i * 3.14159265358979 / 18;
  printf "%d,%d ", 250 + 44 * cos(a), 190 + 44 * sin(a) } }')
run gradient 368x496 '#1b2f6b' '#f6b26b' \
  polygon $sun '#fff0c8' \
  polygon 0,496 0,300 60,262 130,318 205,236 290,306 368,258 368,496 '#46557e' \
  polygon 0,496 0,362 80,330 170,372 262,338 368,384 368,496 '#2f5a33' \
  polygon 0,496 0,424 368,414 368,496 '#24456b' \
  lines-aa 190,432,310,432 214,444,290,444 230,456,270,456 200,468,250,468 '#f3cf96' \
  polygon 40,430 62,330 84,430 '#142a18' \
  polygon 88,428 104,356 120,428 '#183420' \
  polygon 318,420 334,352 350,420 '#142a18' \
  line-aa 0,300 60,262 '#8090b0' line-aa 60,262 130,318 '#8090b0' \
  fit 92x124 lanczos3 sharpen 4 source.png

# ---- what some operations take: a logo, a mask, a tone curve, a line list ----------------------
"$IMAGING" new 40x28 '#c83c3cff' outline 1,1 38,1 38,26 1,26 white line-aa 1,1 38,26 white \
  logo.png
"$IMAGING" gradient 92x124 black white horizontal mask.png
awk 'BEGIN { for (v = 0; v < 256; v++) print int(v / 64) * 85 }' >curve.txt
printf '# x1 y1 x2 y2 [colour]\n0 0 91 123\n0 123 91 0 #ffd040\n46 0 46 123\n' >lines.txt

# ---- the operations: name | the words after `imaging` (source.png in, after.png out) ----------
entries=(
  "new|new 92x124 '#204080' after.png"
  "gradient|gradient 92x124 '#102040' '#f0c080' horizontal after.png"
  "crop|source.png crop 60x80+16+20 after.png"
  "rescale|source.png rescale 46x62 lanczos3 after.png"
  "rescale-box|source.png rescale 23x31 box rescale 92x124 box after.png"
  "fit|source.png fit 80x80 bicubic after.png"
  "thumbnail|source.png thumbnail 60x60 lanczos3 crop after.png"
  "flip-vertical|source.png flip-vertical after.png"
  "flip-horizontal|source.png flip-horizontal after.png"
  "rotate-cw|source.png rotate-cw after.png"
  "rotate-ccw|source.png rotate-ccw after.png"
  "rotate-180|source.png rotate-180 after.png"
  "rotate|source.png rotate 30 after.png"
  "blur|source.png blur 4 after.png"
  "box-blur|source.png box-blur 7 after.png"
  "sharpen|source.png sharpen 24 after.png"
  "convolve-blur|source.png convolve blur after.png"
  "convolve-blurmore|source.png convolve blurmore after.png"
  "convolve-sharpen|source.png convolve sharpen after.png"
  "convolve-sharpenmore|source.png convolve sharpenmore after.png"
  "kernel|source.png kernel 3x3 -1,-1,-1,-1,8,-1,-1,-1,-1 1 after.png"
  "brightness|source.png brightness 40 after.png"
  "contrast|source.png contrast 60 after.png"
  "gamma|source.png gamma 2.2 after.png"
  "srgb|source.png srgb after.png"
  "invert|source.png invert after.png"
  "lut|source.png lut @curve.txt after.png"
  "add-alpha|source.png add-alpha 0.5 after.png"
  "scale-alpha|source.png scale-alpha 40% after.png"
  "set-alpha|source.png set-alpha 96 after.png"
  "alpha-from-brightness|source.png alpha-from-brightness after.png"
  "mask|source.png mask mask.png after.png"
  "flatten|source.png add-alpha 0.5 flatten '#ffffff' after.png"
  "composite|source.png composite logo.png 26,48 0.8 after.png"
  "subtract|source.png subtract logo.png 26,48 0.8 after.png"
  "line|source.png line 4,10 88,114 '#ff3030' after.png"
  "line-aa|source.png line-aa 4,10 88,114 '#ff3030' after.png"
  "lines|source.png lines 0,0,91,123 0,123,91,0,#ffd040 white after.png"
  "lines-aa|source.png lines-aa @lines.txt white after.png"
  "polygon|source.png polygon 10,20 80,40 46,110 '#e04080' after.png"
  "outline|source.png outline 10,20 80,40 46,110 '#ffffff' after.png"
)

{
  echo "# Gallery"
  echo
  echo "Every operation of the \`imaging\` command on one source picture, which the command drew"
  echo "itself (gradients, polygons and anti-aliased lines, fitted down from 368 x 496). Left: the"
  echo "source; right: the result, fitted into the panel when it is larger. Regenerated by"
  echo "\`docs/make_gallery.sh build docs/gallery docs/gallery.md\`; a test regenerates it and"
  echo "compares the pixels."
  echo
  echo "The source picture:"
  echo
  echo '```sh'
  echo "imaging gradient 368x496 '#1b2f6b' '#f6b26b' polygon SUN... '#fff0c8' polygon ... \\"
  echo "  lines-aa ... polygon ... line-aa ... fit 92x124 lanczos3 sharpen 4 source.png"
  echo '```'
  echo
  echo "(the whole command is in docs/make_gallery.sh)."
  echo
  echo "| operation | before and after | command |"
  echo "|---|---|---|"
} >page.md

for entry in "${entries[@]}"; do
  name="${entry%%|*}"
  words="${entry#*|}"
  rm -f after.png
  eval "run $words"
  read -r w h < <("$IMAGING" info after.png | awk '{ print $2, $4 }')
  if [ "$w" -gt 92 ] || [ "$h" -gt 124 ]; then
    "$IMAGING" after.png fit 92x124 lanczos3 after.png
    read -r w h < <("$IMAGING" info after.png | awk '{ print $2, $4 }')
  fi
  x=$((98 + (92 - w) / 2))
  y=$((2 + (124 - h) / 2))
  case "$words" in
    new*|gradient*) left=() ;;
    *) left=(composite source.png 2,2) ;;
  esac
  "$IMAGING" new 192x128 '#262626' "${left[@]}" composite after.png "$x,$y" "$OUT/$name.png"
  echo "| $name | ![$name](gallery/$name.png) | \`imaging ${words//|/\\|}\` |" >>page.md
done
"$IMAGING" source.png "$OUT/source.png"
mv page.md "$PAGE"
