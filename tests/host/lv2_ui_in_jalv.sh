#!/usr/bin/env bash
# jalv.gtk3 on a virtual display shows the LV2 bundle's own editor: jalv embeds the
# plug-in's X11 UI in its window, and a screenshot of that window must hold the editor
# (its background colour over much of it and the row of sixteen pads), not a blank or
# generic-controls window. Then a real drag of 100 px down on the Volume knob of pad 2
# (which holds a sample) changes the plug-in's state as the host saves it (jalv's
# File > Save, before and after): pad 2's volume alone, by 100/250 of its 66 dB range. The
# screenshots are kept in ARTEFACT_DIR as jalv-window.png (jalv's whole window),
# jalv-editor.png (the embedded editor) and jalv-volume-dragged.png.
# PLUGIN_DIR holds LV2/Korvel.lv2.
source "$(dirname "$0")/lib.sh"

here=$(cd "$(dirname "$0")" && pwd)
uri="https://korvel.audio/plugins/korvel"
lv2_dir="$(cd "${1:?usage: lv2_ui_in_jalv.sh PLUGIN_DIR ARTEFACT_DIR}" && pwd)/LV2"
artefacts="${2:?usage: lv2_ui_in_jalv.sh PLUGIN_DIR ARTEFACT_DIR}"
[[ -f "$lv2_dir/Korvel.lv2/manifest.ttl" ]] || fail "no LV2 bundle at $lv2_dir/Korvel.lv2"
need_tools Xvfb xwininfo xwd convert xdotool jackd jack_wait jack_lsp jalv.gtk3
python=/usr/bin/python3
"$python" -c "import numpy" 2>/dev/null || fail "$python has no numpy (run scripts/install-deps --test)"
mkdir -p "$artefacts"
rm -f "$artefacts/jalv-window.png" "$artefacts/jalv-editor.png" "$artefacts/jalv-volume-dragged.png"

make_tmpdir work
export HOME="$work/home"
mkdir -p "$HOME" "$work/state"
"$python" "$here/sample_audio.py" tone "$work/tone.wav"
"$python" "$here/sample_audio.py" lv2-state "$work/state" "$uri" "$work/tone.wav" 0
start_xvfb "$work"
start_jack "$work"

client=korvel-ui
LV2_PATH="$lv2_dir:/usr/lib/lv2" timeout -s KILL 120 jalv.gtk3 --jack-name "$client" -l "$work/state" -x "$uri" \
    </dev/null >"$work/jalv.out" 2>"$work/jalv.err" &
jalv_pid=$!
track_pid "$jalv_pid"

# The editor is the window of the editor's own size (920x350) inside jalv's.
editor_window() { xwininfo -root -tree | grep -E ' 920x350\+' | awk '{ print $1 }' | head -1; }
editor_shown() { [[ -n "$(editor_window)" ]]; }
if ! wait_until 30 editor_shown; then
    xwd -root -silent | convert xwd:- "$artefacts/jalv-window.png" || true
    fail "jalv showed no window of the editor's size (screen in jalv-window.png):
$(xwininfo -root -tree | grep -E '[0-9]+x[0-9]+\+' | head -20)
$(grep -v "JUCE Assertion" "$work/jalv.err" | tail -20)"
fi
editor_id=$(editor_window)
ok "jalv embeds a 920x350 window ($editor_id) in its own"

# jalv's top-level window: the child of the root that holds the editor.
toplevel=$(xwininfo -root -children | grep -F '"Korvel"' | awk '{ print $1 }' | head -1)
[[ -n "$toplevel" ]] || fail "no top-level window titled Korvel: $(xwininfo -root -children | head -20)"

read -r width height x y <<<"$(window_geometry "$editor_id")"
# The editor paints once it is shown; the picture may still be blank for a moment.
shot_holds_editor() {
    screenshot "$work/editor.ppm" "$width" "$height" "$x" "$y" &&
        "$python" "$here/editor_picture.py" check "$work/editor.ppm" >"$work/check.log"
}
if ! wait_until 20 shot_holds_editor; then
    convert "$work/editor.ppm" "$artefacts/jalv-editor.png" || true
    fail "the embedded window does not show the editor (picture in jalv-editor.png): $(cat "$work/check.log")"
fi
convert "$work/editor.ppm" "$artefacts/jalv-editor.png"
read -r tw th tx ty <<<"$(window_geometry "$toplevel")"
screenshot "$artefacts/jalv-window.png" "$tw" "$th" "$tx" "$ty"
while read -r line; do ok "${line#ok: }"; done < <(grep "^ok: " "$work/check.log")
ok "screenshots in $artefacts: jalv-window.png (${tw}x$th), jalv-editor.png (${width}x$height)"

# save_state DIR: jalv's File > Save, answered with DIR; waits for the saved state.
save_state() {
    local dir=$1 dialog dw dh dx dy
    # No window manager: the pointer picks the menu and the item, and focuses the dialog.
    xdotool mousemove $((tx + 20)) $((ty + 10)) click 1
    sleep 0.5
    xdotool mousemove $((tx + 20)) $((ty + 37)) click 1
    wait_until 10 bash -c "xwininfo -root -tree | grep -qF '\"Save State\"'" || fail "jalv showed no Save State dialog"
    dialog=$(xwininfo -root -tree | grep -F '"Save State"' | awk '{ print $1 }' | head -1)
    read -r dw dh dx dy <<<"$(window_geometry "$dialog")"
    sleep 0.5
    xdotool windowfocus --sync "$dialog"
    xdotool mousemove $((dx + dw / 2)) $((dy + 26)) click 1
    sleep 0.5
    xdotool type --delay 20 "$dir"
    sleep 0.3
    xdotool key Return
    if ! wait_until 10 test -s "$dir/state.ttl"; then
        xwd -root -silent | convert xwd:- "$artefacts/jalv-save-state.png" || true
        fail "jalv saved no state into $dir (screen in jalv-save-state.png)"
    fi
    sleep 0.5
}

# Pad 2 holds the sample: a click selects it (the knobs belong to the selected pad).
mapfile -t pads < <("$python" "$here/editor_picture.py" pads "$work/editor.ppm")
read -r pad2_x pad2_y <<<"${pads[1]}"
xdotool mousemove $((x + pad2_x)) $((y + pad2_y)) click 1
sleep 1
save_state "$work/before"
# The Volume knob at the editor's default size.
drag_pointer $((x + 783)) $((y + 154)) 0 100
sleep 1
screenshot "$artefacts/jalv-volume-dragged.png" "$width" "$height" "$x" "$y"
save_state "$work/after"
# The drag moves the knob by 100/250 of its travel, 26.4 dB, from where it was.
start_db=$("$python" "$here/sample_audio.py" standalone-parameter "$work/before/state.ttl" 1 volume) ||
    fail "no volume for pad 2 in the saved state: $start_db"
expected_db=$(awk -v a="$start_db" 'BEGIN { print a - 26.4 }')
"$python" "$here/sample_audio.py" lv2-state-change "$work/before/state.ttl" "$work/after/state.ttl" 1 volume \
    "$expected_db" 1 >"$work/state.log" ||
    fail "the drag on the Volume knob: $(cat "$work/state.log") (see jalv-volume-dragged.png)"
while read -r line; do ok "${line#ok: }"; done < <(grep "^ok: " "$work/state.log")
ok "a 100 px drag on pad 2's Volume knob lowered it by 26.4 dB (to $expected_db dB) in the state jalv saved"

kill -0 "$jalv_pid" 2>/dev/null || fail "jalv died: $(grep -v "JUCE Assertion" "$work/jalv.err" | tail -20)"
# Closing jalv's JACK client can hang with this plug-in (see lv2_in_jalv.sh).
stop_pid "$jalv_pid"
check_assertions "$work/jalv.err"
ok "no framework assertions"
stop_pid "$jackd_pid"
