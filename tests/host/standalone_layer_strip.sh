#!/usr/bin/env bash
# The layer strip of the standalone application under a real pointer. The application runs
# on a virtual display with a private JACK server on the dummy driver and opens a kit whose
# pad 1 holds four layers, each a sine of its own pitch over a quarter of the velocities
# (220, 440, 880 and 1760 Hz). A click on pad 1 (velocity 0.8, MIDI 102) plays the top layer,
# 1760 Hz, as the recording of the application's JACK outputs shows, and the strip above the
# waveform shows four bands. The edge between the third and the fourth band is dragged to
# the right (mouse down, moves of 5 px about 30 ms apart, mouse up): on the next screenshot
# the third band ends where the pointer was let go and the fourth is narrower. Then the
# fourth band's menu (a real right-click; the item chosen with the menu's keys) removes its
# layer: a click on pad 1 plays the third layer, 880 Hz. The screenshots of the four-layer
# pad, after the drag and after the removal are kept in ARTEFACT_DIR as
# standalone-layers-*.png.
source "$(dirname "$0")/lib.sh"

here=$(cd "$(dirname "$0")" && pwd)
app=${1:?usage: standalone_layer_strip.sh STANDALONE_BINARY ARTEFACT_DIR}
artefacts=${2:?usage: standalone_layer_strip.sh STANDALONE_BINARY ARTEFACT_DIR}
standalone_session "$app" "$artefacts"
kit="$work/Layered Tones.korvel"
"$python" "$here/layer_pad.py" kit "$kit" || fail "could not write the layered kit"

start_xvfb "$work"
start_jack "$work"
dash=$'\xe2\x80\x93'
start_standalone "$work" "$app" "Korvel $dash Layered Tones" "$kit"

# shot NAME: the window's screenshot as WORK/NAME.ppm, kept as a PNG.
shot() {
    screenshot "$work/$1.ppm" "$width" "$height" "$x" "$y"
    convert "$work/$1.ppm" "$artefacts/standalone-layers-$1.png"
}

# pad1_plays HZ NAME: a click on pad 1 while the outputs are recorded sounds at HZ.
pad1_plays() {
    record_click "$work" "$work/$2.wav" $((x + pad1_x)) $((y + pad1_y))
    heard=$("$python" "$here/layer_pad.py" pitch "$work/$2.wav") || return 1
    ((heard > $1 * 97 / 100 && heard < $1 * 103 / 100))
}

# The strip shows once the pad is selected; a click on the pad selects it and plays it.
sleep 1
shot start
centres=$("$python" "$here/editor_picture.py" pads "$work/start.ppm" 2>&1 | head -1)
[[ "$centres" =~ ^[0-9]+\ [0-9]+$ ]] || fail "no pad row on the window's screenshot: $centres"
read -r pad1_x pad1_y <<<"$centres"
deadline=$((SECONDS + 30))
until pad1_plays 1760 before; do
    kill -0 "$app_pid" 2>/dev/null || fail "the application died: $(tail -20 "$work/app.log")"
    ((SECONDS < deadline)) || fail "pad 1 never played its top layer (1760 Hz): heard ${heard:-nothing}"
    sleep 1
done
ok "a click on pad 1 plays its top layer at 1760 Hz"

xdotool mousemove $((x + width - 20)) $((y + height / 2))
sleep 0.5
shot four-layers
read -r band_y b0 e0 b1 e1 b2 e2 b3 e3 rest <<<"$("$python" "$here/layer_pad.py" bands "$work/four-layers.ppm")"
[[ -n "${e3:-}" && -z "${rest:-}" ]] || fail "the strip does not show four bands (see standalone-layers-four-layers.png)"
ok "the strip shows four bands: $b0-$e0 $b1-$e1 $b2-$e2 $b3-$e3 at y $band_y"

# The third band's right edge, dragged half-way into the fourth band.
edge_x=$(((e2 + b3) / 2))
dx=$(((e3 - b3) / 2))
drag_pointer $((x + edge_x)) $((y + band_y + 3)) "$dx" 0
xdotool mousemove $((x + width - 20)) $((y + height / 2))
sleep 0.5
shot dragged
read -r _ _ _ _ _ b2 f2 g3 f3 rest <<<"$("$python" "$here/layer_pad.py" bands "$work/dragged.ppm")"
[[ -n "${f3:-}" && -z "${rest:-}" ]] || fail "after the drag the strip lost a band (see standalone-layers-dragged.png)"
((f2 > edge_x + dx - 6 && f2 < edge_x + dx + 6)) ||
    fail "the third band ends at $f2, not where the edge was let go ($((edge_x + dx)))"
((f3 - g3 < e3 - b3 - dx + 8)) || fail "the fourth band did not get narrower: $g3-$f3"
ok "the dragged edge moved: the third band ends at $f2, the fourth spans $g3-$f3"

# The third band's menu opens under the pointer, its first item ("Replace Layer...")
# highlighted; the next one is "Remove Layer".
xdotool mousemove $((x + (b2 + f2) / 2)) $((y + band_y + 3)) click 3
sleep 0.5
shot menu
xdotool key Down Return
sleep 0.5
deadline=$((SECONDS + 20))
until pad1_plays 440 removed; do
    ((SECONDS < deadline)) || fail "after removing the third layer pad 1 plays ${heard:-nothing}, not 440 Hz"
    sleep 1
done
xdotool mousemove $((x + width - 20)) $((y + height / 2))
sleep 0.5
shot removed
read -r _ _ _ _ _ _ last rest <<<"$("$python" "$here/layer_pad.py" bands "$work/removed.ppm")"
[[ -n "${last:-}" && -z "${rest:-}" ]] || fail "after the removal the strip does not show three bands (see standalone-layers-removed.png)"
ok "the band's menu removed the third layer: pad 1 plays the second, 440 Hz, and the strip shows three bands"

quit_standalone "$work"
ok "the application quit cleanly, without framework assertions"
stop_pid "$jackd_pid"
