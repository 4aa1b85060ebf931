#!/usr/bin/env bash
# The standalone application's editor under a real pointer and keyboard, on a virtual
# display with a private JACK server on the dummy driver, with the factory kit:
# - a vertical drag of 100 px on pad 1's Volume knob lowers pad 1's recorded level by the
#   amount its parameter then holds (read back from the state the application stores on
#   quitting), within 0.5 dB;
# - after the kit selector's list was opened and closed with Escape, the Left key opens no
#   dialog and leaves the kit and the selector as they were;
# - choosing "General MIDI" in the presets menu shows pad 1's General MIDI note under it at
#   once (the application starts with a mapping that gives pad 1 a sharp, and pad 2 the
#   note pad 1 has in the kit's General MIDI map);
# - after a restart (the stored state is restored) a double-click on the knob returns it
#   to its default: pad 1 plays at its first level again, and the stored value is 0 dB.
# Screenshots of each step are kept in ARTEFACT_DIR (controls-*.png).
source "$(dirname "$0")/lib.sh"

here=$(cd "$(dirname "$0")" && pwd)
app=${1:?usage: standalone_editor_controls.sh STANDALONE_BINARY ARTEFACT_DIR}
artefacts=${2:?usage: standalone_editor_controls.sh STANDALONE_BINARY ARTEFACT_DIR}
standalone_session "$app" "$artefacts" compare
rm -f "$artefacts"/controls-*.png
settings="$HOME/.config/KorvelStandalone/KorvelStandalone.settings"
unzip -p "$factory_kit" kit1.xml >"$work/kit1.xml" || fail "the factory kit has no kit1.xml"
start_db=$("$python" "$here/sample_audio.py" standalone-parameter "$work/kit1.xml" 0 volume) ||
    fail "no volume for pad 1 in the factory kit: $start_db"

# Pad 1 on C#3 (a black key), pad 2 on C1: the note pad 1 has in the kit's General MIDI map.
cat >"$work/mapping.xml" <<'XML'
<preset><mapping><triggerMap><item midiNote="61" slot="0"/><item midiNote="36" slot="1"/></triggerMap></mapping></preset>
XML

start_xvfb "$work"
start_jack "$work"
dash=$'\xe2\x80\x93'
title="Korvel $dash Vodoz 808"

# Where the controls are in the editor at its default size (the window is the editor).
volume_x=783 volume_y=154 selector_x=400 selector_y=21 menu_x=897 menu_y=22
shot() { screenshot "$1" "$width" "$height" "$x" "$y"; }
keep() { convert "$1" "$artefacts/$2"; }

start_standalone "$work" "$app" "$title" --mapping "$work/mapping.xml"
[[ "$width x $height" == "920 x 350" ]] || fail "the window is ${width}x$height, not the editor's default 920x350"
ok "the application shows the factory kit with the given mapping"

# The samples load in the background: pad 1 is clicked until it plays its sample.
pad_row_shown() {
    shot "$work/start.ppm" && "$python" "$here/editor_picture.py" pads "$work/start.ppm" >"$work/pads.txt"
}
wait_until 30 pad_row_shown || fail "no pad row on the window's screenshot: $(cat "$work/pads.txt")"
read -r pad_x pad_y <"$work/pads.txt"
deadline=$((SECONDS + 30))
until record_click "$work" "$work/before.wav" $((x + pad_x)) $((y + pad_y)) &&
    "$python" "$here/sample_audio.py" match "$work/before.wav" "$work/kit/Kick Long.wav" "${others[@]}" >"$work/match.log"; do
    ((SECONDS < deadline)) || fail "pad 1 did not play its sample: $(cat "$work/match.log")"
    sleep 1
done
ok "a click on pad 1 plays its sample"

# Volume: 100 px down in 5 px steps.
DRAG_SHOT="$work/dragging.png" drag_pointer $((x + volume_x)) $((y + volume_y)) 0 100
keep "$work/dragging.png" controls-volume-dragging.png
sleep 0.5
shot "$work/dragged.ppm"
keep "$work/dragged.ppm" controls-volume-dragged.png
record_click "$work" "$work/dragged.wav" $((x + pad_x)) $((y + pad_y))

# The kit selector: its list opened by a click and closed with Escape, then Left.
sleep 1
shot "$work/selector-before.ppm"
keep "$work/selector-before.ppm" controls-kit-before.png
xdotool mousemove $((x + selector_x)) $((y + selector_y)) click 1
sleep 1
xwd -root -silent | convert xwd:- "$work/selector-open.png"
keep "$work/selector-open.png" controls-kit-list-open.png
xdotool key Escape
sleep 0.5
xdotool mousemove $((x + selector_x)) $((y + 150)) key Left
sleep 1.5
xwininfo -root -tree | grep -F '"Unsaved changes"' >/dev/null && {
    xwd -root -silent | convert xwd:- "$artefacts/controls-kit-after-left.png"
    fail "the Left key after using the kit selector opened the unsaved-changes dialog"
}
window_title_starts "$title" || fail "the Left key changed the kit: $(xwininfo -root -tree | grep -i korvel)"
shot "$work/selector-after.ppm"
keep "$work/selector-after.ppm" controls-kit-after-left.png
for shot_file in selector-before selector-after; do
    convert "$work/$shot_file.ppm" -crop 830x16+14+14 +repage "$work/$shot_file-box.ppm"
done
differing=$(compare -metric AE -fuzz 3% "$work/selector-before-box.ppm" "$work/selector-after-box.ppm" null: 2>&1 || true)
[[ "$differing" =~ ^[0-9]+$ ]] && ((differing < 20)) ||
    fail "the kit selector text changed after Escape and Left ($differing pixels differ; see controls-kit-after-left.png)"
ok "after the kit selector was used, Left opened no dialog and left the kit and the selector as they were"

# The presets menu: opened with the pointer, General MIDI chosen in it with the keys
# (up from the bottom past "Check for Updates Now", "Send Feedback", "About", "Show
# Audio/MIDI Settings..." and "MIDI Channel" to "MIDI Map Presets", into it, down to its
# third item).
shot "$work/labels-before.ppm"
xdotool mousemove $((x + menu_x)) $((y + menu_y)) click 1
sleep 1
xdotool key Up Up Up Up Up Up Right
sleep 0.5
xdotool key Down Down
sleep 0.3
xwd -root -silent | convert xwd:- "$work/presets-menu.png"
keep "$work/presets-menu.png" controls-presets-menu.png
xdotool key Return
sleep 0.5
shot "$work/labels-after.ppm"
keep "$work/labels-after.ppm" controls-general-midi-labels.png
"$python" "$here/editor_picture.py" labels "$work/labels-before.ppm" "$work/labels-after.ppm" >"$work/labels.log" ||
    fail "after choosing General MIDI: $(cat "$work/labels.log") (see controls-general-midi-labels.png)"
while read -r line; do ok "${line#ok: }"; done < <(grep "^ok: " "$work/labels.log")

quit_standalone "$work"
dragged_db=$("$python" "$here/sample_audio.py" standalone-parameter "$settings" 0 volume) ||
    fail "no stored volume: $dragged_db"
ok "the drag set pad 1's volume from $start_db dB to $dragged_db dB"
change_db=$(awk -v a="$start_db" -v b="$dragged_db" 'BEGIN { print b - a }')
awk -v v="$change_db" 'BEGIN { exit !(v < -10 && v > -40) }' || fail "a 100 px drag moved the volume by $change_db dB"
"$python" "$here/sample_audio.py" gain "$work/before.wav" "$work/dragged.wav" "$change_db" 0.5 >"$work/gain.log" ||
    fail "after the drag: $(cat "$work/gain.log")"
ok "$(sed 's/^ok: //' "$work/gain.log") after the drag"

# A restart restores the dragged value; a double-click returns it to the default.
start_standalone "$work" "$app" "$title"
deadline=$((SECONDS + 30))
until record_click "$work" "$work/restored.wav" $((x + pad_x)) $((y + pad_y)) &&
    "$python" "$here/sample_audio.py" match "$work/restored.wav" "$work/kit/Kick Long.wav" "${others[@]}" >"$work/match.log"; do
    ((SECONDS < deadline)) || fail "pad 1 did not play after the restart: $(cat "$work/match.log")"
    sleep 1
done
"$python" "$here/sample_audio.py" gain "$work/before.wav" "$work/restored.wav" "$change_db" 0.5 >"$work/gain.log" ||
    fail "after the restart: $(cat "$work/gain.log")"
ok "$(sed 's/^ok: //' "$work/gain.log") after the restart (the stored value is restored)"
xdotool mousemove $((x + volume_x)) $((y + volume_y)) click --repeat 2 --delay 80 1
sleep 0.5
shot "$work/reset.ppm"
keep "$work/reset.ppm" controls-volume-double-clicked.png
record_click "$work" "$work/reset.wav" $((x + pad_x)) $((y + pad_y))
# The parameter's default is 0 dB, whatever the kit had set.
"$python" "$here/sample_audio.py" gain "$work/before.wav" "$work/reset.wav" "$(awk -v a="$start_db" 'BEGIN { print -a }')" 0.5 \
    >"$work/gain.log" ||
    fail "after the double-click: $(cat "$work/gain.log")"
ok "$(sed 's/^ok: //' "$work/gain.log") after the double-click"
quit_standalone "$work"
reset_db=$("$python" "$here/sample_audio.py" standalone-parameter "$settings" 0 volume)
awk -v v="$reset_db" 'BEGIN { exit !(v == 0) }' || fail "after the double-click the stored volume is $reset_db dB"
ok "the double-click returned pad 1's volume to its default (0 dB)"
ok "the application quit cleanly twice, without framework assertions"
stop_pid "$jackd_pid"
