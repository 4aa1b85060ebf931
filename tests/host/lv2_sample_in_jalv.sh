#!/usr/bin/env bash
# A pad's sample reaches the outputs of the LV2 plug-in in jalv. jalv restores
# a state (written here: a 1 kHz test tone on pad 2, note 37) before it starts
# the plug-in; a MIDI sequencer plays note 37 twice a second and Outputs #1 to
# #3 are recorded. With multi-out off the tone must come out of Output #1 only,
# with multi-out on out of Output #2 (pad 2's own bus) only, at the level the
# voice gives it. Each case runs on a fresh JACK server. PLUGIN_DIR holds
# LV2/Korvel.lv2.
source "$(dirname "$0")/lib.sh"

here=$(cd "$(dirname "$0")" && pwd)
uri="https://korvel.audio/plugins/korvel"
lv2_dir="${1:?usage: lv2_sample_in_jalv.sh PLUGIN_DIR}/LV2"
[[ -f "$lv2_dir/Korvel.lv2/manifest.ttl" ]] || fail "no LV2 bundle at $lv2_dir/Korvel.lv2"
need_tools jackd jack_wait jack_lsp jack_connect jack_midiseq jack_rec jalv
python=/usr/bin/python3
"$python" -c "import numpy" 2>/dev/null || fail "$python has no numpy (run scripts/install-deps --test)"

make_tmpdir work
"$python" "$here/sample_audio.py" tone "$work/tone.wav"

# jack_midiseq plays its notes at velocity 64; the voice squares the velocity
# and the centre pan law gives 0.953 per channel, at the pad's default 0 dB.
gain=$(awk 'BEGIN { printf "%.6f", (64 / 127) ^ 2 * (1.1 - 1.1 * 0.5 ^ 2.9) }')

# play_case NAME MULTI_OUT BUS SILENT_BUSES
play_case() {
    local name=$1 multi_out=$2 bus=$3 silent=$4
    local client="korvel-$name" state="$work/$name.state"
    mkdir "$state"
    "$python" "$here/sample_audio.py" lv2-state "$state" "$uri" "$work/tone.wav" "$multi_out"

    start_jack "$work"
    start_jalv "$work" "$client" "$lv2_dir" "$uri" -l "$state"
    # A refused state is logged by the loader and leaves every pad empty.
    ! grep -q "restoreState" "$work/$client.err" ||
        fail "the plug-in refused the restored state: $(grep "korvel::" "$work/$client.err")"

    # Note 37 for 2000 frames at the start of every half second.
    timeout -s KILL 30 jack_midiseq "seq-$name" $((jack_rate / 2)) 0 37 2000 >"$work/seq-$name.log" 2>&1 &
    local seq_pid=$!
    track_pid "$seq_pid"
    wait_until 10 bash -c "jack_lsp seq-$name:out 2>/dev/null | grep -q ." || fail "MIDI sequencer did not start"
    timeout -s KILL 10 jack_connect "seq-$name:out" "$client:in" || fail "cannot connect the sequencer to the plug-in"

    # A second and a half holds at least two whole bursts of the quarter-second
    # sample once the restored state is in effect. On a busy machine the plug-in
    # may still be replacing its start-up kit when the first recording runs, so
    # record again until a recording passes or 20 seconds have gone by.
    local ports=() i attempt=0 deadline=$((SECONDS + 20))
    for ((i = 1; i <= 6; ++i)); do ports+=("$client:audio_out_$i"); done
    while true; do
        attempt=$((attempt + 1))
        timeout -s KILL 20 jack_rec -f "$work/$name.wav" -d 1.5 -b 16 "${ports[@]}" >"$work/rec-$name.log" 2>&1 ||
            fail "recording the plug-in's outputs failed: $(cat "$work/rec-$name.log")"
        kill -0 "$jalv_pid" 2>/dev/null || fail "jalv died while playing: $(grep -v "JUCE Assertion" "$work/$client.err" | tail -20)"
        "$python" "$here/sample_audio.py" check "$work/$name.wav" --bus "$bus" --silent "$silent" --level "$gain" \
            >"$work/check-$name.log" && break
        ((SECONDS < deadline)) ||
            fail "multi-out $multi_out, $attempt recordings: $(grep -v '^ok: ' "$work/check-$name.log")
plug-in log: $(grep "korvel::" "$work/$client.err" | tail -5)"
        rm -f "$work/$name.wav"
    done
    ((attempt == 1)) || ok "multi-out $multi_out: passed on recording $attempt (the state took effect late)"
    while read -r line; do ok "multi-out $multi_out: ${line#ok: }"; done < <(grep "^ok: " "$work/check-$name.log")

    # Closing jalv's JACK client can hang with this plug-in (see lv2_in_jalv.sh).
    stop_pid "$seq_pid"
    stop_pid "$jalv_pid"
    stop_pid "$jackd_pid"
    check_assertions "$work/$client.err"
}

play_case single 0 1 2,3
play_case multi 1 2 1,3
ok "no framework assertions"
