#!/usr/bin/env bash
# Builds a libFuzzer target (clang++, AddressSanitizer + UBSan) in build-fuzz/ and fuzzes it for
# the given number of seconds (default 60), starting from its seed corpus in fuzz/corpus/NAME.
# Targets: bmp (the BMP decoder, the default), io_load (the file layer's loading of any bytes) and
# io_roundtrip (any image saved as PNG, BMP, PNM, WebP and TIFF and loaded back) and png_fast (any
# bytes loaded through the fast path of PNG loading and through libspng alone, which must agree). New inputs go to
# build-fuzz/fuzz/NAME-corpus (kept between runs). Any crash, leak, timeout or out-of-memory fails
# the run; the input that caused it is saved in build-fuzz/fuzz/artifacts/.
# Usage: fuzz/run_fuzz.sh [SECONDS] [NAME]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"

SECONDS_TO_RUN="${1:-60}"
NAME="${2:-bmp}"
case "$NAME" in
  bmp | io_load | io_roundtrip | png_fast) ;;
  *) echo "unknown fuzz target '$NAME' (bmp, io_load, io_roundtrip, png_fast)" >&2; exit 2 ;;
esac
TARGET="${NAME}_fuzz"
ensure_packages clang libfuzzer-14-dev libclang-rt-14-dev libfltk1.3-dev cmake \
  libspng-dev libjpeg62-turbo-dev zlib1g-dev libdeflate-dev libwebp-dev libtiff-dev libgif-dev liblcms2-dev

configure_build build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DIMAGING_FUZZ=ON
cmake --build "$ROOT_DIR/build-fuzz" -j"$JOBS" --target "$TARGET" >"$ROOT_DIR/build-fuzz/build-$NAME.log" 2>&1 || {
  tail -n 60 "$ROOT_DIR/build-fuzz/build-$NAME.log" >&2
  exit 1
}

FUZZ_DIR="$ROOT_DIR/build-fuzz/fuzz"
mkdir -p "$FUZZ_DIR/$NAME-corpus" "$FUZZ_DIR/artifacts"
"$FUZZ_DIR/$TARGET" -max_total_time="$SECONDS_TO_RUN" -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$FUZZ_DIR/artifacts/$NAME-" \
  "$FUZZ_DIR/$NAME-corpus" "$ROOT_DIR/fuzz/corpus/$NAME" >"$FUZZ_DIR/$TARGET.log" 2>&1 || {
  tail -n 60 "$FUZZ_DIR/$TARGET.log" >&2
  echo "libFuzzer found a fault ($NAME); the input is in $FUZZ_DIR/artifacts/" >&2
  exit 1
}
grep -E '^(Done|stat::(number_of_executed_units|new_units_added|peak_rss_mb))' "$FUZZ_DIR/$TARGET.log"
echo "corpus: $(ls "$FUZZ_DIR/$NAME-corpus" | wc -l) inputs in $FUZZ_DIR/$NAME-corpus"
