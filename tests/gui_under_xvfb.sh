#!/usr/bin/env bash
# Drives the real zelkora under Xvfb as a user would: types samples into the sheet, pastes more
# from the X clipboard as a spreadsheet with decimal commas leaves them there, picks
# Fit > Double Exponential from the menu, and checks the results window and both forms of the
# report on the X clipboard.
# Exits 77 (skipped) where no X server can be started.
set -u
zelkora=$1
for tool in Xvfb xdotool xclip xprop; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

app= xserver=
work=$(mktemp -d)
trap 'kill $app $xserver 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT

# Runs the command until it succeeds, every 50 ms for at most the given number of seconds.
wait_until() {
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        [ $SECONDS -lt $deadline ] || return 1
        sleep 0.05
    done
}
export XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY

# Xvfb picks a free display itself and writes its number once it accepts clients.
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xserver=$!
# The number is complete once its line feed is written.
display_written() { [ "$(wc -l 2>/dev/null <"$work/display" || echo 0)" -ge 1 ] || ! kill -0 $xserver 2>/dev/null; }
wait_until 10 display_written
display=$(cat "$work/display")
[ -n "$display" ] || { echo "SKIP: Xvfb could not start"; cat "$work/xvfb.log"; exit 77; }
export DISPLAY=:$display

# As a user whose first python3 on PATH is a virtual environment without numpy, and whose
# PYTHONHOME points nowhere: Zelkora's interpreter is its own all the same.
python_environment=()
if /usr/bin/python3 -m venv --without-pip "$work/venv" >/dev/null 2>&1; then
    python_environment=(PATH="$work/venv/bin:$PATH")
fi
cd "$work" && env "${python_environment[@]}" PYTHONHOME=/nonexistent "$zelkora" >"$work/zelkora.log" 2>&1 &
app=$!

main_window_shown() {
    window=$(xdotool search --pid $app --onlyvisible --class zelkora 2>/dev/null | head -n 1)
    [ -n "$window" ] || ! kill -0 $app 2>/dev/null
}
wait_until 20 main_window_shown && [ -n "$window" ] || { echo "FAIL: the main window did not appear"; cat "$work/zelkora.log"; exit 1; }
visible_windows() { xdotool search --pid $app --onlyvisible '.*' 2>/dev/null | wc -l; }

# Cell (0, 0) sits below the menu bar and the column header, right of the row header.
xdotool windowfocus --sync "$window" 2>/dev/null
xdotool mousemove --window "$window" 60 60 click 1
# The first five samples typed, the rest pasted with the paste key from the X clipboard, as
# a spreadsheet program with decimal commas leaves them there (tab-separated rows).
set -- 0.25 1.5 0.5 0.94 0.75 0.78 1 0.48 1.25 0.37
while [ $# -gt 0 ]; do
    xdotool type --delay 20 "$1"; xdotool key Tab
    xdotool type --delay 20 "$2"; xdotool key Return Down Left
    shift 2
done
printf '2\t0,19\r\n3\t0,12\r\n4\t0,11\r\n5\t0,08\r\n6\t0,07\r\n8\t0,05\r\n' | xclip -selection clipboard -i
xdotool key ctrl+v

# Fit > Double Exponential, through the menu bar with the keyboard: Alt, Right to "Fit",
# open it (a popup window appears), then the second entry. A loaded machine can swallow a key
# of the sequence, so it is tried twice before the run counts as failed.
results=
windows_before_menu=$(visible_windows)
menu_open() { [ "$(visible_windows)" -gt "$windows_before_menu" ]; }
results_shown() { results=$(xdotool search --pid $app --onlyvisible --name '^Resultados$' 2>/dev/null | head -n 1); [ -n "$results" ]; }
for attempt in 1 2; do
    xdotool windowfocus --sync "$window" 2>/dev/null
    # Qt reads the Alt press and release as a gesture of its own: keys at a typing pace.
    xdotool key --delay 200 alt Right Down
    if wait_until 5 menu_open; then
        xdotool key Down Return
        wait_until 10 results_shown && break
    fi
    xdotool key Escape Escape Escape
done
[ -n "$results" ] || { echo "FAIL: no results window"; cat "$work/zelkora.log"; exit 1; }

# The decimal commas were read: the fit is the one of the samples as typed.
html=$(xclip -o -selection clipboard -t text/html 2>/dev/null)
case "$html" in
    '<!DOCTYPE html>'*'<td><b>P1</b></td><td>2.02928</td>'*'Residual sum'*) ;;
    *) echo "FAIL: the clipboard does not hold the report: ${html:0:300}"; exit 1 ;;
esac
# What a plain-text editor pastes: the same tables, cells parted by tabs.
plain=$(xclip -o -selection clipboard -t UTF8_STRING 2>/dev/null)
case "$plain" in
    'Parameters'$'\n''P1'$'\t''2.02928'$'\n'*$'\n''Y'$'\t''1.5'$'\t''0.94'*$'\t''0.05'$'\n'*) ;;
    *) echo "FAIL: the clipboard's plain text is not the report's tables: ${plain:0:300}"; exit 1 ;;
esac
# Zelkora's own icon in the title bar of the main window and of the results window (Qt sets
# none of its own: without an icon the property is absent).
for shown in "$window" "$results"; do
    # Read as plain numbers: its width and height come first.
    xprop -id "$shown" -notype 32c _NET_WM_ICON 2>/dev/null | head -c 100 | grep -Eq '^_NET_WM_ICON = [1-9][0-9]*, [1-9]' \
        || { echo "FAIL: window $shown carries no icon"; exit 1; }
done
if [ -n "${ZELKORA_SCREENSHOT:-}" ] && command -v import >/dev/null; then
    import -window root "$ZELKORA_SCREENSHOT"
fi
echo "PASS: results window shown and the report is on the clipboard as HTML and as plain text"
