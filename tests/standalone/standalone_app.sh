#!/usr/bin/env bash
# Runs the standalone application on a private virtual display: the first start centres
# the window and names the factory kit in the title, says that no audio device is open
# when there is none, and stores its position on quitting (SIGINT quits as the close
# button does); the next start opens a kit given on the command line at the stored
# position. With a JACK server running it plays through JACK. "--convert" works without
# a display and reports failures in its exit status.
source "$(dirname "$0")/../host/lib.sh"

app=${1:?usage: standalone_app.sh STANDALONE_BINARY}
factory_kit="$(dirname "$app")/../share/korvel/Factory Kits/Vodoz 808.korvel"
[[ -f "$factory_kit" ]] || fail "no factory kit at $factory_kit"
need_tools Xvfb xwininfo xwd convert unzip jackd jack_wait jack_lsp

make_tmpdir work
export HOME="$work/home"
mkdir -p "$HOME"
export ASAN_OPTIONS=detect_leaks=0
settings="$HOME/.config/KorvelStandalone/KorvelStandalone.settings"

# A display of our own: Xvfb names the first free one once it is ready.
timeout -s KILL 300 Xvfb -displayfd 3 -screen 0 1280x800x24 3>"$work/display" >"$work/xvfb.log" 2>&1 &
track_pid $!
wait_until 20 test -s "$work/display" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=":$(cat "$work/display")"

runs=0
# start_app TITLE ARGS...: starts the application and waits for a window titled TITLE.
start_app() {
    local title=$1
    shift
    runs=$((runs + 1))
    app_log="$work/app$runs.log"
    timeout -s KILL 120 "$app" "$@" >"$app_log" 2>&1 &
    app_pid=$!
    track_pid "$app_pid"
    wait_until 60 window_titled "$title" || fail "no window titled '$title':
$(xwininfo -root -tree | grep -i korvel)
$(tail -20 "$app_log")"
    geometry=$(xwininfo -root -tree | grep -F "\"$title\"" | head -1 | grep -oE '[0-9]+x[0-9]+\+[0-9]+\+[0-9]+' | head -1)
    read -r width height x y <<<"$(tr 'x+' '  ' <<<"$geometry")"
}
window_titled() { xwininfo -root -tree | grep -F "\"$1\"" >/dev/null; } # the whole tree: see window_title_starts

quit_app() {
    kill -INT "$app_pid"
    local status=0
    wait "$app_pid" || status=$?
    ((status == 0)) || fail "the application ended with status $status: $(tail -20 "$app_log")"
    check_assertions "$app_log"
}

# pixel X Y: the colour at a screen position, as ImageMagick names it in hex.
pixel() {
    xwd -root -silent | convert xwd:- -format "%[hex:p{$1,$2}]" info: 2>/dev/null
}

notice_shown() { [[ "$(pixel $((x + 4)) $((y + 4)))" == FFCA00* ]]; }

no_sound_card() { [[ ! -e /proc/asound/cards ]] || grep -q "no soundcards" /proc/asound/cards; }

dash=$'\xe2\x80\x93'

start_app "Korvel $dash Vodoz 808"
ok "the first start opens the factory kit, named in the title"
((x == (1280 - width) / 2 && y == (800 - height) / 2)) ||
    fail "the first start is not centred: $geometry"
ok "the first start centres the window ($geometry)"
if no_sound_card; then
    wait_until 10 notice_shown || fail "no notice strip at the top of the window without an audio device:
the pixel is $(pixel $((x + 4)) $((y + 4)))"
    ok "without an audio device the window shows the notice"
fi
quit_app
grep -q "name=\"windowX\" val=\"$x\"" "$settings" && grep -q "name=\"windowY\" val=\"$y\"" "$settings" ||
    fail "quitting did not store the position: $(grep window "$settings" || true)"
ok "quitting stores the position"

# As if the user had moved the window before quitting.
sed -i -e 's/name="windowX" val="[-0-9]*"/name="windowX" val="100"/' \
       -e 's/name="windowY" val="[-0-9]*"/name="windowY" val="50"/' "$settings"
cp "$factory_kit" "$work/Other Kit.korvel"
start_app "Korvel $dash Other Kit" "$work/Other Kit.korvel" --mapping
ok "a kit file given on the command line opens, named in the title"
((x == 100 && y == 50)) || fail "the stored position was not used: $geometry"
ok "the next start uses the stored position"
grep -q "Missing mappings path" "$app_log" || fail "'--mapping' without a path was not logged"
ok "'--mapping' without a path is logged"
quit_app

start_jack "$work"
start_app "Korvel $dash Other Kit"
wait_until 30 bash -c 'jack_lsp 2>/dev/null | grep -q "^Korvel:"' ||
    fail "the application did not join the JACK server: $(jack_lsp 2>&1 | head)"
ok "with a JACK server running the application plays through JACK"
sleep 1
! notice_shown || fail "the no-device notice shows with JACK running"
ok "no notice while a device is open"
quit_app

env -u DISPLAY timeout -s KILL 120 "$app" --convert "$factory_kit" "$work/Converted.korvel" "Script Test" \
    >"$work/convert.log" 2>&1 || fail "the conversion failed: $(tail -20 "$work/convert.log")"
unzip -p "$work/Converted.korvel" kit1.xml | grep -q 'creator="Script Test"' ||
    fail "the converted kit does not carry the creator"
ok "--convert writes the kit without a display"

status=0
env -u DISPLAY timeout -s KILL 60 "$app" --convert "$work/Missing.korvel" "$work/Never.korvel" \
    >"$work/convert-missing.log" 2>&1 || status=$?
((status == 1)) && [[ ! -e "$work/Never.korvel" ]] || fail "a failed conversion ended with status $status"
grep -q "Error loading kit" "$work/convert-missing.log" || fail "the failed conversion was not logged"
status=0
env -u DISPLAY timeout -s KILL 60 "$app" --convert "$factory_kit" >"$work/convert-usage.log" 2>&1 || status=$?
((status == 1)) && grep -q "Usage --convert \[source\] \[destination\] \[creator\]" "$work/convert-usage.log" ||
    fail "an incomplete --convert did not end with the usage line and status 1 (status $status)"
ok "failed conversions are logged and end with status 1"
