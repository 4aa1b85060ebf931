# Shared helpers for the real-host scripts in this folder; source it, do not run it.
#
# Every host process runs under `timeout -s KILL`, because a wedged host must
# end the test rather than hang it. Scripts register their own processes and
# temp dirs; the exit trap ends the processes by pid and removes the dirs
# (KORVEL_HOST_KEEP=1 keeps the dirs, with the hosts' logs, for a look).

set -euo pipefail

# Until start_xvfb gives a script a display of its own, DISPLAY names no server: unset or
# empty, the framework falls back to ":0" and would join, and die with, the virtual display
# of another test running beside this one.
export DISPLAY=":korvel-host-tests-have-no-display"

host_test_name=$(basename "$0" .sh)
host_pids=()
host_tmpdirs=()
host_checks=0

say() { echo "[$host_test_name] $*"; }

fail() {
    echo "[$host_test_name] FAIL: $*" >&2
    exit 1
}

# Records a passed check so the summary can say how many there were.
ok() {
    host_checks=$((host_checks + 1))
    say "ok: $*"
}

# Host processes run as children of `timeout`, which passes SIGTERM on; the
# children of a tracked pid are killed too in case they ignore it.
stop_pid() {
    local pid=$1
    kill -0 "$pid" 2>/dev/null || { wait "$pid" 2>/dev/null || true; return 0; }
    kill -TERM "$pid" 2>/dev/null || true
    local i
    for ((i = 0; i < 30; ++i)); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    pkill -KILL -P "$pid" 2>/dev/null || true
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}

host_cleanup() {
    local status=$?
    local pid
    for pid in "${host_pids[@]}"; do
        stop_pid "$pid"
    done
    local dir
    for dir in "${host_tmpdirs[@]}"; do
        if [[ -n "${KORVEL_HOST_KEEP:-}" ]]; then
            say "kept $dir"
        else
            rm -rf "$dir"
        fi
    done
    if ((status == 0)); then
        say "PASS ($host_checks checks)"
    fi
    exit "$status"
}
trap host_cleanup EXIT
trap 'exit 130' INT TERM

# make_tmpdir VAR: a fresh temp dir, removed on exit.
make_tmpdir() {
    local dir
    dir=$(mktemp -d "${TMPDIR:-/tmp}/korvel-$host_test_name.XXXXXX")
    host_tmpdirs+=("$dir")
    printf -v "$1" '%s' "$dir"
}

# track_pid PID: killed on exit if still running.
track_pid() { host_pids+=("$1"); }

need_tools() {
    local tool missing=()
    for tool in "$@"; do
        type -P "$tool" >/dev/null 2>&1 || missing+=("$tool")
    done
    ((${#missing[@]} == 0)) || fail "missing host tools: ${missing[*]} (run scripts/install-deps --test)"
}

# Every jack_lsp is bounded, in the scripts and in the shells they start: a JACK server
# that is sending a client's port notifications (a plug-in registering dozens of ports
# with their metadata) can block on a jack_lsp that is itself waiting for the server, and
# neither gets on. A killed jack_lsp unblocks the server; a poll then simply asks again.
jack_lsp() { timeout -s KILL 10 "$(type -P jack_lsp)" "$@"; }
export -f jack_lsp

# wait_until SECONDS COMMAND...: polls COMMAND every 0.1 s until it succeeds.
wait_until() {
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        ((SECONDS < deadline)) || return 1
        sleep 0.1
    done
}

# start_jack WORK: a private JACK server on the dummy driver (48 kHz, 512-frame
# blocks) under a name of our own, so parallel runs and other JACK users never
# meet; sets jackd_pid and exports JACK_DEFAULT_SERVER for the clients.
jack_rate=48000
start_jack() {
    local work=$1
    export JACK_DEFAULT_SERVER="korvel-test-$$-$RANDOM"
    timeout -s KILL 120 jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r "$jack_rate" -p 512 \
        >"$work/jackd.log" 2>&1 &
    jackd_pid=$!
    track_pid "$jackd_pid"
    timeout -s KILL 15 jack_wait -w -t 10 >/dev/null 2>&1 ||
        fail "JACK server did not start: $(tail -5 "$work/jackd.log")"
}

# start_jalv WORK CLIENT LV2_DIR URI [JALV_OPTIONS...]: jalv hosting URI as JACK
# client CLIENT, logs in WORK/CLIENT.out and .err; sets jalv_pid once the
# plug-in's MIDI input and last output port are up. jalv quits at the end of
# its console input, so it reads from a fifo that this shell holds open.
start_jalv() {
    local work=$1 client=$2 lv2_dir=$3 uri=$4
    shift 4
    mkfifo "$work/$client.console"
    exec {jalv_console}<>"$work/$client.console"
    LV2_PATH="$lv2_dir:/usr/lib/lv2" timeout -s KILL 60 jalv -x -n "$client" "$@" "$uri" \
        <"$work/$client.console" >"$work/$client.out" 2>"$work/$client.err" &
    jalv_pid=$!
    track_pid "$jalv_pid"
    wait_until 20 jalv_ports_up "$client" || fail "jalv did not bring up the plug-in's ports:
$(tail -20 "$work/$client.err")"
}
jalv_ports_up() {
    jack_lsp "$1:in" 2>/dev/null | grep -q . && jack_lsp "$1:audio_out_32" 2>/dev/null | grep -q .
}

# The host-visible parameter names in host order: twelve per pad, sixteen pads.
# With "automatable" only those a host may automate (mute, solo and the
# reserved switches are not).
expected_parameter_names() {
    local suffixes=("Volume" "Shape" "Compression" "Tuning" "Mute" "Solo" "Pan" "Tone"
                    "(reserved)" "(reserved)" "(reserved)" "(reserved)")
    local automatable=(1 1 1 1 0 0 1 1 0 0 0 0)
    local pad i
    for ((pad = 1; pad <= 16; ++pad)); do
        for ((i = 0; i < 12; ++i)); do
            if [[ "${1:-}" != automatable || ${automatable[i]} == 1 ]]; then
                echo "$pad: ${suffixes[i]}"
            fi
        done
    done
}

# The parameter ids in the same order as expected_parameter_names.
expected_parameter_ids() {
    local names=(volume shape compression tuning mute solo reserved0 reserved1
                 reserved2 reserved3 reserved4 reserved5)
    local automatable=(1 1 1 1 0 0 1 1 0 0 0 0)
    local pad i
    for ((pad = 0; pad < 16; ++pad)); do
        for ((i = 0; i < 12; ++i)); do
            if [[ "${1:-}" != automatable || ${automatable[i]} == 1 ]]; then
                echo "$pad:${names[i]}"
            fi
        done
    done
}

# check_assertions LOG [ALLOWED_REGEX]: fails on framework assertion lines in a
# host's output, except those matching ALLOWED_REGEX (each script documents why).
check_assertions() {
    local log=$1 allowed=${2:-}
    local lines
    lines=$(grep "JUCE Assertion failure" "$log" || true)
    if [[ -n "$allowed" && -n "$lines" ]]; then
        local tolerated
        tolerated=$(grep -cE "$allowed" <<<"$lines" || true)
        ((tolerated == 0)) || say "note: $tolerated assertion line(s) matching '$allowed' tolerated"
        lines=$(grep -vE "$allowed" <<<"$lines" || true)
    fi
    [[ -z "$lines" ]] || fail "framework assertions in $(basename "$log"):
$(sort <<<"$lines" | uniq -c)"
}

# start_xvfb WORK: a virtual display of our own (Xvfb names the first free one once it
# is ready); exports DISPLAY.
start_xvfb() {
    local work=$1
    timeout -s KILL 300 Xvfb -displayfd 3 -screen 0 1280x800x24 3>"$work/display" >"$work/xvfb.log" 2>&1 &
    track_pid $!
    wait_until 20 test -s "$work/display" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
    export DISPLAY=":$(cat "$work/display")"
}

# intern_wm_atoms: the window-manager atoms the framework only looks up (it asks for
# them "if they exist" and then uses them) exist only once some client has created
# them, which a window manager does. Without one, a client of ours creates them and
# stays connected, since the server forgets its atoms when its last client leaves.
intern_wm_atoms() {
    xprop -root -spy KORVEL_WM_ATOMS >/dev/null 2>&1 &
    track_pid $!
    sleep 1 # connected before the first short-lived client below leaves
    local atom
    for atom in WM_PROTOCOLS WM_TAKE_FOCUS WM_DELETE_WINDOW WM_CHANGE_STATE WM_STATE _NET_WM_PING \
                _NET_WM_WINDOW_TYPE _NET_WM_WINDOW_TYPE_NORMAL _NET_WM_WINDOW_TYPE_COMBO _NET_WM_STATE \
                _NET_WM_STATE_HIDDEN _NET_WM_STATE_FULLSCREEN _NET_WM_ALLOWED_ACTIONS _NET_FRAME_EXTENTS \
                _NET_WORKAREA _MOTIF_WM_HINTS; do
        xprop -root -f KORVEL_WM_ATOMS 32a -set KORVEL_WM_ATOMS "$atom" || fail "could not create the atom $atom"
    done
}

# standalone_session APP ARTEFACT_DIR [TOOL...]: what the standalone application's
# real-pointer tests start from: the factory kit beside APP ($factory_kit), the tools that
# drive and record it (and TOOLs), $python with numpy and scipy, ARTEFACT_DIR, a private
# work folder ($work) that is also $HOME's parent, and the kit's samples unpacked in
# $work/kit: $kick ("Kick Long", pad 1's) and $others (every other pad's).
standalone_session() {
    local app=$1 artefact_dir=$2 sample
    shift 2
    factory_kit="$(dirname "$app")/../share/korvel/Factory Kits/Vodoz 808.korvel"
    [[ -f "$factory_kit" ]] || fail "no factory kit at $factory_kit"
    need_tools Xvfb xwininfo xwd convert xdotool unzip jackd jack_wait jack_lsp jack_rec "$@"
    python=/usr/bin/python3
    "$python" -c "import numpy, scipy" 2>/dev/null || fail "$python has no numpy or scipy (run scripts/install-deps --test)"
    mkdir -p "$artefact_dir"
    make_tmpdir work
    export HOME="$work/home"
    mkdir -p "$HOME" "$work/kit"
    export ASAN_OPTIONS=detect_leaks=0
    unzip -q -j -d "$work/kit" "$factory_kit" '*.wav' || fail "the factory kit holds no samples"
    kick="$work/kit/Kick Long.wav"
    [[ -f "$kick" ]] || fail "the factory kit has no 'Kick Long.wav': $(ls "$work/kit")"
    others=()
    for sample in "$work/kit"/*.wav; do
        [[ "$sample" == "$kick" ]] || others+=("$sample")
    done
}

# start_standalone WORK APP TITLE [ARGS...]: the standalone application APP on the display
# and the JACK server already started, its output appended to WORK/app.log; waits for a
# window whose title starts with TITLE and for the application's JACK outputs. Sets
# app_pid, window, and width, height, x and y (the window on the screen).
start_standalone() {
    local work=$1 app=$2 title=$3
    shift 3
    timeout -s KILL 120 "$app" "$@" >>"$work/app.log" 2>&1 &
    app_pid=$!
    track_pid "$app_pid"
    wait_until 60 window_title_starts "$title" || fail "no window titled '$title...': $(tail -20 "$work/app.log")"
    window=$(xwininfo -root -tree | grep -F "\"$title" | awk '{ print $1 }' | head -1)
    wait_until 30 bash -c 'jack_lsp 2>/dev/null | grep -q "^Korvel:out_2$"' ||
        fail "the application did not open its JACK outputs: $(jack_lsp 2>&1 | head)"
    read -r width height x y <<<"$(window_geometry "$window")"
}
# grep reads the whole tree: with -q it would stop at the first match, and under pipefail
# the xwininfo it leaves writing to a closed pipe would turn a match into a failure.
window_title_starts() { xwininfo -root -tree | grep -F "\"$1" >/dev/null; }

# quit_standalone WORK: SIGINT quits the application as its close button does; it must
# end cleanly and without framework assertions.
quit_standalone() {
    local work=$1 status=0
    kill -INT "$app_pid"
    wait_until 20 bash -c "! kill -0 $app_pid 2>/dev/null" || fail "the application did not quit on SIGINT"
    wait "$app_pid" || status=$?
    ((status == 0)) || fail "the application ended with status $status: $(tail -20 "$work/app.log")"
    check_assertions "$work/app.log"
}

# drag_pointer X Y DX DY: a real drag from (X, Y) by (DX, DY) on the screen, as a hand
# makes it: the button pressed, the pointer moved in 5-pixel steps about 30 ms apart,
# the button released. With DRAG_SHOT=FILE the screen is saved just before the release.
drag_pointer() {
    local x0=$1 y0=$2 dx=$3 dy=$4 i
    local steps=$(((${dx#-} > ${dy#-} ? ${dx#-} : ${dy#-}) / 5))
    ((steps > 0)) || steps=1
    xdotool mousemove "$x0" "$y0"
    sleep 0.1
    xdotool mousedown 1
    sleep 0.05
    for ((i = 1; i <= steps; ++i)); do
        xdotool mousemove $((x0 + dx * i / steps)) $((y0 + dy * i / steps))
        sleep 0.03
    done
    sleep 0.2
    if [[ -n "${DRAG_SHOT:-}" ]]; then
        xwd -root -silent | convert xwd:- "$DRAG_SHOT"
    fi
    xdotool mouseup 1
}

# record_click WORK FILE X Y [KEY]: records the standalone application's outputs for 2.5 s
# into FILE while the pointer clicks (X, Y) on the screen (or, given KEY, presses it
# there) 0.6 s in, so the recording starts in silence.
record_click() {
    local work=$1 file=$2 px=$3 py=$4 key=${5:-} rec_pid
    timeout -s KILL 20 jack_rec -f "$file" -d 2.5 -b 16 Korvel:out_1 Korvel:out_2 >"$work/rec.log" 2>&1 &
    rec_pid=$!
    track_pid "$rec_pid"
    sleep 0.6
    if [[ -n "$key" ]]; then
        xdotool mousemove "$px" "$py" key "$key"
    else
        xdotool mousemove "$px" "$py" click 1
    fi
    wait "$rec_pid" || fail "recording the application's outputs failed: $(cat "$work/rec.log")"
}

# window_geometry ID: "WIDTH HEIGHT X Y" of a window, X and Y on the screen.
window_geometry() {
    local info
    info=$(xwininfo -id "$1")
    echo "$(awk '/Width:/ { print $2 }' <<<"$info") $(awk '/Height:/ { print $2 }' <<<"$info")" \
         "$(awk '/Absolute upper-left X:/ { print $4 }' <<<"$info") $(awk '/Absolute upper-left Y:/ { print $4 }' <<<"$info")"
}

# screenshot FILE WIDTH HEIGHT X Y: that part of the screen, in the format FILE's
# extension names (ppm for the checks, png to keep).
screenshot() {
    xwd -root -silent | convert xwd:- -crop "$2x$3+$4+$5" +repage "$1"
}

# play_factory_pad1_in_clean_jalv WORK CLIENT HOME KIT_FILE WHERE: an installed plug-in
# found by a host with nothing set up. jalv runs with an empty environment apart from
# HOME, PATH and the JACK server's name, so it finds the bundle in its default LV2 folders
# and the plug-in must find its factory kit by itself. Note 36 played by a MIDI sequencer
# must sound as pad 1's sample of KIT_FILE ("Kick Long"), matching it better than any
# other sample of the kit. Starts and stops its own JACK server; WHERE says in the
# messages where the bundle was expected to come from.
play_factory_pad1_in_clean_jalv() {
    local work=$1 client=$2 home=$3 kit_file=$4 where=$5
    local here python=/usr/bin/python3 uri="https://korvel.audio/plugins/korvel"
    here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
    "$python" -c "import numpy, scipy" 2>/dev/null || fail "$python has no numpy or scipy (run scripts/install-deps --test)"

    mkdir "$work/kit"
    unzip -q -j -d "$work/kit" "$kit_file" '*.wav' || fail "the installed factory kit holds no samples"
    [[ -f "$work/kit/Kick Long.wav" ]] || fail "the factory kit has no 'Kick Long.wav': $(ls "$work/kit")"
    local others=() sample
    for sample in "$work/kit"/*.wav; do
        [[ "$sample" == "$work/kit/Kick Long.wav" ]] || others+=("$sample")
    done

    start_jack "$work"
    mkfifo "$work/console"
    exec {console}<>"$work/console"
    timeout -s KILL 120 env -i HOME="$home" PATH=/usr/bin:/bin JACK_DEFAULT_SERVER="$JACK_DEFAULT_SERVER" \
        jalv -x -n "$client" "$uri" <"$work/console" >"$work/jalv.out" 2>"$work/jalv.err" &
    local jalv_pid=$!
    track_pid "$jalv_pid"
    wait_until 20 jalv_ports_up "$client" || fail "jalv did not load the plug-in $where:
$(tail -20 "$work/jalv.err")"
    ok "jalv loaded the plug-in $where with a clean environment"

    # Each attempt starts a sequencer whose single note 36 comes a second after it starts
    # (its loop is far longer than the recording), so the recording begins in silence. The
    # kit loads in the background; attempts go on until one matches or the time is up.
    local attempt=0 deadline=$((SECONDS + 40)) seq seq_pid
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
        kill -0 "$jalv_pid" 2>/dev/null ||
            fail "jalv died while playing: $(grep -v "JUCE Assertion" "$work/jalv.err" | tail -20)"
        "$python" "$here/sample_audio.py" match "$work/take.wav" "$work/kit/Kick Long.wav" "${others[@]}" \
            >"$work/match.log" && break
        ((SECONDS < deadline)) || fail "after $attempt attempt(s): $(cat "$work/match.log")
plug-in log: $(grep "korvel::" "$work/jalv.err" | tail -5)"
        rm -f "$work/take.wav"
    done
    ok "note 36 played pad 1 of the installed factory kit (attempt $attempt)"
    local line
    while read -r line; do ok "${line#ok: }"; done < <(grep "^ok: " "$work/match.log")

    # Closing jalv's JACK client can hang with this plug-in (see lv2_in_jalv.sh).
    stop_pid "$jalv_pid"
    stop_pid "$jackd_pid"
}
