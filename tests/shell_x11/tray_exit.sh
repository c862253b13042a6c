#!/usr/bin/env bash
# On a private X display with a tray host: Tolvane, copied into a fresh program folder with
# Ombrix and a "Sys.bin", starts the real host; a right click on its tray icon opens the menu,
# and "退出" asks the host to close and ends both programs.
#   tray_exit.sh <bin folder>        (run under tests/xvfb-test)
set -euo pipefail
bin=$1
name=tray_exit
source "$(dirname "$0")/programs.sh"

app="$work/app"
program_folder "$bin" "$app"
export OMX_RUNTIME_DIR="$work/rt"

start_tray
"$app/Tolvane" >"$work/shell.log" 2>&1 &
shell=$!
pids+=("$shell")
wait_for 300 pgrep -P "$shell" -x Ombrix || { cat "$work/shell.log" >&2; fail "the shell did not start the host"; }
host=$(pgrep -P "$shell" -x Ombrix)
pids+=("$host")
wait_for 300 xdotool search --name '^RoomMainForm$' || fail "the host's main window did not appear"

click_tray_exit "$shell"

wait_for 300 bash -c "! kill -0 $shell" || { cat "$work/shell.log" >&2; fail "the shell did not end"; }
wait "$shell" || fail "the shell ended with $?"
wait_for 300 gone "$host" || fail "the host did not end"
# It closed on the exit request; it was not stopped by the shell.
grep -q "exit: host" "$work/shell.log" && fail "the shell stopped the host instead of asking it"
echo "tray_exit: both programs ended"
