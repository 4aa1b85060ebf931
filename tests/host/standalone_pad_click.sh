#!/usr/bin/env bash
# A real pointer click on pad 1 of the standalone application plays pad 1's sample:
# the application runs on a virtual display with a private JACK server on the dummy
# driver and opens the factory kit; the pads are found on a screenshot of its window,
# xdotool clicks the first, and the application's JACK outputs are recorded. The
# recording must be silent before the click and then hold pad 1's sample ("Kick Long"),
# matching it better than any other pad's sample. The window's screenshot is kept in
# ARTEFACT_DIR as standalone-window.png (standalone-window-key.png with "--key").
# With "--key", the computer keyboard plays the pad instead: xdotool presses A, pad 1's
# key, with the pointer away from the pads.
source "$(dirname "$0")/lib.sh"

here=$(cd "$(dirname "$0")" && pwd)
app=${1:?usage: standalone_pad_click.sh STANDALONE_BINARY ARTEFACT_DIR}
artefacts=${2:?usage: standalone_pad_click.sh STANDALONE_BINARY ARTEFACT_DIR}
by_key=
how="clicked"
picture=standalone-window.png
if [[ "${3:-}" == --key ]]; then
    by_key=1
    how="pressed A for"
    picture=standalone-window-key.png
fi
standalone_session "$app" "$artefacts"
rm -f "$artefacts/$picture"

start_xvfb "$work"
start_jack "$work"

dash=$'\xe2\x80\x93'
start_standalone "$work" "$app" "Korvel $dash Vodoz 808\""
ok "the application shows the factory kit and plays through JACK"

# The kit's samples load in the background; a pad without its sound ignores clicks, so
# each attempt records, clicks and checks, until one passes or the time is up.
attempt=0
deadline=$((SECONDS + 30))
while true; do
    attempt=$((attempt + 1))
    screenshot "$work/window.ppm" "$width" "$height" "$x" "$y"
    if pad=$("$python" "$here/editor_picture.py" pads "$work/window.ppm" 2>&1 | head -1) && [[ "$pad" =~ ^[0-9]+\ [0-9]+$ ]]; then
        read -r pad_x pad_y <<<"$pad"
        if [[ -n "$by_key" ]]; then
            record_click "$work" "$work/take.wav" $((x + width / 2)) $((y + 20)) a
        else
            record_click "$work" "$work/take.wav" $((x + pad_x)) $((y + pad_y))
        fi
        "$python" "$here/sample_audio.py" match "$work/take.wav" "$work/kit/Kick Long.wav" "${others[@]}" \
            >"$work/match.log" && break
        # Move the pointer off the pad so the next screenshot shows it unhovered.
        xdotool mousemove 0 0
        result=$(cat "$work/match.log")
    else
        result="no pad row on the window's screenshot: $pad"
    fi
    kill -0 "$app_pid" 2>/dev/null || fail "the application died: $(tail -20 "$work/app.log")"
    if ((SECONDS >= deadline)); then
        convert "$work/window.ppm" "$artefacts/$picture" || true
        fail "after $attempt attempt(s): $result"
    fi
    sleep 1
done
convert "$work/window.ppm" "$artefacts/$picture"
ok "$how pad 1 at ($pad_x, $pad_y) in the ${width}x$height window (attempt $attempt; screenshot in $picture)"
while read -r line; do ok "${line#ok: }"; done < <(grep "^ok: " "$work/match.log")

quit_standalone "$work"
ok "the application quit cleanly, without framework assertions"
stop_pid "$jackd_pid"
