#!/usr/bin/env bash
# On a private X display: Tolvane, copied into a fresh program folder, starts its host, and the
# two end together however the end comes; within 5 s of it no process of theirs is left and
# every port the host held is free.
#   group        SIGTERM, then SIGINT, to the process group of both (a session's end, Ctrl+C)
#   first_start  the shell's SIGTERM, its tray menu's "退出", and SIGTERM to both, while the
#                host shows its first start's settings dialog
#   declined     the shell's SIGTERM during a lesson, the end of class declined: both stay;
#                its SIGINT then, the end confirmed: both end
#   end_together.sh <bin folder> <case> <host stand-in>        (run under tests/xvfb-test)
# The stand-in is the real host's start-up with a test hand on its standard streams
# (tests/ui_shell/standin_host.cpp); the other cases run the built Ombrix.
set -euo pipefail
# Job control: each background job is a process group of its own, and keeps SIGINT.
set -m
bin=$1
case=$2
standin=$3
name="end_together $case"
source "$(dirname "$0")/programs.sh"

# start_shell <folder> <label> [stdin]: the shell started and its host with it; sets shell,
# host and log.
start_shell() {
  export OMX_RUNTIME_DIR="$work/rt-$2"
  log="$work/shell-$2.log"
  "$1/Tolvane" <"${3:-/dev/null}" >"$log" 2>&1 &
  shell=$!
  pids+=("$shell")
  wait_for 300 pgrep -P "$shell" -x Ombrix || { cat "$log" >&2; fail "$2: the shell did not start the host"; }
  host=$(pgrep -P "$shell" -x Ombrix)
  pids+=("$host")
  [ "$(ps -o pgid= -p "$host" | tr -d ' ')" = "$shell" ] || fail "$2: the host is not in the shell's process group"
}
both_gone() { gone "$shell" && gone "$host"; }
# ended <label> [tenths of a second]: both programs gone within 5 s (or the time given), the
# shell's own end a clean one.
ended() {
  wait_for "${2:-50}" both_gone || { cat "$log" >&2; ps -o pid,stat,args -p "$shell,$host" >&2 || true; fail "$1: still running after the end"; }
  wait "$shell" || fail "$1: the shell ended with $?"
}

case $case in
group)
  app="$work/app"
  program_folder "$bin" "$app"
  for signal in TERM INT; do
    start_shell "$app" "$signal"
    wait_for 300 xdotool search --name '^RoomMainForm$' || fail "$signal: the host's main window did not appear"
    wait_for 100 bash -c "ss -ltnpH | grep -q 'pid=$host,'" || fail "$signal: the host listens on no port"
    listening "$host" >"$work/ports-$signal"
    kill -s "$signal" -- "-$shell"
    ended "SIG$signal"
    held=$(still_held "$work/ports-$signal")
    [ -z "$held" ] || fail "SIG$signal: ports still held: $held"
    grep -q "end signal" "$log" || fail "SIG$signal: the shell did not take the signal"
    echo "$name: SIG$signal to the group ended both, $(wc -l <"$work/ports-$signal") ports free"
  done
  ;;
first_start)
  start_tray
  for how in TERM tray group; do
    app="$work/app-$how"
    program_folder "$bin" "$app"
    rm "$app/Sys.bin"
    start_shell "$app" "$how"
    wait_for 300 xdotool search --onlyvisible --name '^系统配置$' || fail "$how: no first-start dialog"
    case $how in
    TERM) kill -TERM "$shell" ;;
    tray) click_tray_exit "$shell" ;;
    group) kill -TERM -- "-$shell" ;;
    esac
    ended "$how"
    # Asked, it closed by itself; only the signal to the group ends it otherwise.
    [ "$how" != group ] && grep -q "exit: host" "$log" && fail "$how: the shell stopped the host instead of asking it"
    [ -z "$(listening "$host")" ] || fail "$how: the host's ports are held"
    [ ! -e "$app/Sys.bin" ] || fail "$how: the settings were written"
    xdotool search --name '^系统配置$' >/dev/null 2>&1 && fail "$how: the dialog outlived the host"
    echo "$name: $how during the first-start dialog ended both"
  done
  ;;
declined)
  app="$work/app"
  program_folder "$bin" "$app" "$standin"
  mkfifo "$work/orders"
  # Held open both ways: the shell's start does not wait for a writer.
  exec 3<>"$work/orders"
  # The host inherits the shell's standard streams: its test hand reads the orders and
  # writes what it sees into the shell's log.
  start_shell "$app" lesson "$work/orders"
  # questions <n>: the host's test hand saw the end-of-class question n times.
  questions() { [ "$(grep -c '^modal OverForm' "$log")" = "$1" ]; }
  wait_for 300 xdotool search --name '^RoomMainForm$' || fail "the host's main window did not appear"
  echo begin >&3
  wait_for 300 grep -q '^port ' "$log" || { cat "$log" >&2; fail "no lesson began"; }

  kill -TERM "$shell"
  wait_for 300 questions 1 || { cat "$log" >&2; fail "SIGTERM: no end-of-class question"; }
  echo "click SaveBtn" >&3
  wait_for 300 grep -q 'exit: the host refused to close' "$log" || { cat "$log" >&2; fail "the decline did not reach the shell"; }
  kill -0 "$shell" || fail "the shell ended although the teacher declined"
  gone "$host" && fail "the host ended although the teacher declined"
  xdotool search --name '^RoomMainForm$' >/dev/null || fail "the host's window went although the teacher declined"
  grep -q '^error' "$log" && { cat "$log" >&2; fail "the test hand failed"; }
  echo "$name: a declined end of class kept both"

  listening "$host" >"$work/ports"
  [ -s "$work/ports" ] || fail "the host listens on no port"
  kill -INT "$shell"
  wait_for 300 questions 2 || { cat "$log" >&2; fail "SIGINT: no end-of-class question"; }
  echo "click CloseBtn" >&3
  # The lesson's end (its workbooks written, its devices told) comes first.
  ended "the end confirmed" 600
  held=$(still_held "$work/ports")
  [ -z "$held" ] || fail "ports still held: $held"
  echo "$name: the end confirmed ended both, $(wc -l <"$work/ports") ports free"
  ;;
*) fail "no such case" ;;
esac
