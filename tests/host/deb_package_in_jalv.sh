#!/usr/bin/env bash
# The Debian package of a Release build: cpack -G DEB makes it, dpkg installs it into
# this machine's /usr, jalv started with a clean environment (no LV2_PATH, no
# KORVEL_INSTALL_DIR, an empty home) loads the plug-in from /usr/lib/lv2 and plays the
# factory kit's pad 1 from /usr/share/korvel on note 36; then dpkg removes the package
# and nothing of it may be left. Installing into the system needs root, so the test is
# skipped (status 77) for anyone else, and also when a package of that name is already
# installed, which it must not replace. BUILD_DIR is a configured Release build with the
# plug-ins, the standalone, korvel-cli and korvel-update-helper built.
source "$(dirname "$0")/lib.sh"

build_dir=${1:?usage: deb_package_in_jalv.sh BUILD_DIR}
need_tools cpack dpkg dpkg-deb unzip jackd jack_wait jack_lsp jack_connect jack_midiseq jack_rec jalv
if ((EUID != 0)); then
    say "SKIP: installing a package needs root"
    exit 77
fi
if dpkg-query -W -f '${Status}' korvel 2>/dev/null | grep -q installed; then
    say "SKIP: a korvel package is installed on this machine already"
    exit 77
fi

make_tmpdir work
timeout -s KILL 300 cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1 ||
    fail "cpack failed: $(tail -20 "$work/cpack.log")"
package=$(find "$work/package" -maxdepth 1 -name 'korvel_*.deb' | head -1)
[[ -n "$package" ]] || fail "cpack made no korvel_*.deb: $(tail -5 "$work/cpack.log")"
depends=$(dpkg-deb -f "$package" Depends)
depended=$(sed 's/ ([^)]*)//g; s/, */\n/g' <<<"$depends")
for library in libc6 libstdc++6 libfreetype6 libflac12 libvorbis0a libx11-6; do
    grep -qxF "$library" <<<"$depended" || fail "the package does not depend on $library: $depends"
done
ok "cpack made $(basename "$package"), depending on the libraries it loads"

# What the package brings, as paths on this machine; the folders it shares with other
# packages (/usr/bin, /usr/lib/lv2, ...) stay after the removal.
dpkg-deb -c "$package" | awk '{ sub(/^[^ ]+ +[^ ]+ +[^ ]+ +[^ ]+ +[^ ]+ +/, ""); sub(/^\./, ""); print }' |
    grep -v '/$' >"$work/files.txt"
for path in /usr/lib/lv2/Korvel.lv2/manifest.ttl /usr/lib/vst3/Korvel.vst3/Contents/x86_64-linux/Korvel.so \
            /usr/bin/korvel /usr/bin/korvel-cli /usr/bin/korvel-update-helper "/usr/share/korvel/Factory Kits/Vodoz 808.korvel" \
            /usr/share/applications/korvel.desktop /usr/share/icons/hicolor/scalable/apps/korvel.svg; do
    grep -qxF "$path" "$work/files.txt" || fail "the package lacks $path"
done

# From here on the machine holds the package: remove it whatever happens.
trap 'status=$?; dpkg -r korvel >/dev/null 2>&1 || true; (exit $status); host_cleanup' EXIT
timeout -s KILL 120 dpkg -i "$package" >"$work/dpkg-install.log" 2>&1 ||
    fail "dpkg -i failed: $(tail -20 "$work/dpkg-install.log")"
ok "dpkg installed the package"

home=$work/home
mkdir -p "$home"
play_factory_pad1_in_clean_jalv "$work" korvel-system "$home" \
    "/usr/share/korvel/Factory Kits/Vodoz 808.korvel" "from /usr/lib/lv2"

timeout -s KILL 120 dpkg -r korvel >"$work/dpkg-remove.log" 2>&1 || fail "dpkg -r failed: $(tail -20 "$work/dpkg-remove.log")"
left=()
while IFS= read -r path; do
    [[ -e "$path" || -L "$path" ]] && left+=("$path")
done <"$work/files.txt"
for folder in /usr/lib/lv2/Korvel.lv2 /usr/lib/vst3/Korvel.vst3 /usr/share/korvel; do
    [[ -e "$folder" ]] && left+=("$folder")
done
((${#left[@]} == 0)) || fail "dpkg -r left: ${left[*]}"
dpkg-query -W -f '${Status}' korvel 2>/dev/null | grep -q "installed" && fail "dpkg still lists the package as installed"
ok "dpkg removed the package and nothing of it is left"
