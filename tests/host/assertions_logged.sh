#!/usr/bin/env bash
# The real-host tests judge a host's output by the framework's assertion lines, which
# only a build configured with KORVEL_LOG_ASSERTIONS writes (Release builds leave them out
# by default). Fails when a plug-in these tests load would stay silent about a failed
# assertion, rather than let every other real-host test pass without looking.
#
#   assertions_logged.sh PLUGIN_DIR     PLUGIN_DIR holds LV2/, VST3/ and Standalone/
source "$(dirname "$0")/lib.sh"

dir=${1:?usage: assertions_logged.sh PLUGIN_DIR}
for binary in LV2/Korvel.lv2/libKorvel.so VST3/Korvel.vst3/Contents/x86_64-linux/Korvel.so Standalone/Korvel; do
    [[ -f "$dir/$binary" ]] || fail "no $binary in $dir"
    # The framework's assertion logger is only compiled into builds that log assertions.
    grep -q "JUCE Assertion failure in " "$dir/$binary" ||
        fail "$binary does not log assertions: configure its build with -DKORVEL_LOG_ASSERTIONS=ON (as ./test does)"
    ok "$binary logs the framework's assertions"
done
