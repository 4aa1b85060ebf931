#!/usr/bin/env bash
# jalv.gtk3 on a virtual display shows the LV2 bundle's own editor: jalv embeds the
# plug-in's X11 UI in its window, and a screenshot of that window must hold the editor
# (its background colour over much of it and the row of sixteen pads), not a blank or
# generic-controls window. The screenshots are kept in ARTEFACT_DIR as
# jalv-window.png (jalv's whole window) and jalv-editor.png (the embedded editor).
# PLUGIN_DIR holds LV2/Korvel.lv2.
source "$(dirname "$0")/lib.sh"

here=$(cd "$(dirname "$0")" && pwd)
uri="https://korvel.audio/plugins/korvel"
lv2_dir="$(cd "${1:?usage: lv2_ui_in_jalv.sh PLUGIN_DIR ARTEFACT_DIR}" && pwd)/LV2"
artefacts="${2:?usage: lv2_ui_in_jalv.sh PLUGIN_DIR ARTEFACT_DIR}"
[[ -f "$lv2_dir/Korvel.lv2/manifest.ttl" ]] || fail "no LV2 bundle at $lv2_dir/Korvel.lv2"
need_tools Xvfb xwininfo xwd convert jackd jack_wait jack_lsp jalv.gtk3
python=/usr/bin/python3
"$python" -c "import numpy" 2>/dev/null || fail "$python has no numpy (run scripts/install-deps --test)"
mkdir -p "$artefacts"
rm -f "$artefacts/jalv-window.png" "$artefacts/jalv-editor.png"

make_tmpdir work
export HOME="$work/home"
mkdir -p "$HOME"
start_xvfb "$work"
start_jack "$work"

client=korvel-ui
LV2_PATH="$lv2_dir:/usr/lib/lv2" timeout -s KILL 60 jalv.gtk3 --jack-name "$client" -x "$uri" \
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

kill -0 "$jalv_pid" 2>/dev/null || fail "jalv died: $(grep -v "JUCE Assertion" "$work/jalv.err" | tail -20)"
# Closing jalv's JACK client can hang with this plug-in (see lv2_in_jalv.sh).
stop_pid "$jalv_pid"
check_assertions "$work/jalv.err"
ok "no framework assertions"
stop_pid "$jackd_pid"
