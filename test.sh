#!/usr/bin/env bash
# Builds and runs every test: the Release build (unit tests, the window and the captures on a
# virtual X server, the installed-package checks), then the unit tests again under AddressSanitizer
# + UndefinedBehaviorSanitizer, a bounded fuzz run of the BMP decoder, and last the unit tests (all
# of them drive parallel loops) under ThreadSanitizer (clang++ with LLVM's OpenMP runtime, whose
# barriers ThreadSanitizer understands).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/scripts/common.sh"

ensure_packages $BUILD_PACKAGES $HEADLESS_PACKAGES $TEST_PACKAGES

# CTest runs several test programs at once, each leading a team of one thread per core. Spinning
# OpenMP workers then starve each other (a resampling test took 51 s instead of 1.2 s on a loaded
# machine); sleeping at barriers keeps the run short. Results do not depend on it.
export OMP_WAIT_POLICY=passive

run_suite() {  # run_suite DIR LABEL [ctest args...]
  local dir="$1" label="$2"
  shift 2
  echo "== $label: building"
  cmake --build "$ROOT_DIR/$dir" -j"$JOBS" >"$ROOT_DIR/$dir/build.log" 2>&1 || {
    tail -n 60 "$ROOT_DIR/$dir/build.log" >&2
    return 1
  }
  echo "== $label: testing"
  (cd "$ROOT_DIR/$dir" && ctest --output-on-failure -j"$JOBS" "$@")
}

configure_build build -DCMAKE_BUILD_TYPE=Release
run_suite build "Release"

configure_build build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DIMAGING_SANITIZE=address
ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" UBSAN_OPTIONS="print_stacktrace=1" \
  run_suite build-asan "AddressSanitizer + UndefinedBehaviorSanitizer" -LE gui

# Fuzzing: the BMP decoder under libFuzzer + AddressSanitizer + UBSan (clang++) for 60 seconds;
# any finding fails the test command. Longer runs: fuzz/run_fuzz.sh SECONDS.
echo "== libFuzzer: BMP decoder, 60 s"
"$ROOT_DIR/fuzz/run_fuzz.sh" 60

# The file layer: loading any bytes, and the round trip through PNG, BMP and PNM, 30 s each.
for target in io_load io_roundtrip; do
  echo "== libFuzzer: file layer, $target, 30 s"
  "$ROOT_DIR/fuzz/run_fuzz.sh" 30 "$target"
done

configure_build build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DIMAGING_SANITIZE=thread \
  -DCMAKE_CXX_COMPILER=clang++
TSAN_OPTIONS="halt_on_error=1 ignore_noninstrumented_modules=1" OMP_NUM_THREADS=4 \
  run_suite build-tsan "ThreadSanitizer"
