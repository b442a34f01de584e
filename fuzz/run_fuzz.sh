#!/usr/bin/env bash
# Builds the BMP decoder's libFuzzer target (clang++, AddressSanitizer + UBSan) in build-fuzz/ and
# fuzzes it for the given number of seconds (default 60), starting from the seed corpus in
# fuzz/corpus/bmp. New inputs go to build-fuzz/fuzz/bmp-corpus (kept between runs). Any crash,
# leak, timeout or out-of-memory fails the run; the input that caused it is saved in
# build-fuzz/fuzz/artifacts/.  Usage: fuzz/run_fuzz.sh [SECONDS]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"

SECONDS_TO_RUN="${1:-60}"
ensure_packages clang libfuzzer-14-dev libclang-rt-14-dev libfltk1.3-dev libomp-14-dev cmake

configure_build build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DIMAGING_FUZZ=ON
cmake --build "$ROOT_DIR/build-fuzz" -j"$JOBS" --target bmp_fuzz >"$ROOT_DIR/build-fuzz/build.log" 2>&1 || {
  tail -n 60 "$ROOT_DIR/build-fuzz/build.log" >&2
  exit 1
}

FUZZ_DIR="$ROOT_DIR/build-fuzz/fuzz"
mkdir -p "$FUZZ_DIR/bmp-corpus" "$FUZZ_DIR/artifacts"
"$FUZZ_DIR/bmp_fuzz" -max_total_time="$SECONDS_TO_RUN" -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$FUZZ_DIR/artifacts/" \
  "$FUZZ_DIR/bmp-corpus" "$ROOT_DIR/fuzz/corpus/bmp" >"$FUZZ_DIR/bmp_fuzz.log" 2>&1 || {
  tail -n 60 "$FUZZ_DIR/bmp_fuzz.log" >&2
  echo "libFuzzer found a fault in the BMP decoder; the input is in $FUZZ_DIR/artifacts/" >&2
  exit 1
}
grep -E '^(Done|stat::(number_of_executed_units|new_units_added|peak_rss_mb))' "$FUZZ_DIR/bmp_fuzz.log"
echo "corpus: $(ls "$FUZZ_DIR/bmp-corpus" | wc -l) inputs in $FUZZ_DIR/bmp-corpus"
