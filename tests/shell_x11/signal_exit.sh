#!/usr/bin/env bash
# On a private X display: Tolvane, copied into a fresh program folder with Ombrix and a
# "Sys.bin", starts the real host; SIGTERM, SIGINT and SIGHUP to the shell each ask the host
# to close as the tray menu's "退出" does, both programs end and the host's ports are free.
#   signal_exit.sh <bin folder>        (run under tests/xvfb-test)
set -euo pipefail
# Job control: a background job keeps SIGINT (without it, bash starts it ignored).
set -m
bin=$1
name=signal_exit
source "$(dirname "$0")/programs.sh"

app="$work/app"
program_folder "$bin" "$app"

for signal in TERM INT HUP; do
  export OMX_RUNTIME_DIR="$work/rt-$signal"
  "$app/Tolvane" >"$work/shell-$signal.log" 2>&1 &
  shell=$!
  pids+=("$shell")
  wait_for 300 pgrep -P "$shell" -x Ombrix || { cat "$work/shell-$signal.log" >&2; fail "$signal: the shell did not start the host"; }
  host=$(pgrep -P "$shell" -x Ombrix)
  pids+=("$host")
  wait_for 300 xdotool search --name '^RoomMainForm$' || fail "$signal: the host's main window did not appear"
  wait_for 100 bash -c "ss -ltnpH | grep -q 'pid=$host,'" || fail "$signal: the host listens on no port"
  # The servers the host starts a little later, too.
  sleep 2
  listening "$host" >"$work/ports-$signal"

  kill -s "$signal" "$shell"
  wait_for 300 bash -c "! kill -0 $shell" || { cat "$work/shell-$signal.log" >&2; fail "$signal: the shell did not end"; }
  wait "$shell" || fail "$signal: the shell ended with $?"
  wait_for 300 gone "$host" || fail "$signal: the host did not end"
  # It closed on the exit request; it was not stopped by the shell.
  grep -q "exit: host" "$work/shell-$signal.log" && fail "$signal: the shell stopped the host instead of asking it"
  grep -q "end signal" "$work/shell-$signal.log" || fail "$signal: the shell did not take the signal"
  held=$(still_held "$work/ports-$signal")
  [ -z "$held" ] || fail "$signal: ports still held: $held"
  echo "signal_exit: SIG$signal ended both programs, $(wc -l <"$work/ports-$signal") ports free"
  xdotool search --name '^RoomMainForm$' >/dev/null 2>&1 && fail "$signal: the host's window outlived it"
done
echo "signal_exit: every signal ended both programs"
