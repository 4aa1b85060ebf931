#!/usr/bin/env bash
# A user install found by a host with nothing set up: scripts/install-user puts the
# Release build into a temporary home (HOME and the XDG data folder pointing there),
# then jalv, started with an empty environment apart from HOME, PATH and the JACK
# server's name, loads the plug-in from ~/.lv2. No KORVEL_INSTALL_DIR is set, so the
# plug-in must find the factory kit in ~/.local/share/korvel by itself: note 36 played
# by a MIDI sequencer must sound as pad 1's sample ("Kick Long"), matching it better
# than any other sample of the kit. Then scripts/uninstall-user must leave the home as
# it was. BUILD_DIR is a configured Release build with the plug-ins, the standalone
# and korvel-cli built.
source "$(dirname "$0")/lib.sh"

here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
build_dir=${1:?usage: user_install_in_jalv.sh BUILD_DIR}
uri="https://korvel.audio/plugins/korvel"
need_tools unzip jackd jack_wait jack_lsp jack_connect jack_midiseq jack_rec jalv
python=/usr/bin/python3
"$python" -c "import numpy, scipy" 2>/dev/null || fail "$python has no numpy or scipy (run scripts/install-deps --test)"

make_tmpdir work
home=$work/home
mkdir -p "$home/.config"
find "$home" | sort >"$work/before.txt"

env -i HOME="$home" XDG_DATA_HOME="$home/.local/share" PATH="$PATH" \
    "$source_dir/scripts/install-user" --build-dir "$build_dir" --no-build >"$work/install.log" 2>&1 ||
    fail "install-user failed: $(cat "$work/install.log")"
for path in .lv2/Korvel.lv2/manifest.ttl .vst3/Korvel.vst3 .local/bin/korvel .local/bin/korvel-cli \
            ".local/share/korvel/Factory Kits/Vodoz 808.korvel" .local/share/applications/korvel.desktop \
            .local/share/icons/hicolor/scalable/apps/korvel.svg; do
    [[ -e "$home/$path" ]] || fail "install-user did not install ~/$path"
done
[[ -x "$home/.local/bin/korvel" && -x "$home/.local/bin/korvel-cli" ]] || fail "the programs are not executable"
ok "installed into the temporary home"

mkdir "$work/kit"
unzip -q -j -d "$work/kit" "$home/.local/share/korvel/Factory Kits/Vodoz 808.korvel" '*.wav' ||
    fail "the installed factory kit holds no samples"
[[ -f "$work/kit/Kick Long.wav" ]] || fail "the factory kit has no 'Kick Long.wav': $(ls "$work/kit")"
others=()
for sample in "$work/kit"/*.wav; do
    [[ "$sample" == "$work/kit/Kick Long.wav" ]] || others+=("$sample")
done

start_jack "$work"
client=korvel-user
mkfifo "$work/console"
exec {console}<>"$work/console"
timeout -s KILL 120 env -i HOME="$home" PATH=/usr/bin:/bin JACK_DEFAULT_SERVER="$JACK_DEFAULT_SERVER" \
    jalv -x -n "$client" "$uri" <"$work/console" >"$work/jalv.out" 2>"$work/jalv.err" &
jalv_pid=$!
track_pid "$jalv_pid"
wait_until 20 jalv_ports_up "$client" || fail "jalv did not load the plug-in from ~/.lv2:
$(tail -20 "$work/jalv.err")"
ok "jalv loaded the plug-in from the user's ~/.lv2 with a clean environment"

# Each attempt starts a sequencer whose single note 36 comes a second after it starts
# (its loop is far longer than the recording), so the recording begins in silence. The
# kit loads in the background; attempts go on until one matches or the time is up.
attempt=0
deadline=$((SECONDS + 40))
while true; do
    attempt=$((attempt + 1))
    seq=seq-$attempt
    timeout -s KILL 30 jack_midiseq "$seq" $((jack_rate * 20)) "$jack_rate" 36 4000 >"$work/$seq.log" 2>&1 &
    seq_pid=$!
    track_pid "$seq_pid"
    wait_until 10 bash -c "jack_lsp $seq:out 2>/dev/null | grep -q ." || fail "MIDI sequencer did not start"
    timeout -s KILL 10 jack_connect "$seq:out" "$client:in" || fail "cannot connect the sequencer to the plug-in"
    timeout -s KILL 20 jack_rec -f "$work/take.wav" -d 2.5 -b 16 "$client:audio_out_1" "$client:audio_out_2" \
        >"$work/rec.log" 2>&1 || fail "recording the plug-in's outputs failed: $(cat "$work/rec.log")"
    stop_pid "$seq_pid"
    kill -0 "$jalv_pid" 2>/dev/null || fail "jalv died while playing: $(grep -v "JUCE Assertion" "$work/jalv.err" | tail -20)"
    "$python" "$here/sample_audio.py" match "$work/take.wav" "$work/kit/Kick Long.wav" "${others[@]}" \
        >"$work/match.log" && break
    ((SECONDS < deadline)) || fail "after $attempt attempt(s): $(cat "$work/match.log")
plug-in log: $(grep "korvel::" "$work/jalv.err" | tail -5)"
    rm -f "$work/take.wav"
done
ok "note 36 played pad 1 of the installed factory kit (attempt $attempt)"
while read -r line; do ok "${line#ok: }"; done < <(grep "^ok: " "$work/match.log")

# Closing jalv's JACK client can hang with this plug-in (see lv2_in_jalv.sh).
stop_pid "$jalv_pid"
stop_pid "$jackd_pid"

# The plug-in keeps its settings in ~/.config/Korvel, which is the user's, not the install's.
rm -rf "$home/.config/Korvel"
env -i HOME="$home" XDG_DATA_HOME="$home/.local/share" PATH="$PATH" \
    "$source_dir/scripts/uninstall-user" >"$work/uninstall.log" 2>&1 ||
    fail "uninstall-user failed: $(cat "$work/uninstall.log")"
find "$home" | sort >"$work/after.txt"
diff "$work/before.txt" "$work/after.txt" >"$work/left.txt" || fail "uninstall-user left or removed files:
$(cat "$work/left.txt")"
ok "uninstall-user removed everything install-user put in place"
