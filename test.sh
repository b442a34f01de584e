#!/usr/bin/env bash
# Builds and runs every test: the Release build (unit tests, the window and the captures on a
# virtual X server, the installed-package checks), then the unit tests again under AddressSanitizer
# + UndefinedBehaviorSanitizer, bounded fuzz runs of the BMP decoder and the file layer, and last the unit tests (all
# of them drive parallel loops) under ThreadSanitizer (clang++; the toolkit's thread pool is
# built instrumented with the rest, so every hand-over between threads is checked).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/scripts/common.sh"

ensure_packages $BUILD_PACKAGES $HEADLESS_PACKAGES $TEST_PACKAGES

# Every suite and step records its outcome through record_result; the EXIT trap prints them all on
# one line, also when a step stops the script, and a failed one makes the exit status 1. A suite
# that fails does not stop the ones after it.
RESULTS=()
FAILED=0
record_result() {  # record_result LABEL STATUS(ok|FAILED) [DETAIL]
  RESULTS+=("$1 $2${3:+ ($3)}")
  [ "$2" = ok ] || FAILED=1
}
print_summary() {
  local status=$?
  [ "$status" -eq 0 ] || [ "$FAILED" -eq 1 ] || RESULTS+=("stopped (exit status $status)")
  local line="" entry
  for entry in "${RESULTS[@]}"; do line="${line:+$line; }$entry"; done
  if [ "$FAILED" -eq 0 ] && [ "$status" -eq 0 ]; then
    echo "== test.sh: all ${#RESULTS[@]} passed: $line"
  else
    echo "== test.sh: FAILED: $line"
    status=1
  fi
  exit "$status"
}
trap print_summary EXIT

run_suite() {  # run_suite DIR LABEL [ctest args...]
  local dir="$1" label="$2" log
  shift 2
  echo "== $label: building"
  if ! cmake --build "$ROOT_DIR/$dir" -j"$JOBS" >"$ROOT_DIR/$dir/build.log" 2>&1; then
    tail -n 60 "$ROOT_DIR/$dir/build.log" >&2
    record_result "$label" FAILED "build"
    return 0
  fi
  echo "== $label: testing"
  log="$ROOT_DIR/$dir/ctest.log"
  if (cd "$ROOT_DIR/$dir" && ctest --output-on-failure -j"$TEST_JOBS" "$@") 2>&1 | tee "$log"; then
    record_result "$label" ok "$(grep -Eo '[0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1 |
                                 sed -E 's/.* out of ([0-9]+)/\1 tests/')"
  else
    record_result "$label" FAILED "$(grep -Eo '[0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1)"
  fi
}

run_step() {  # run_step LABEL COMMAND...: a step that is not a CTest suite
  local label="$1"
  shift
  echo "== $label"
  if "$@"; then record_result "$label" ok; else record_result "$label" FAILED; fi
}

configure_build build -DCMAKE_BUILD_TYPE=Release
run_suite build "Release"

configure_build build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DIMAGING_SANITIZE=address
ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" UBSAN_OPTIONS="print_stacktrace=1" \
  run_suite build-asan "AddressSanitizer + UndefinedBehaviorSanitizer" -LE gui

# Fuzzing: the BMP decoder under libFuzzer + AddressSanitizer + UBSan (clang++) for 60 seconds;
# any finding fails the test command. Longer runs: fuzz/run_fuzz.sh SECONDS.
run_step "libFuzzer: BMP decoder, 60 s" "$ROOT_DIR/fuzz/run_fuzz.sh" 60

# The file layer: loading any bytes, the round trip through PNG, BMP and PNM, and the fast path of
# PNG loading against libspng's, 30 s each.
for target in io_load io_roundtrip png_fast; do
  run_step "libFuzzer: file layer, $target, 30 s" "$ROOT_DIR/fuzz/run_fuzz.sh" 30 "$target"
done

configure_build build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DIMAGING_SANITIZE=thread \
  -DCMAKE_CXX_COMPILER=clang++
# die_after_fork=0: the fork test starts the pool again in its child, which ThreadSanitizer
# refuses by default after a multi-threaded fork.
TSAN_OPTIONS="halt_on_error=1 ignore_noninstrumented_modules=1 die_after_fork=0" OMP_NUM_THREADS=4 \
  run_suite build-tsan "ThreadSanitizer"
