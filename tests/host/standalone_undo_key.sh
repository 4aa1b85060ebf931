#!/usr/bin/env bash
# Ctrl+Z and Ctrl+Shift+Z, pressed as real keys in the standalone application, take back and
# redo a pad swap made by a real pointer drag. The application runs on a virtual display
# with a private JACK server on the dummy driver and opens the factory kit. Pad 1 is dragged
# onto pad 2 (mouse down, moves of 5 px about 30 ms apart, mouse up): A, pad 1's key, no
# longer plays "Kick Long" and the kit selector marks the kit as edited. Ctrl+Z puts the pads
# back: A plays "Kick Long" again, as the recording of the application's JACK outputs shows,
# and the kit selector looks as it did after the kit had loaded (the edited mark is gone).
# Ctrl+Shift+Z swaps the pads again. The window's title follows the edited mark: "Korvel –
# Vodoz 808 – Edited" after the swap and its redo, "Korvel – Vodoz 808" after the undo. Screenshots of the states are kept in ARTEFACT_DIR as
# standalone-undo-*.png.
source "$(dirname "$0")/lib.sh"

here=$(cd "$(dirname "$0")" && pwd)
app=${1:?usage: standalone_undo_key.sh STANDALONE_BINARY ARTEFACT_DIR}
artefacts=${2:?usage: standalone_undo_key.sh STANDALONE_BINARY ARTEFACT_DIR}
standalone_session "$app" "$artefacts" compare

start_xvfb "$work"
start_jack "$work"

dash=$'\xe2\x80\x93'
title="Korvel $dash Vodoz 808"
timeout -s KILL 150 "$app" >"$work/app.log" 2>&1 &
app_pid=$!
track_pid "$app_pid"
window_titled() { xwininfo -root -tree | grep -F "\"$1\"" >/dev/null; }
wait_until 60 window_titled "$title" || fail "no window titled '$title': $(tail -20 "$work/app.log")"
window=$(xwininfo -root -tree | grep -F "\"$title\"" | awk '{ print $1 }' | head -1)
edited_title="$title $dash Edited"
titled() { [[ "$(xdotool getwindowname "$window")" == "$1" ]]; }
wait_until 30 bash -c 'jack_lsp 2>/dev/null | grep -q "^Korvel:out_2$"' ||
    fail "the application did not open its JACK outputs: $(jack_lsp 2>&1 | head)"
read -r width height x y <<<"$(window_geometry "$window")"
# Keys go to the window under the pointer; an empty spot of the parameter panel, between
# the knobs and the pads, plays nothing and highlights nothing.
away_x=$((x + width * 3 / 4)) away_y=$((y + height - 105))

# selector_as_loaded NAME: true when the top of the window (the kit selector) in screenshot
# NAME looks as it did once the kit had loaded.
selector_as_loaded() {
    screenshot "$work/$1.ppm" "$width" "$height" "$x" "$y"
    convert "$work/$1.ppm" "$artefacts/standalone-undo-$1.png"
    local differing
    convert "$work/loaded.ppm" -crop "${width}x40+0+0" +repage "$work/top-loaded.ppm"
    convert "$work/$1.ppm" -crop "${width}x40+0+0" +repage "$work/top-$1.ppm"
    differing=$(compare -metric AE "$work/top-loaded.ppm" "$work/top-$1.ppm" null: 2>&1) || true
    [[ "$differing" == 0 ]]
}

# key_plays_kick NAME KEYS...: presses the keys with the pointer away from the pads while
# the outputs are recorded; true when the take sounds as "Kick Long" best.
key_plays_kick() {
    local name=$1
    shift
    timeout -s KILL 20 jack_rec -f "$work/$name.wav" -d 2.5 -b 16 Korvel:out_1 Korvel:out_2 >"$work/rec.log" 2>&1 &
    local rec_pid=$!
    track_pid "$rec_pid"
    sleep 0.6
    xdotool mousemove "$away_x" "$away_y" key "$@"
    wait "$rec_pid" || fail "recording the application's outputs failed: $(cat "$work/rec.log")"
    "$python" "$here/sample_audio.py" match "$work/$name.wav" "$kick" "${others[@]}" >"$work/$name.log"
}

# The kit's samples load in the background: A plays pad 1 once they have.
deadline=$((SECONDS + 30))
until key_plays_kick loaded a; do
    kill -0 "$app_pid" 2>/dev/null || fail "the application died: $(tail -20 "$work/app.log")"
    ((SECONDS < deadline)) || fail "A never played Kick Long: $(cat "$work/loaded.log")"
    sleep 1
done
ok "the factory kit is loaded: A plays pad 1's Kick Long"

xdotool mousemove "$away_x" "$away_y"
sleep 0.5
screenshot "$work/loaded.ppm" "$width" "$height" "$x" "$y"
convert "$work/loaded.ppm" "$artefacts/standalone-undo-loaded.png"
centres=$("$python" "$here/editor_picture.py" pads "$work/loaded.ppm" 2>&1 | head -2)
[[ $(wc -l <<<"$centres") == 2 && "$centres" =~ ^[0-9]+\ [0-9]+.[0-9]+\ [0-9]+$ ]] ||
    fail "no pad row on the window's screenshot: $centres"
read -r pad1_x pad1_y <<<"$(sed -n 1p <<<"$centres")"
read -r pad2_x _ <<<"$(sed -n 2p <<<"$centres")"

# A real drag: the framework starts dragging a pad once the pointer has moved with the
# button down, and drops it where the button comes up.
xdotool mousemove $((x + pad1_x)) $((y + pad1_y)) mousedown 1
for ((px = pad1_x + 5; px <= pad2_x; px += 5)); do
    xdotool mousemove $((x + px)) $((y + pad1_y))
    sleep 0.03
done
xdotool mousemove $((x + pad2_x)) $((y + pad1_y)) mouseup 1
key_plays_kick swapped a && fail "after the swap A still plays Kick Long: $(cat "$work/swapped.log")"
selector_as_loaded swapped && fail "after the swap the kit selector does not mark the kit as edited"
wait_until 10 titled "$edited_title" || fail "after the swap the window is titled '$(xdotool getwindowname "$window")'"
ok "a real drag of pad 1 onto pad 2 swapped them: A no longer plays Kick Long, the kit is marked edited"

xdotool mousemove "$away_x" "$away_y" key ctrl+z
key_plays_kick undone a || fail "after Ctrl+Z A does not play Kick Long: $(cat "$work/undone.log")"
wait_until 10 selector_as_loaded undone || fail "after Ctrl+Z the kit selector still marks the kit as edited
(see standalone-undo-undone.png)"
wait_until 10 titled "$title" || fail "after Ctrl+Z the window is titled '$(xdotool getwindowname "$window")'"
ok "Ctrl+Z took the swap back: A plays Kick Long and the kit selector shows the kit as loaded"

xdotool mousemove "$away_x" "$away_y" key ctrl+shift+z
key_plays_kick redone a && fail "after Ctrl+Shift+Z A still plays Kick Long: $(cat "$work/redone.log")"
selector_as_loaded redone && fail "after Ctrl+Shift+Z the kit selector does not mark the kit as edited"
wait_until 10 titled "$edited_title" || fail "after Ctrl+Shift+Z the window is titled '$(xdotool getwindowname "$window")'"
ok "Ctrl+Shift+Z swapped the pads again; the window title followed the edited mark"

kill -INT "$app_pid"
status=0
wait_until 20 bash -c "! kill -0 $app_pid 2>/dev/null" || fail "the application did not quit on SIGINT"
wait "$app_pid" || status=$?
((status == 0)) || fail "the application ended with status $status: $(tail -20 "$work/app.log")"
check_assertions "$work/app.log"
ok "the application quit cleanly, without framework assertions"
stop_pid "$jackd_pid"
