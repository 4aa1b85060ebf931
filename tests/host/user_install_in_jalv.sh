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
need_tools unzip jackd jack_wait jack_lsp jack_connect jack_midiseq jack_rec jalv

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

# No LV2_PATH and no KORVEL_INSTALL_DIR: the plug-in comes from ~/.lv2 and finds its
# factory kit in ~/.local/share/korvel by itself.
play_factory_pad1_in_clean_jalv "$work" korvel-user "$home" \
    "$home/.local/share/korvel/Factory Kits/Vodoz 808.korvel" "from the user's ~/.lv2"

# The plug-in keeps its settings in ~/.config/Korvel and the host its cache in ~/.cache:
# both are the user's, not the install's.
rm -rf "$home/.config/Korvel" "$home/.cache"
env -i HOME="$home" XDG_DATA_HOME="$home/.local/share" PATH="$PATH" \
    "$source_dir/scripts/uninstall-user" >"$work/uninstall.log" 2>&1 ||
    fail "uninstall-user failed: $(cat "$work/uninstall.log")"
find "$home" | sort >"$work/after.txt"
diff "$work/before.txt" "$work/after.txt" >"$work/left.txt" || fail "uninstall-user left or removed files:
$(cat "$work/left.txt")"
ok "uninstall-user removed everything install-user put in place"
