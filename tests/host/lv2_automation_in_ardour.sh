#!/usr/bin/env bash
# Automates one parameter of the LV2 bundle in Ardour 7, headless: a session
# script (ardour/korvel_lv2_automation.lua) puts Korvel on a MIDI track with its
# factory kit, saves, writes an automation line for "3: Volume", plays it and
# saves again. The two plug-in states Ardour saved must differ in pad 3's volume
# only: each parameter reaches its own pad, none shares another's LV2 URI.
# PLUGIN_DIR holds LV2/Korvel.lv2 and share/korvel.
source "$(dirname "$0")/lib.sh"

here=$(cd "$(dirname "$0")" && pwd)
plugin_dir=$(cd "${1:?usage: lv2_automation_in_ardour.sh PLUGIN_DIR}" && pwd)
[[ -f "$plugin_dir/LV2/Korvel.lv2/manifest.ttl" ]] || fail "no LV2 bundle in $plugin_dir/LV2"
[[ -d "$plugin_dir/share/korvel" ]] || fail "no factory content in $plugin_dir/share/korvel"
need_tools ardour7-lua

make_tmpdir work
export HOME="$work/home" LV2_PATH="$plugin_dir/LV2" KORVEL_INSTALL_DIR="$plugin_dir/share/korvel"
mkdir -p "$HOME"
session="$work/session"
label="3: Volume" fraction=0.25

# Ardour keeps each save's plug-in state in a new folder; the baseline is copied
# out as soon as it is written, so a later save cannot replace it.
status=0
timeout -s KILL 120 ardour7-lua "$here/ardour/korvel_lv2_automation.lua" "$session" "$label" "$fraction" \
    >"$work/ardour.log" 2>&1 || status=$?
((status == 0)) || fail "the Ardour session script failed (status $status):
$(grep -v "JUCE Assertion" "$work/ardour.log" | tail -20)"
while read -r line; do ok "${line#ok: }"; done < <(grep "^ok: " "$work/ardour.log")
value=$(sed -n 's/^value: //p' "$work/ardour.log")

mapfile -t states < <(ls -d "$session"/plugins/*/state* 2>/dev/null | sort -V)
((${#states[@]} == 2)) || fail "expected two saved plug-in states, found ${#states[@]}: ${states[*]:-none}"
/usr/bin/python3 "$here/sample_audio.py" lv2-state-change "${states[0]}/state.ttl" "${states[1]}/state.ttl" \
    2 volume "$value" >"$work/diff.log" || fail "$(cat "$work/diff.log")"
ok "$(sed -n 's/^ok: //p' "$work/diff.log")"

check_assertions "$work/ardour.log"
ok "no framework assertions"
