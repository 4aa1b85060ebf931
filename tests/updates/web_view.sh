#!/usr/bin/env bash
# The update dialog's web view on a virtual display of its own: the framework's browser
# component loads an allowed page from the loopback update server and hands a link outside
# its list to the system browser (UpdateWebView.* in the unit tests, skipped without a
# display). TEST_BINARY is the unit-test program.
source "$(dirname "$0")/../host/lib.sh"

binary=${1:?usage: web_view.sh TEST_BINARY}
need_tools Xvfb xprop
make_tmpdir work
start_xvfb "$work"
intern_wm_atoms
# A home of its own. The browser's child process is a fork of the test program that ends
# without its clean-up, so the sanitizer's leak check is off here.
export HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" XDG_CACHE_HOME="$work/home/.cache"
mkdir -p "$HOME"
export ASAN_OPTIONS=detect_leaks=0
timeout -s KILL 240 "$binary" --gtest_filter='UpdateWebView.*' >"$work/test.log" 2>&1 ||
    fail "the web view test failed: $(tail -40 "$work/test.log")"
grep -q "SKIPPED" "$work/test.log" && fail "the web view test was skipped: $(tail -20 "$work/test.log")"
grep -q "\[  PASSED  \] 1 test" "$work/test.log" || fail "no web view test ran: $(tail -20 "$work/test.log")"
check_assertions "$work/test.log"
ok "the web view loaded the allowed pages and sent the outside one to the system browser"
