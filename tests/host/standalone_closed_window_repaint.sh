#!/usr/bin/env bash
# What a closed popup menu or dialog covered is drawn again at once, with the pointer held
# still (a moving pointer makes the application read its pending window events, and so
# would hide the fault). The standalone application runs on a virtual display with a
# private JACK server on the dummy driver and the factory kit; without a window manager,
# or with one (openbox) when "--window-manager" is given. A right click on pad 1 opens its
# menu, and then, three times over:
# - Escape closes the menu: within 3 s no pixel of the menu's picture is left on the window;
# - "Load Sample..." is clicked: beside the file chooser no pixel of the menu's picture is
#   left;
# - Escape cancels the chooser: no pixel of the chooser's picture is left on the window.
# Screenshots of each state are kept in ARTEFACT_DIR as closed-window-*.png.
source "$(dirname "$0")/lib.sh"

here=$(cd "$(dirname "$0")" && pwd)
app=${1:?usage: standalone_closed_window_repaint.sh STANDALONE_BINARY ARTEFACT_DIR [--window-manager]}
artefacts=${2:?usage: standalone_closed_window_repaint.sh STANDALONE_BINARY ARTEFACT_DIR [--window-manager]}
with_wm=${3:-}
need_tools Xvfb xwininfo xwd convert xdotool jackd jack_wait jack_lsp
[[ -z "$with_wm" ]] || need_tools openbox
python=/usr/bin/python3
"$python" -c "import numpy" 2>/dev/null || fail "$python has no numpy (run scripts/install-deps --test)"
mkdir -p "$artefacts"
tag=closed-window${with_wm:+-wm}
rm -f "$artefacts/$tag"-*.png

make_tmpdir work
export HOME="$work/home"
mkdir -p "$HOME"
export ASAN_OPTIONS=detect_leaks=0

start_xvfb "$work"
if [[ -n "$with_wm" ]]; then
    timeout -s KILL 300 openbox --sm-disable >"$work/wm.log" 2>&1 &
    track_pid $!
    wait_until 20 bash -c 'xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"' ||
        fail "openbox did not start: $(cat "$work/wm.log")"
fi
start_jack "$work"
dash=$'\xe2\x80\x93'
start_standalone "$work" "$app" "Korvel $dash Vodoz 808"

# shot NAME: the window as it is now, as WORK/NAME.ppm, kept as a PNG too.
shot() {
    screenshot "$work/$1.ppm" "$width" "$height" "$x" "$y"
    convert "$work/$1.ppm" "$artefacts/$tag-$1.png"
}
# clean OPEN NOW [outside|inside X Y W H]...: shoots the window as NOW; true when no pixel
# of the picture the window had on OPEN (where OPEN differs from BEFORE) is still on NOW,
# only outside or inside each rectangle given.
clean() {
    local open=$1 now=$2
    shift 2
    shot "$now" && "$python" "$here/editor_picture.py" stale "$work/before.ppm" "$work/$open.ppm" "$work/$now.ppm" "$@" \
        >"$work/stale.log"
}

pad_row_shown() {
    screenshot "$work/start.ppm" "$width" "$height" "$x" "$y" &&
        "$python" "$here/editor_picture.py" pads "$work/start.ppm" >"$work/pads.txt"
}
wait_until 30 pad_row_shown || fail "no pad row on the window's screenshot: $(cat "$work/pads.txt")"
read -r pad_x pad_y <"$work/pads.txt"

# top_windows: the ids of the windows on the screen, one a line.
top_windows() { xwininfo -root -children | awk '/^ +0x/ { print $1 }' | sort; }

# open_pad_menu: the pointer rests on pad 1, the window is shot as BEFORE, a right click
# opens the menu (shot as MENU); sets menu_x, menu_y, menu_w and menu_h, the menu window on
# the screen. Only what the menu window covered is checked: the waveform behind it may be
# drawn again meanwhile, a pixel or two apart.
menu_opened() {
    comm -13 "$work/windows-before.txt" <(top_windows) >"$work/windows-new.txt"
    local id geometry
    while read -r id; do
        # The menu itself, not its shadow, once it stands still where it opened.
        read -r -a geometry <<<"$(window_geometry "$id" 2>/dev/null)"
        ((${#geometry[@]} == 4 && geometry[0] > 60 && geometry[1] > 60)) || continue
        sleep 0.5
        [[ "$(window_geometry "$id" 2>/dev/null)" == "${geometry[*]}" ]] || continue
        menu_w=${geometry[0]} menu_h=${geometry[1]} menu_x=${geometry[2]} menu_y=${geometry[3]}
        shot menu
        return 0
    done <"$work/windows-new.txt"
    return 1
}
open_pad_menu() {
    xdotool mousemove $((x + pad_x)) $((y + pad_y))
    sleep 1
    shot before
    top_windows >"$work/windows-before.txt"
    xdotool click 3
    wait_until 10 menu_opened || fail "no menu opened on pad 1: new windows $(cat "$work/windows-new.txt")"
}

menu_area() { echo inside $((menu_x - x)) $((menu_y - y)) "$menu_w" "$menu_h"; }
chooser_open() {
    chooser=$(xwininfo -root -tree | grep -F '"Select sample"' | awk '{ print $1 }' | head -1)
    [[ -n "$chooser" ]]
}

# The stale picture does not come every time: three rounds.
for round in 1 2 3; do
    open_pad_menu
    xdotool key Escape
    wait_until 3 clean menu closed $(menu_area) ||
        fail "round $round: 3 s after Escape closed the pad menu its picture is still on the window: $(cat "$work/stale.log")"
    ok "round $round: Escape closed the pad menu and its picture went at once"

    open_pad_menu
    # The first item, "Load Sample...", at the menu's top.
    xdotool mousemove $((menu_x + 30)) $((menu_y + 12)) click 1
    wait_until 10 chooser_open || fail "round $round: a click on \"Load Sample...\" at $((menu_x + 30)),$((menu_y + 12)) (menu ${menu_w}x$menu_h at $menu_x,$menu_y) opened no file chooser"
    read -r cw ch cx cy <<<"$(window_geometry "$chooser")"
    # Pad 1 keeps the look it had under the pointer while the chooser holds the input.
    wait_until 3 clean menu chooser $(menu_area) outside $((cx - x)) $((cy - y)) "$cw" "$ch" outside $((pad_x - 32)) $((pad_y - 40)) 64 80 ||
        fail "round $round: 3 s after the chooser opened the menu's picture is still beside it: $(cat "$work/stale.log")"
    ok "round $round: \"Load Sample...\" opened the chooser and the menu's picture went at once"

    cp "$work/chooser.ppm" "$work/dialog.ppm"
    xdotool key Escape
    wait_until 3 clean dialog cancelled inside $((cx - x)) $((cy - y)) "$cw" "$ch" ||
        fail "round $round: 3 s after the chooser was cancelled its picture is still on the window: $(cat "$work/stale.log")"
    ok "round $round: Escape cancelled the chooser and its picture went at once"
    wait_until 10 bash -c "! xwininfo -root -tree | grep -qF '\"Select sample\"'" || fail "the chooser did not close"
done

quit_standalone "$work"
ok "the application quit cleanly, without framework assertions"
stop_pid "$jackd_pid"
