#!/usr/bin/env bash
# The LV2 plug-in's UI is open on a bare lilv host's main thread (on a virtual display)
# while a worker thread makes, runs and frees further instances and the main thread waits
# for it, pumping nothing. No make or free may wait for the message thread's answer (the
# plug-in logs "did not answer" when it gives up on one) or go on without the lock, and
# the UI must still be working at the end. HOST is the korvel_lv2_instance_cycle program,
# PLUGIN_DIR holds LV2/Korvel.lv2.
source "$(dirname "$0")/lib.sh"

uri="https://korvel.audio/plugins/korvel"
host="${1:?usage: lv2_instance_cycle_with_ui.sh HOST PLUGIN_DIR}"
lv2_dir="$(cd "${2:?usage: lv2_instance_cycle_with_ui.sh HOST PLUGIN_DIR}" && pwd)/LV2"
[[ -f "$lv2_dir/Korvel.lv2/manifest.ttl" ]] || fail "no LV2 bundle at $lv2_dir/Korvel.lv2"
need_tools Xvfb xprop

make_tmpdir work
export HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share"
mkdir -p "$HOME"
start_xvfb "$work"
intern_wm_atoms

# Twelve rounds; a make or free that waited out the lock would take five seconds each.
status=0
LV2_PATH="$lv2_dir" timeout -s KILL 200 "$host" "$uri" 12 400 --ui-on-main >"$work/host.out" 2>"$work/host.err" ||
    status=$?
((status == 0)) || fail "the host ended with status $status:
$(tail -5 "$work/host.out")
$(grep -v "JUCE Assertion" "$work/host.err" | tail -20)"
! grep -q "did not answer\|without its lock" "$work/host.err" ||
    fail "a make or free waited for the message thread: $(grep "did not answer\|without its lock" "$work/host.err" | head -3)"
grep -q "^ok: the UI is open on the main thread" "$work/host.out" || fail "the UI did not open: $(cat "$work/host.out")"
[[ $(grep -c "^ok: instance [0-9]* made" "$work/host.out") == 12 ]] || fail "not every instance was made and freed"
while read -r line; do ok "${line#ok: }"; done < <(grep "^ok: " "$work/host.out")
