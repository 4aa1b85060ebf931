#!/usr/bin/env bash
# MIDI learn in a real host, with real pointer clicks and real MIDI: jalv.gtk3 on a virtual
# display hosts the LV2 plug-in with its own editor, on a private dummy JACK server. jalv
# restores a state with a 1 kHz test tone on pad 2, played by note 37; a JACK MIDI
# sequencer plays note 60, which no pad has, twice a second into jalv's MIDI input.
#  1. The outputs stay silent.
#  2. A click on the editor's menu button and one on "Edit MIDI Map (MIDI Learn)" start
#     learning (the pads turn turquoise); a click on pad 2 picks it; note 60 keeps coming.
#  3. The same menu item stops learning (the tint goes).
#  4. Now note 60 plays pad 2: the tone comes out of Output #1 at the voice's level.
# Screenshots are kept in ARTEFACT_DIR: jalv-learn-menu.png (the open menu),
# jalv-learn-overlay.png (the editor while learning, pad 2 current) and
# jalv-learn-stopped.png. PLUGIN_DIR holds LV2/Korvel.lv2.
source "$(dirname "$0")/lib.sh"

here=$(cd "$(dirname "$0")" && pwd)
uri="https://korvel.audio/plugins/korvel"
lv2_dir="$(cd "${1:?usage: lv2_midi_learn_in_jalv.sh PLUGIN_DIR ARTEFACT_DIR}" && pwd)/LV2"
artefacts="${2:?usage: lv2_midi_learn_in_jalv.sh PLUGIN_DIR ARTEFACT_DIR}"
[[ -f "$lv2_dir/Korvel.lv2/manifest.ttl" ]] || fail "no LV2 bundle at $lv2_dir/Korvel.lv2"
need_tools Xvfb xprop xwininfo xwd convert xdotool jackd jack_wait jack_lsp jack_connect jack_midiseq jack_rec \
    jalv.gtk3
python=/usr/bin/python3
"$python" -c "import numpy" 2>/dev/null || fail "$python has no numpy (run scripts/install-deps --test)"
mkdir -p "$artefacts"
rm -f "$artefacts"/jalv-learn-*.png

make_tmpdir work
export HOME="$work/home"
mkdir -p "$HOME" "$work/state"
"$python" "$here/sample_audio.py" tone "$work/tone.wav"
"$python" "$here/sample_audio.py" lv2-state "$work/state" "$uri" "$work/tone.wav" 0
# As in lv2_sample_in_jalv.sh: velocity 64 squared, centre pan law, 0 dB.
gain=$(awk 'BEGIN { printf "%.6f", (64 / 127) ^ 2 * (1.1 - 1.1 * 0.5 ^ 2.9) }')
learned_note=60

start_xvfb "$work"
# The menu is a window of its own, which needs the window-manager atoms.
intern_wm_atoms
start_jack "$work"

client=korvel-learn
LV2_PATH="$lv2_dir:/usr/lib/lv2" timeout -s KILL 120 jalv.gtk3 --jack-name "$client" -l "$work/state" -x "$uri" \
    </dev/null >"$work/jalv.out" 2>"$work/jalv.err" &
jalv_pid=$!
track_pid "$jalv_pid"

editor_window() { xwininfo -root -tree | grep -E ' 920x350\+' | awk '{ print $1 }' | head -1; }
editor_shown() { [[ -n "$(editor_window)" ]]; }
wait_until 30 editor_shown || fail "jalv showed no window of the editor's size:
$(grep -v "JUCE Assertion" "$work/jalv.err" | tail -20)"
editor_id=$(editor_window)
read -r width height x y <<<"$(window_geometry "$editor_id")"
# The pointer away from the editor, so that no pad shows its hover colour.
xdotool mousemove 0 0
shot() { screenshot "$1" "$width" "$height" "$x" "$y"; }
shot_holds_editor() { shot "$work/before.ppm" && "$python" "$here/editor_picture.py" check "$work/before.ppm" >/dev/null; }
wait_until 20 shot_holds_editor || fail "the editor does not show in jalv's window"
mapfile -t pads < <("$python" "$here/editor_picture.py" pads "$work/before.ppm")
((${#pads[@]} == 16)) || fail "found ${#pads[@]} pads on the editor: ${pads[*]}"
read -r pad_x pad_y <<<"${pads[1]}"
# The tint is checked on pad 5, which nothing plays (pad 2 flashes once it plays).
read -r tint_x tint_y <<<"${pads[4]}"
ok "jalv shows the editor (${width}x$height at $x,$y); pad 2 at ($pad_x, $pad_y)"

# The sequencer: note 60 for 2000 frames at the start of every half second.
timeout -s KILL 100 jack_midiseq seq $((jack_rate / 2)) 0 "$learned_note" 2000 >"$work/seq.log" 2>&1 &
track_pid $!
wait_until 10 bash -c "jack_lsp seq:out 2>/dev/null | grep -q ." || fail "MIDI sequencer did not start"
wait_until 10 bash -c "jack_lsp $client:in 2>/dev/null | grep -q ." || fail "jalv has no MIDI input port"
timeout -s KILL 10 jack_connect seq:out "$client:in" || fail "cannot connect the sequencer to jalv"

outputs=()
for ((i = 1; i <= 6; ++i)); do outputs+=("$client:audio_out_$i"); done
record() { timeout -s KILL 20 jack_rec -f "$1" -d "$2" -b 16 "${outputs[@]}" >"$work/rec.log" 2>&1 ||
    fail "recording jalv's outputs failed: $(cat "$work/rec.log")"; }

record "$work/unlearned.wav" 1.5
"$python" "$here/sample_audio.py" silent "$work/unlearned.wav" >"$work/silent.log" ||
    fail "note $learned_note played something before it was learned: $(cat "$work/silent.log")"
ok "note $learned_note plays nothing before it is learned"

# The menu button is the 25 x 24 px cell at the top right of the editor's content.
menu_button_x=$((x + 897))
menu_button_y=$((y + 22))
# choose_learn_item SCREENSHOT: opens the main menu and clicks "Edit MIDI Map (MIDI Learn)".
# The menu window's rows, from the look and feel's metrics (a 12 pt menu font gives items
# 16 px high; separators 10 px; a 2 px border): five kit items, a separator, "Undo" and
# "Redo", a separator, "Sample Browsing Buttons", a separator, "Audio Output", then the
# learn item.
learn_item_offset=$((2 + 5 * 16 + 10 + 2 * 16 + 10 + 16 + 10 + 16 + 8))
choose_learn_item() {
    local before after menu
    before=$(xwininfo -root -children | awk '/^ +0x/ { print $1 }' | sort)
    xdotool mousemove "$menu_button_x" "$menu_button_y" click 1
    menu_opened() {
        after=$(xwininfo -root -children | awk '/^ +0x/ { print $1 }' | sort)
        menu=$(comm -13 <(echo "$before") <(echo "$after") | while read -r id; do
            xwininfo -id "$id" | grep "Map State: IsViewable" >/dev/null && echo "$id"
        done | head -1)
        [[ -n "$menu" ]]
    }
    # Under load a press can reach the editor before it has seen the pointer arrive, and the
    # button then ignores it: one more press after a pause, from a fresh pointer position.
    if ! wait_until 5 menu_opened; then
        echo "[lv2_midi_learn_in_jalv] the menu did not open within 5 s; pressing the button again" >&2
        xdotool mousemove $((menu_button_x - 40)) $((menu_button_y + 40))
        sleep 0.3
        xdotool mousemove "$menu_button_x" "$menu_button_y"
        sleep 0.3
        xdotool click 1
        wait_until 10 menu_opened || fail "the menu did not open"
    fi
    local mw mh mx my
    read -r mw mh mx my <<<"$(window_geometry "$menu")"
    # Let the menu settle: it ignores a release that comes too soon after it opened.
    sleep 0.7
    [[ -z "$1" ]] || screenshot "$1" "$mw" "$mh" "$mx" "$my"
    xdotool mousemove $((mx + mw / 2)) $((my + learn_item_offset))
    sleep 0.3
    xdotool click 1
    wait_until 5 bash -c "! xwininfo -id $menu 2>/dev/null | grep -q IsViewable" || fail "the menu stayed open"
}

choose_learn_item "$artefacts/jalv-learn-menu.png"
sleep 0.5
xdotool mousemove $((x + pad_x)) $((y + pad_y)) click 1
# Let the sequencer's note arrive a few times while pad 2 is the current control.
sleep 2
xdotool mousemove 0 0
sleep 0.3
shot "$work/learning.ppm"
convert "$work/learning.ppm" "$artefacts/jalv-learn-overlay.png"
tint=$("$python" "$here/editor_picture.py" tint "$work/before.ppm" "$work/learning.ppm" "$tint_x" "$tint_y")
awk -v t="$tint" 'BEGIN { exit !(t > 20) }' ||
    fail "the pads are not tinted while learning (green +$tint; see jalv-learn-overlay.png)"
ok "the menu item started learning: the pads are tinted (green +$tint)"

choose_learn_item ""
# The menu fades out in a window of its own.
sleep 1.5
shot "$work/stopped.ppm"
convert "$work/stopped.ppm" "$artefacts/jalv-learn-stopped.png"
tint=$("$python" "$here/editor_picture.py" tint "$work/before.ppm" "$work/stopped.ppm" "$tint_x" "$tint_y")
awk -v t="$tint" 'BEGIN { exit !(t < 5 && t > -5) }' || fail "the tint stayed after learning stopped (green +$tint)"
ok "the menu item stopped learning: the tint is gone"

record "$work/learned.wav" 1.5
kill -0 "$jalv_pid" 2>/dev/null || fail "jalv died: $(grep -v "JUCE Assertion" "$work/jalv.err" | tail -20)"
"$python" "$here/sample_audio.py" check "$work/learned.wav" --bus 1 --silent 2,3 --level "$gain" >"$work/check.log" ||
    fail "note $learned_note does not play pad 2 after learning: $(grep -v '^ok: ' "$work/check.log")"
while read -r line; do ok "learned note $learned_note: ${line#ok: }"; done < <(grep "^ok: " "$work/check.log")

# Closing jalv's JACK client can hang with this plug-in (see lv2_in_jalv.sh).
stop_pid "$jalv_pid"
check_assertions "$work/jalv.err"
ok "no framework assertions"
stop_pid "$jackd_pid"
