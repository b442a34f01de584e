#!/usr/bin/env bash
# Builds drawperf (Release) and runs it with the given arguments, e.g. ./run.sh --max:1000 --fs
# Without an X display it runs the benchmark for a few seconds on a virtual X server, saves a
# screenshot of the window and runs the headless frame benchmark next to it (files in out/).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/scripts/common.sh"

if [ -n "${DISPLAY:-}" ]; then
  ensure_packages $BUILD_PACKAGES
else
  ensure_packages $BUILD_PACKAGES $HEADLESS_PACKAGES
fi

configure_build build -DCMAKE_BUILD_TYPE=Release
cmake --build "$ROOT_DIR/build" -j"$JOBS" --target drawperf frame_bench >/dev/null

# The sentence the README starts with: which figure to quote when comparing machines.
quote_advice() {
  echo
  echo "To compare machines, quote the all-core fps that frame_bench prints last, with its canvas size, segment count and the load of other programs it reports beside it, measured while they keep under a quarter of the CPUs busy."
}

if [ -n "${DISPLAY:-}" ]; then
  status=0
  "$ROOT_DIR/build/drawperf" "$@" || status=$?
  quote_advice
  exit "$status"
fi

OUT_DIR="$ROOT_DIR/out"
mkdir -p "$OUT_DIR"
SECONDS_TO_RUN="${DRAWPERF_HEADLESS_SECONDS:-6}"
echo "No X display: running drawperf $* for ${SECONDS_TO_RUN} s on a virtual X server..."
xvfb-run -a -s "-screen 0 1920x1080x24" bash -c '
  set -u
  "$0" "${@:3}" &
  pid=$!
  sleep "$2"
  win=$(xdotool search --name "Multi-thread drawing performance checker" 2>/dev/null | head -n 1)
  if [ -n "$win" ]; then
    import -window "$win" "$1"
    # No window manager gives the window focus: focus it, then press Escape as a user would.
    xdotool windowfocus "$win" 2>/dev/null && xdotool key Escape 2>/dev/null
  else
    import -window root "$1"
  fi
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill "$pid" 2>/dev/null || true
  wait "$pid"
' "$ROOT_DIR/build/drawperf" "$OUT_DIR/drawperf.png" "$SECONDS_TO_RUN" "$@"
echo "Screenshot of the window: $OUT_DIR/drawperf.png"

echo
echo "Headless frame benchmark (the same frame, no window):"
# The segment count carries over; the canvas is drawperf's default window size.
bench_args=()
for arg in "$@"; do
  case "$arg" in *--max:*) bench_args+=("$arg") ;; esac
done
"$ROOT_DIR/build/bench/frame_bench" --svg "$OUT_DIR/frame_bench.svg" \
  --save "$OUT_DIR/frame_bench.json" "${bench_args[@]}"
echo "Chart of the thread sweep: $OUT_DIR/frame_bench.svg"
echo "Report for frame_bench --compare: $OUT_DIR/frame_bench.json"
quote_advice
