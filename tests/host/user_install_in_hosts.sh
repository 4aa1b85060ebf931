#!/usr/bin/env bash
# A user install found by hosts with nothing set up: scripts/install-user puts the
# Release build into a temporary home (HOME and the XDG data folder pointing there),
# then jalv loads the plug-in from ~/.lv2 and Ardour from ~/.vst3, each started with an
# empty environment apart from HOME, PATH and what its audio needs. No
# KORVEL_INSTALL_DIR is set, so the plug-in must find the factory kit in
# ~/.local/share/korvel by itself: note 36 must sound as pad 1's sample ("Kick Long"),
# matching it better than any other sample of the kit. Then scripts/uninstall-user must
# leave the home as it was. BUILD_DIR is a configured Release build with the plug-ins,
# the standalone, korvel-cli and korvel-update-helper built.
source "$(dirname "$0")/lib.sh"

here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
build_dir=${1:?usage: user_install_in_hosts.sh BUILD_DIR}
need_tools unzip jackd jack_wait jack_lsp jack_connect jack_midiseq jack_rec jalv ardour7-lua
scanner=/usr/lib/ardour7/ardour-vst3-scanner
[[ -x "$scanner" ]] || fail "missing $scanner (package ardour)"

make_tmpdir work
home=$work/home
mkdir -p "$home/.config"
find "$home" | sort >"$work/before.txt"

env -i HOME="$home" XDG_DATA_HOME="$home/.local/share" PATH="$PATH" \
    "$source_dir/scripts/install-user" --build-dir "$build_dir" --no-build >"$work/install.log" 2>&1 ||
    fail "install-user failed: $(cat "$work/install.log")"
for path in .lv2/Korvel.lv2/manifest.ttl .vst3/Korvel.vst3 .local/bin/korvel .local/bin/korvel-cli .local/bin/korvel-update-helper \
            ".local/share/korvel/Factory Kits/Vodoz 808.korvel" .local/share/applications/korvel.desktop \
            .local/share/icons/hicolor/scalable/apps/korvel.svg; do
    [[ -e "$home/$path" ]] || fail "install-user did not install ~/$path"
done
[[ -x "$home/.local/bin/korvel" && -x "$home/.local/bin/korvel-cli" && -x "$home/.local/bin/korvel-update-helper" ]] || fail "the programs are not executable"
ok "installed into the temporary home"

# No LV2_PATH and no KORVEL_INSTALL_DIR: the plug-in comes from ~/.lv2 and finds its
# factory kit in ~/.local/share/korvel by itself.
play_factory_pad1_in_clean_jalv "$work" korvel-user "$home" \
    "$home/.local/share/korvel/Factory Kits/Vodoz 808.korvel" "from the user's ~/.lv2"

# Ardour finds the bundle in ~/.vst3 by itself once its scanner has indexed it (the scan
# counts only when it is newer than the plug-in). Two DSP scripts of ours, in the user's
# Ardour script folder, play the note before the plug-in and record after it.
find "$home/.vst3/Korvel.vst3" -exec touch -h -d '-10 minutes' {} +
env -i HOME="$home" PATH=/usr/bin:/bin LD_LIBRARY_PATH=/usr/lib/ardour7 \
    timeout -s KILL 60 "$scanner" -v -f "$home/.vst3/Korvel.vst3" >"$work/scan.log" 2>&1 ||
    fail "the VST3 scanner failed on ~/.vst3/Korvel.vst3: $(tail -20 "$work/scan.log")"
mkdir -p "$home/.config/ardour7/scripts"
cp "$here/ardour/korvel_test_note.lua" "$here/ardour/korvel_test_capture.lua" "$home/.config/ardour7/scripts/"
timeout -s KILL 120 env -i HOME="$home" PATH=/usr/bin:/bin \
    ardour7-lua "$here/ardour/korvel_play_note.lua" "$work/session" "$work/ardour-take.wav" >"$work/ardour.log" 2>&1 ||
    fail "the Ardour session failed: $(grep -v "JUCE Assertion" "$work/ardour.log" | tail -20)"
while read -r line; do ok "Ardour: ${line#ok: }"; done < <(grep "^ok: " "$work/ardour.log")
mapfile -t others < <(find "$work/kit" -name '*.wav' ! -name 'Kick Long.wav' | sort)
/usr/bin/python3 "$here/sample_audio.py" match "$work/ardour-take.wav" "$work/kit/Kick Long.wav" "${others[@]}" \
    >"$work/match.log" ||
    fail "Ardour's take: $(cat "$work/match.log")"
while read -r line; do ok "Ardour: ${line#ok: }"; done < <(grep "^ok: " "$work/match.log")
# The VST3 wrapper asserts when Ardour activates a bus while processing is active (see
# vst3_in_ardour.sh).
check_assertions "$work/ardour.log" "juce_VST3_Wrapper\.cpp:3142$"

# The plug-in keeps its settings in ~/.config/Korvel and the hosts their settings and
# caches in ~/.config/ardour7 and ~/.cache: all the user's, not the install's.
rm -rf "$home/.config/Korvel" "$home/.config/ardour7" "$home/.cache"
env -i HOME="$home" XDG_DATA_HOME="$home/.local/share" PATH="$PATH" \
    "$source_dir/scripts/uninstall-user" >"$work/uninstall.log" 2>&1 ||
    fail "uninstall-user failed: $(cat "$work/uninstall.log")"
find "$home" | sort >"$work/after.txt"
diff "$work/before.txt" "$work/after.txt" >"$work/left.txt" || fail "uninstall-user left or removed files:
$(cat "$work/left.txt")"
ok "uninstall-user removed everything install-user put in place"
