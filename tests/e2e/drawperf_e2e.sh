#!/bin/bash
# End-to-end check of drawperf on a private virtual X server (Xvfb, no window manager):
#   drawperf_e2e.sh CASE DRAWPERF SCREENSHOT_STATS WORK_DIR
# Starts Xvfb, runs drawperf, finds its one window by its exact title, checks where it asked to
# be placed and how large it is, waits for the picture and the white fps label, for the fading
# trail where the window is high enough for one, presses Escape and expects exit status 0 within
# a few seconds. Both processes run under `timeout` as well, so nothing outlives the test even if
# this script is killed. Screenshots stay in WORK_DIR.
set -u

case_name=$1
drawperf=$2
stats=$3
work=$4

title='Multi-thread drawing performance checker, Orvel.'
title_pattern='^Multi-thread drawing performance checker, Orvel\.$'

xvfb_pid=
drawperf_pid=

fail() {
    echo "FAIL [$case_name]: $*" >&2
    exit 1
}

clean_up() {
    [ -n "$drawperf_pid" ] && kill "$drawperf_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    wait 2>/dev/null
}
trap clean_up EXIT
trap 'exit 1' INT TERM

# ---- the case table ---------------------------------------------------------------------------
# screens: Xvfb screen options; workarea: _NET_WORKAREA to publish ("" for none); expect: the
# requested x y width height; trail: yes/no; stderr_lines: lines drawperf must write on stderr.
screens=(-screen 0 1600x1000x24)
workarea=
args=()
trail=yes
stderr_lines=0
case $case_name in
    default)
        expect=(0 0 1066 666) ;;
    fullscreen)
        args=(--fs)
        expect=(0 0 1600 1000) ;;
    workarea)
        # A published work area (as panels leave it): the window takes two thirds of it at its
        # corner. The over-limit --max: is refused with one line on standard error.
        workarea="200, 100, 1200, 800"
        args=(--max:5000000)
        stderr_lines=1
        expect=(200 100 800 532) ;;
    workarea_fullscreen)
        # "--fs" inside a longer argument counts; --max: takes what follows its last colon.
        workarea="200, 100, 1200, 800"
        args=(x--fs-inside --max:3:40)
        expect=(200 100 1200 800) ;;
    too_low_for_trail)
        # 1600 wide gives a margin of 40 on each side, more than half of 60 rows: no trail, but
        # the scene and the label must still show.
        screens=(-screen 0 1600x60x24)
        args=(--fs)
        expect=(0 0 1600 60)
        trail=no ;;
    *)
        fail "unknown case" ;;
esac

rm -rf "$work"
mkdir -p "$work" || fail "cannot create $work"

# ---- X server ---------------------------------------------------------------------------------
# -noreset keeps root-window properties (the work area) when the last client disconnects.
timeout 90 Xvfb -displayfd 3 "${screens[@]}" -nolisten tcp -noreset \
    3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.05
done
[ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=":$(head -n 1 "$work/display")"
unset XAUTHORITY

if [ -n "$workarea" ]; then
    xprop -root -f _NET_WORKAREA 32c -set _NET_WORKAREA "$workarea" ||
        fail "cannot publish the work area"
fi

# ---- drawperf ---------------------------------------------------------------------------------
timeout 60 "$drawperf" "${args[@]}" >"$work/stdout.txt" 2>"$work/stderr.txt" &
drawperf_pid=$!
start_ms=$(($(date +%s%N) / 1000000))

elapsed() { echo "$(($(date +%s%N) / 1000000 - start_ms)) ms"; }

window=
for _ in $(seq 100); do
    window=$(xdotool search --onlyvisible --name "$title_pattern" 2>/dev/null)
    [ -n "$window" ] && break
    kill -0 "$drawperf_pid" 2>/dev/null || fail "drawperf ended early: $(cat "$work/stderr.txt")"
    sleep 0.1
done
[ -n "$window" ] || fail "no window titled '$title' within 10 s"
[ "$(echo "$window" | wc -l)" -eq 1 ] || fail "more than one window: $window"

name=$(xprop -id "$window" WM_NAME | sed -n 's/^WM_NAME([A-Z_0-9]*) = "\(.*\)"$/\1/p')
[ "$name" = "$title" ] || fail "title is '$name'"

# Size: exact. Position: the location the program asked for (its size hints) must be the work
# area's corner; the mapped window may sit a little right of and below it, since FLTK nudges a
# window at the screen's origin when no window manager runs.
info=$(xwininfo -id "$window")
width=$(echo "$info" | sed -n 's/^ *Width: *//p')
height=$(echo "$info" | sed -n 's/^ *Height: *//p')
abs_x=$(echo "$info" | sed -n 's/^ *Absolute upper-left X: *//p')
abs_y=$(echo "$info" | sed -n 's/^ *Absolute upper-left Y: *//p')
hints=$(xprop -id "$window" WM_NORMAL_HINTS)
asked=$(echo "$hints" | sed -n 's/^.*specified location: *\(-\{0,1\}[0-9]*\), *\(-\{0,1\}[0-9]*\).*$/\1 \2/p')
[ "$width $height" = "${expect[2]} ${expect[3]}" ] ||
    fail "size ${width}x${height}, expected ${expect[2]}x${expect[3]}"
[ "$asked" = "${expect[0]} ${expect[1]}" ] ||
    fail "asked for position '$asked', expected ${expect[0]} ${expect[1]} ($hints)"
dx=$((abs_x - expect[0]))
dy=$((abs_y - expect[1]))
[ "$dx" -ge 0 ] && [ "$dx" -le 40 ] && [ "$dy" -ge 0 ] && [ "$dy" -le 40 ] ||
    fail "window at $abs_x,$abs_y, expected ${expect[0]},${expect[1]} (+ at most 40)"

shot() {  # shot NAME: screenshot of the window as 8-bit PPM, prints its statistics
    import -window "$window" -depth 8 "ppm:$work/$1.ppm" 2>>"$work/import.log" || return 1
    "$stats" "$work/$1.ppm"
}
value() { echo "$1" | sed -n "s/^$2=//p"; }

# ---- the picture and the label ----------------------------------------------------------------
seen_label=no
for i in $(seq 40); do
    s=$(shot "picture_$i") || fail "screenshot failed: $(cat "$work/import.log")"
    if [ "$(value "$s" nonblack)" -gt 500 ] && [ "$(value "$s" white)" -gt 100 ]; then
        seen_label=yes
        break
    fi
    sleep 0.25
done
[ "$seen_label" = yes ] || fail "no picture with a white label after $(elapsed): $s"
echo "[$case_name] picture and label after $(elapsed)"

# ---- the trail ----------------------------------------------------------------------------------
# The blurred, blended trail turns a good part of the lit pixels into mixtures that are no shade
# of a line colour (lines alone leave far fewer, mostly where they cross), and within a second or
# a few a tenth or more of the bright pixels grow darker (lines alone change only the pixels they
# cross).
if [ "$trail" = yes ]; then
    seen_trail=no
    for i in $(seq 20); do
        s=$(shot "trail_$i") || fail "screenshot failed"
        lit=$(value "$s" nonblack)
        off=$(value "$s" off_line_colour)
        if [ "$lit" -gt 1000 ] && [ $((off * 3)) -gt "$lit" ]; then
            seen_trail=yes
            break
        fi
        sleep 0.25
    done
    [ "$seen_trail" = yes ] || fail "no trail after $(elapsed): $s"
    # A loaded machine renders fewer frames a second: look again for up to five seconds.
    for wait in 1 2 3 4 5; do
        sleep 1
        shot trail_later >/dev/null || fail "screenshot failed"
        faded=$(value "$("$stats" "$work/trail_$i.ppm" "$work/trail_later.ppm")" faded)
        [ "$faded" -gt 100 ] && break
    done
    [ "$faded" -gt 100 ] || fail "only $faded per mille of the bright pixels faded within $wait s"
    echo "[$case_name] trail after $(elapsed) ($off of $lit lit pixels off the line colours, $faded per mille faded)"
else
    # Only shades of the line colours: the scene is drawn, nothing blurred is blended under it.
    off=$(value "$s" off_line_colour)
    lit=$(value "$s" nonblack)
    [ $((off * 2)) -lt "$lit" ] || fail "a trail where none fits: $off of $lit lit pixels"
fi

# ---- Escape ends it -----------------------------------------------------------------------------
if ! kill -0 "$drawperf_pid" 2>/dev/null; then
    wait "$drawperf_pid"
    fail "drawperf ended before Escape with status $?: $(cat "$work/stderr.txt")"
fi
# A real key press (XTEST) into the window, focused first since no window manager does it.
{ xdotool windowfocus "$window" && xdotool key Escape; } 2>>"$work/xdotool.log" ||
    fail "cannot send Escape: $(cat "$work/xdotool.log")"
pressed_ms=$(($(date +%s%N) / 1000000))
status=
for _ in $(seq 50); do
    if ! kill -0 "$drawperf_pid" 2>/dev/null; then
        wait "$drawperf_pid"
        status=$?
        break
    fi
    sleep 0.1
done
[ -n "$status" ] || fail "still running 5 s after Escape"
drawperf_pid=
[ "$status" -eq 0 ] || fail "exit status $status after Escape"
echo "[$case_name] exit 0 $(($(date +%s%N) / 1000000 - pressed_ms)) ms after Escape"

[ ! -s "$work/stdout.txt" ] || fail "unexpected standard output: $(cat "$work/stdout.txt")"
lines=$(wc -l <"$work/stderr.txt")
[ "$lines" -eq "$stderr_lines" ] ||
    fail "expected $stderr_lines line(s) on standard error, got: $(cat "$work/stderr.txt")"
echo "[$case_name] passed"
