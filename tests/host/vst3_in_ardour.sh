#!/usr/bin/env bash
# Loads the VST3 bundle in Ardour 7, headless: Ardour's VST3 scanner indexes it
# as an instrument with sixteen stereo outputs and a MIDI input; a session
# script (korvel_session.lua) plays it on the dummy backend, checks the
# parameters and saves; the saved parameter ids are checked against the
# processor's ids. The saved plug-in state is then given a sample on pad 1,
# since only pads with a sample keep their parameters in it; a second run sets
# 1: Pan and saves, a third reopens the session and finds Pan again.
# PLUGIN_DIR holds VST3/Korvel.vst3.
source "$(dirname "$0")/lib.sh"

here=$(cd "$(dirname "$0")" && pwd)
bundle="${1:?usage: vst3_in_ardour.sh PLUGIN_DIR}/VST3/Korvel.vst3"
scanner=/usr/lib/ardour7/ardour-vst3-scanner
[[ -d "$bundle/Contents" ]] || fail "no VST3 bundle at $bundle"
need_tools ardour7-lua
[[ -x "$scanner" ]] || fail "missing $scanner (package ardour)"

# Ardour writes its configuration and scan cache under HOME.
make_tmpdir work
export HOME="$work/home"
mkdir -p "$HOME/.vst3"
cp -R "$bundle" "$HOME/.vst3/"
installed="$HOME/.vst3/Korvel.vst3"
# The scanner's cache counts only when it is newer than the plug-in.
find "$installed" -exec touch -h -d '-10 minutes' {} +

LD_LIBRARY_PATH=/usr/lib/ardour7 timeout -s KILL 60 "$scanner" -v -f "$installed" >"$work/scan.log" 2>&1 ||
    fail "the VST3 scanner failed: $(tail -20 "$work/scan.log")"
grep -q "Found Plugin: Korvel" "$work/scan.log" || fail "the VST3 scanner did not find Korvel: $(tail -20 "$work/scan.log")"
cache=$(find "$HOME/.cache/ardour7/vst" -name '*.v3i' 2>/dev/null | head -1)
[[ -n "$cache" ]] || fail "the VST3 scanner wrote no cache file"
info=$(grep -o '<VST3Info [^>]*>' "$cache")
for attribute in 'name="Korvel"' 'category="Instrument[^"]*"' 'n_inputs="0"' 'n_outputs="32"' 'n_midi_inputs="1"'; do
    grep -qE "$attribute" <<<"$info" || fail "scan result lacks $attribute: $info"
done
ok "scanner indexes Korvel: instrument, no inputs, 32 output channels, one MIDI input"

expected_parameter_names automatable >"$work/names.txt"
session="$work/session"
# A step is repeated once when Ardour dies of a signal other than the timeout's
# KILL: headless Ardour crashed once in about a dozen runs while opening the
# session, before any line of its own, and did not again. The crash is reported.
run_session() {
    local mode=$1 attempt status
    for attempt in 1 2; do
        status=0
        timeout -s KILL 120 ardour7-lua "$here/korvel_session.lua" "$mode" "$session" "$work/names.txt" \
            >"$work/$mode.log" 2>&1 || status=$?
        ((status > 128 && status != 137 && attempt == 1)) || break
        say "note: Ardour died of signal $((status - 128)) in step $mode; repeating it once. Its output:"
        grep -v "JUCE Assertion" "$work/$mode.log" | tail -20
    done
    ((status == 0)) || fail "Ardour session script ($mode) failed (status $status):
$(grep -v "JUCE Assertion" "$work/$mode.log" | tail -20)"
    while read -r line; do ok "${line#ok: }"; done < <(grep "^ok: " "$work/$mode.log")
}

run_session create

# Ardour saves each parameter under its VST3 id, which the wrapper derives from
# the processor's string id (the framework's 31-based string hash, top bit
# cleared). So the saved ids tell which processor id each listed parameter has.
session_file="$session/korvel.ardour"
[[ -f "$session_file" ]] || fail "no saved session file"
sed -n '/<vst3 /,/<\/vst3>/p' "$session_file" | grep -o '<Port id="[0-9]*"' | grep -o '[0-9]*' |
    head -96 >"$work/saved-ids.txt"
expected_parameter_ids automatable | awk '
    BEGIN { for (i = 32; i < 127; ++i) code[sprintf("%c", i)] = i }
    { h = 0
      for (i = 1; i <= length($0); ++i) h = (31 * h + code[substr($0, i, 1)]) % 4294967296
      print h % 2147483648 }' >"$work/expected-ids.txt"
paste -d' ' <(expected_parameter_ids automatable) "$work/expected-ids.txt" "$work/saved-ids.txt" |
    awk '$2 != $3 { print NR ": " $1 " expected VST3 id " $2 ", saved " $3 }' >"$work/id-mismatch.txt"
[[ -s "$work/saved-ids.txt" && ! -s "$work/id-mismatch.txt" ]] ||
    fail "saved parameter ids do not match the processor's ids:
$(head "$work/id-mismatch.txt")"
ok "saved VST3 parameter ids match the processor ids in order (1: Pan is 0:reserved0, 16: Tone is 15:reserved1)"

# Ardour keeps the plug-in's state in the session file; rewrite it as the
# plug-in would have saved it with a test tone on pad 1.
/usr/bin/python3 "$here/sample_audio.py" tone "$work/tone.wav"
/usr/bin/python3 "$here/sample_audio.py" vst3-session "$session_file" "$work/tone.wav" >"$work/inject.log" ||
    fail "cannot put a sample into the saved plug-in state: $(cat "$work/inject.log")"

run_session pan
saved_document() {
    sed -n 's/.*<chunk>\([^<]*\)<\/chunk>.*/\1/p' "$session_file" | base64 -d | tr -d '\0' | grep -a "<"
}
saved_document >"$work/saved-state.xml" || fail "no plug-in state in the session saved after setting 1: Pan"
grep -q "location=\"file://$work/tone.wav\"" "$work/saved-state.xml" ||
    fail "the state Ardour saved lost pad 1's sample: $(grep -a "<sound" "$work/saved-state.xml")"
grep -q '<pan position="25L"' "$work/saved-state.xml" ||
    fail "the state Ardour saved lacks pad 1's pan 25L: $(grep -a "<pan" "$work/saved-state.xml")"
ok "the plug-in state loaded from the session kept pad 1's sample and saved its pan 25L"

run_session reopen

# The VST3 wrapper asserts when a host activates a bus while processing is
# active (line 3142); Ardour does that while configuring the strict-I/O track.
check_assertions "$work/create.log" "juce_VST3_Wrapper\.cpp:3142$"
check_assertions "$work/pan.log" "juce_VST3_Wrapper\.cpp:3142$"
check_assertions "$work/reopen.log" "juce_VST3_Wrapper\.cpp:3142$"
ok "no other framework assertions"

# Ardour's host context offers no extension interface: the per-pad track layout
# and the note naming stay out of the way and write nothing to the log.
host_lines=$(grep -h "korvel::Host::" "$work"/{create,pan,reopen}.log || true)
[[ -z "$host_lines" ]] || fail "the plug-in logged host-integration lines in Ardour: $host_lines"
ok "no host-integration log lines"
