#!/usr/bin/env bash
# Retakes docs/screenshot.png: Zelkora under Xvfb with the openbox window manager, samples
# pasted from the X clipboard (decimal commas, with their header line), a dose of 100 in the
# settings, both fits and the plot, the windows laid out side by side so that none hides
# another.
# Usage: docs/screenshot.sh [zelkora] [output.png]   (default: build/bin/zelkora, docs/screenshot.png)
# Needs Xvfb, openbox, xdotool, xclip, xprop and ImageMagick's import (xsetroot for the
# background, if present).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
zelkora=$(realpath "${1:-$here/build/bin/zelkora}")
output=$(realpath -m "${2:-$here/docs/screenshot.png}")
for tool in Xvfb openbox xdotool xclip xprop import; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
done

work=$(mktemp -d)
pids=()
trap 'kill "${pids[@]}" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
wait_until() {
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        [ $SECONDS -lt $deadline ] || return 1
        sleep 0.1
    done
}

width=2200 height=1440
Xvfb -displayfd 3 -screen 0 ${width}x${height}x24 -nolisten tcp -noreset 3>"$work/display" >/dev/null 2>&1 &
pids+=($!)
display_written() { [ "$(wc -l 2>/dev/null <"$work/display" || echo 0)" -ge 1 ]; }
wait_until 10 display_written
export DISPLAY=:$(cat "$work/display")
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
openbox --sm-disable >/dev/null 2>&1 &
pids+=($!)
wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
wait_until 10 wm_running
sleep 1 # openbox names itself a moment before it manages new windows
! command -v xsetroot >/dev/null || xsetroot -solid '#4a5868'

# A user's settings with the dose entered.
export XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$XDG_CONFIG_HOME/Quorvel" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
printf '[General]\ndose=100\n' >"$XDG_CONFIG_HOME/Quorvel/Zelkora.conf"

cd "$work" && "$zelkora" >"$work/zelkora.log" 2>&1 &
app=$!
pids+=($app)
windows() { xdotool search --pid $app --onlyvisible --class zelkora 2>/dev/null | sort; }
main_shown() { [ -n "$(windows)" ]; }
wait_until 20 main_shown
main=$(windows | head -n 1)
framed() { xprop -id "$main" _NET_FRAME_EXTENTS 2>/dev/null | grep -q '= '; }
wait_until 10 framed || { echo "openbox did not frame the main window" >&2; exit 1; }
# The window that appears after the command given.
new_window() {
    local before after
    before=$(windows)
    "$@"
    new_shown() { after=$(comm -13 <(echo "$before") <(windows)); [ -n "$after" ]; }
    wait_until 20 new_shown
    sleep 0.5
    echo "$after" | tail -n 1
}
# Fit menu entry n (1: Single Exponential, 2: Double Exponential, 4: Plot), by the keyboard.
fit_menu() {
    xdotool windowactivate --sync "$main"
    xdotool key --delay 200 alt Right Down
    sleep 0.5
    for ((i = 1; i < $1; i++)); do xdotool key Down; done
    xdotool key Return
}

# Samples of subject 1 as a spreadsheet with decimal commas copies them, header line included.
printf 'time\tconc\n0,25\t1,5\n0,5\t0,94\n0,75\t0,78\n1\t0,48\n1,25\t0,37\n2\t0,19\n3\t0,12\n4\t0,11\n5\t0,08\n6\t0,07\n8\t0,05\n' |
    xclip -selection clipboard -i
xdotool windowactivate --sync "$main"
xdotool mousemove --window "$main" 60 60 click 1
xdotool key ctrl+v
sleep 0.5

one=$(new_window fit_menu 1)
two=$(new_window fit_menu 2)
plot=$(new_window fit_menu 4)

# Two columns: the main window (widened) above the one-compartment report, then the
# two-compartment report above the plot. Each report keeps the size that shows all of it.
geometry() { xdotool getwindowgeometry "$1" | sed -n 's/.*Geometry: \([0-9]*\)x\([0-9]*\).*/\1 \2/p'; }
read -r one_width one_height < <(geometry "$one")
read -r two_width two_height < <(geometry "$two")
# openbox's frame: a border of 1 around the window, a title bar of 20 above it and a handle of 5 below.
across=2 down=25 gap=4
column=$((one_width > 800 ? one_width : 800))
# The main window, which Qt never moved, is moved by its client area (inside the frame);
# the reports, which Qt placed, by their frames.
xdotool windowsize "$main" "$column" 600
xdotool windowmove "$main" 1 20
xdotool windowmove "$one" 0 $((600 + down + gap))
xdotool windowmove "$two" $((column + across + gap)) 0
plot_top=$((two_height + down + gap))
xdotool windowsize "$plot" "$two_width" $((height - plot_top - down))
xdotool windowmove "$plot" $((column + across + gap)) "$plot_top"
xdotool windowactivate --sync "$main"
xdotool mousemove $((width - 1)) $((height - 1))
sleep 1
# Nothing may reach past the screen's edges.
for shown in "$main" "$one" "$two" "$plot"; do
    read -r x y < <(xdotool getwindowgeometry "$shown" | sed -n 's/.*Position: \([0-9]*\),\([0-9]*\).*/\1 \2/p')
    read -r w h < <(geometry "$shown")
    if [ $((x + w + 1)) -gt "$width" ] || [ $((y + h + 5)) -gt "$height" ]; then
        echo "window $shown ($w x $h at $x,$y) does not fit on the ${width}x${height} screen" >&2
        exit 1
    fi
done
import -window root "$output"
echo "$output"
