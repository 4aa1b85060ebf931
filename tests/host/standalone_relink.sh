#!/usr/bin/env bash
# A kit whose samples have moved, opened in the standalone application on a virtual display
# with a private JACK server on the dummy driver. The kit keeps two samples beside it
# (under old/, with their MD5s); they now lie under library/Drums. The editor's notice strip
# counts them as missing; a real pointer clicks "Locate...", the folder is typed into the
# framework's folder chooser and confirmed with its "Open" button; the search finds both,
# the strip says so, and A, pad 1's key, silent before, plays "Kick Long" again, as the recording of the
# application's JACK outputs shows. Screenshots of the strip before and after are kept in
# ARTEFACT_DIR as standalone-relink-*.png.
source "$(dirname "$0")/lib.sh"

here=$(cd "$(dirname "$0")" && pwd)
app=${1:?usage: standalone_relink.sh STANDALONE_BINARY ARTEFACT_DIR}
artefacts=${2:?usage: standalone_relink.sh STANDALONE_BINARY ARTEFACT_DIR}
standalone_session "$app" "$artefacts"
rm -f "$artefacts"/standalone-relink-*.png

kit_file="$work/kits/Moved.korvel"
mkdir -p "$work/kits" "$work/old" "$work/library/Drums"
cp "$kick" "${others[0]}" "$work/old/"
"$python" - "$kit_file" "$work/old" "$(basename "$kick")" "$(basename "${others[0]}")" <<'PY'
import hashlib, os, sys, zipfile
from xml.sax.saxutils import quoteattr
kit, old, *names = sys.argv[1:]
def sound(slot, name):
    digest = hashlib.md5(open(os.path.join(old, name), "rb").read()).hexdigest()
    return (f'<sound slot="{slot}" name={quoteattr(os.path.splitext(name)[0])} '
            f'external={quoteattr("../old/" + name)} md5="{digest}"/>')
sounds = "".join(sound(slot, name) for slot, name in enumerate(names))
manifest = ('<?xml version="1.0" encoding="UTF-8"?>\r\n<korvel version="5" creator="Korvel 1.0.9">'
            f'<kit label="Moved"><sounds>{sounds}</sounds></kit></korvel>')
with zipfile.ZipFile(kit, "w", zipfile.ZIP_STORED) as archive:
    archive.writestr("kit1.xml", manifest)
PY
mv "$work/old"/*.wav "$work/library/Drums/"

start_xvfb "$work"
start_jack "$work"

dash=$'\xe2\x80\x93'
start_standalone "$work" "$app" "Korvel $dash Moved" "$kit_file"

# strip_colour NAME: the colour at the left end of the notice strip's row, as "R G B".
strip_colour() {
    screenshot "$work/$1.ppm" "$width" "$height" "$x" "$y"
    convert "$work/$1.ppm" -format '%[fx:int(255*p{6,6}.r)] %[fx:int(255*p{6,6}.g)] %[fx:int(255*p{6,6}.b)]' info:
}
strip_shown() {
    local r g b
    read -r r g b <<<"$(strip_colour strip)"
    ((r < 60 && g > 100 && b > 200))
}
wait_until 30 strip_shown || fail "no notice strip about the missing samples: $(strip_colour strip)"
convert "$work/strip.ppm" "$artefacts/standalone-relink-before.png"
ok "the editor shows the notice strip about the missing samples"

# key_plays_kick NAME: A pressed with the pointer away from the pads while the outputs are
# recorded; true when the take sounds as "Kick Long" best.
key_plays_kick() {
    record_click "$work" "$work/$1.wav" $((x + width * 3 / 4)) $((y + height - 105)) a
    "$python" "$here/sample_audio.py" match "$work/$1.wav" "$kick" "${others[@]}" >"$work/$1.log"
}
! key_plays_kick missing || fail "A plays 'Kick Long' before its sample was found: $(cat "$work/missing.log")"
ok "A plays nothing while pad 1's sample is missing"

# "Locate..." is the strip's last button, at the right end of its row.
xdotool mousemove $((x + width * 862 / 920)) $((y + height * 18 / 350)) click 1
chooser_title="Locate Missing Samples"
wait_until 30 window_title_starts "$chooser_title" || fail "no folder chooser after a click on Locate...: $(tail -20 "$work/app.log")"
chooser=$(xwininfo -root -tree | grep -F "\"$chooser_title" | awk '{ print $1 }' | head -1)
read -r cw ch cx cy <<<"$(window_geometry "$chooser")"
screenshot "$work/chooser.ppm" "$cw" "$ch" "$cx" "$cy"
convert "$work/chooser.ppm" "$artefacts/standalone-relink-chooser.png"
ok "Locate... opens the folder chooser"

# The folder is typed into the chooser's file box (Return opens it there), then chosen with
# "Open" at the chooser's lower right.
xdotool mousemove $((cx + cw / 2)) $((cy + ch - 63)) click 1
sleep 0.3
xdotool type --delay 20 "$work/library"
xdotool key Return
sleep 0.5
xdotool mousemove $((cx + cw - 59)) $((cy + ch - 24)) click 1
wait_until 20 bash -c "! xwininfo -root -tree | grep -qF '\"$chooser_title'" || fail "the folder chooser did not close"
ok "the library folder is chosen in the folder chooser"

deadline=$((SECONDS + 60))
attempt=0
until key_plays_kick "take-$attempt"; do
    ((SECONDS < deadline)) || fail "A does not play the relinked 'Kick Long': $(cat "$work/take-$attempt.log")"
    attempt=$((attempt + 1))
done
ok "A plays 'Kick Long' from its new place (attempt $attempt)"

screenshot "$work/after.ppm" "$width" "$height" "$x" "$y"
convert "$work/after.ppm" "$artefacts/standalone-relink-after.png"
quit_standalone "$work"
# The settings are written a moment after a change, and at the latest when the application ends.
settings="$HOME/.config/Korvel/Korvel.settings"
grep -F "MissingSamplesDir" "$settings" | grep -qF "$work/library" ||
    fail "the chosen folder was not remembered: $(cat "$settings" 2>&1 | head)"
ok "the chosen folder is remembered in the settings"
