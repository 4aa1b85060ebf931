#!/usr/bin/env bash
# The VST3 bundle's editor opens and closes in a host built on the framework's VST3
# hosting (korvel_vst3_editor_host), on a virtual display: the host checks the bundle,
# renders blocks and opens the editor; the editor's window on the screen must hold the
# editor (screenshot kept in ARTEFACT_DIR as vst3-editor.png); the host then closes and
# reopens the editor twenty times with audio rendered in between, and releases the
# plug-in without framework assertions. PLUGIN_DIR holds VST3/Korvel.vst3.
source "$(dirname "$0")/lib.sh"

here=$(cd "$(dirname "$0")" && pwd)
host=${1:?usage: vst3_editor.sh HOST_PROGRAM PLUGIN_DIR ARTEFACT_DIR}
bundle="$(cd "${2:?usage: vst3_editor.sh HOST_PROGRAM PLUGIN_DIR ARTEFACT_DIR}" && pwd)/VST3/Korvel.vst3"
artefacts=${3:?usage: vst3_editor.sh HOST_PROGRAM PLUGIN_DIR ARTEFACT_DIR}
[[ -d "$bundle/Contents" ]] || fail "no VST3 bundle at $bundle"
need_tools Xvfb xwininfo xwd xprop convert
python=/usr/bin/python3
"$python" -c "import numpy" 2>/dev/null || fail "$python has no numpy (run scripts/install-deps --test)"
mkdir -p "$artefacts"
rm -f "$artefacts/vst3-editor.png"

make_tmpdir work
export HOME="$work/home"
mkdir -p "$HOME"
start_xvfb "$work"
intern_wm_atoms

mkfifo "$work/host.input"
exec {host_input}<>"$work/host.input"
start_host() {
    timeout -s KILL 120 "$host" "$bundle" 20 --wait <"$work/host.input" >"$work/host.out" 2>"$work/host.err" &
    host_pid=$!
    track_pid "$host_pid"
    wait_until 60 host_ready || true
}
host_ready() { grep -q "^editor open$" "$work/host.out" || ! kill -0 "$host_pid" 2>/dev/null; }
start_host
# The host process died while it instantiated the plug-in, before the editor opened, in
# about one start in thirty on one machine (a stack-protector abort in the framework's
# message thread inside the plug-in) and one in fifteen on another (a segmentation fault
# right after the framework's banner); not yet explained. Such a start (killed by SIGABRT
# or SIGSEGV before the editor opened) is reported, its output kept in ARTEFACT_DIR as
# vst3-editor-crashed-start.txt, and the host is started once more; a second crash fails.
if ! grep -q "^editor open$" "$work/host.out" && ! kill -0 "$host_pid" 2>/dev/null; then
    first_status=0
    wait "$host_pid" 2>/dev/null || first_status=$?
    if ((first_status == 134 || first_status == 139)); then
        say "note: the host died of signal $((first_status - 128)) before the editor opened; starting it once more. Its output:"
        { cat "$work/host.out"; grep -v "JUCE Assertion" "$work/host.err" || true; } | tee "$artefacts/vst3-editor-crashed-start.txt" | tail -5
        start_host
    fi
fi
if ! grep -q "^editor open$" "$work/host.out"; then
    fail "the host did not open the editor:
$(cat "$work/host.out")
$(grep -v "JUCE Assertion" "$work/host.err" | tail -20)"
fi
printed=$(grep -c "^ok: " "$work/host.out" || true)
while read -r line; do ok "${line#ok: }"; done < <(grep "^ok: " "$work/host.out")

# The plug-in's view is a window of the editor's size inside the host's.
editor_window() { xwininfo -root -tree | grep -E ' 920x350\+' | awk '{ print $1 }' | tail -1; }
wait_until 10 bash -c "xwininfo -root -tree | grep -qE ' 920x350\+'" ||
    fail "no window of the editor's size on the screen: $(xwininfo -root -tree | grep -E '[0-9]+x[0-9]+\+' | head)"
read -r width height x y <<<"$(window_geometry "$(editor_window)")"
shot_holds_editor() {
    screenshot "$work/editor.ppm" "$width" "$height" "$x" "$y" &&
        "$python" "$here/editor_picture.py" check "$work/editor.ppm" >"$work/check.log"
}
wait_until 20 shot_holds_editor || {
    convert "$work/editor.ppm" "$artefacts/vst3-editor.png" || true
    fail "the window does not show the editor (picture in vst3-editor.png): $(cat "$work/check.log")"
}
convert "$work/editor.ppm" "$artefacts/vst3-editor.png"
while read -r line; do ok "${line#ok: }"; done < <(grep "^ok: " "$work/check.log")
ok "screenshot in $artefacts/vst3-editor.png"

echo close >&"$host_input"
status=0
wait "$host_pid" || status=$?
while read -r line; do ok "${line#ok: }"; done < <(grep "^ok: " "$work/host.out" | tail -n +$((printed + 1)))
((status == 0)) || fail "the host ended with status $status:
$(grep -v "^ok: " "$work/host.out")
$(grep -v "JUCE Assertion" "$work/host.err" | tail -20)"
check_assertions "$work/host.err"
ok "no framework assertions in the host or the plug-in"
