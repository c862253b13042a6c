#!/usr/bin/env bash
# On a private X display: Tolvane, copied into a fresh program folder with Ombrix and a
# "Sys.bin", starts the real host; SIGTERM, SIGINT and SIGHUP to the shell each ask the host
# to close as the tray menu's "退出" does, both programs end and the host's ports are free.
#   signal_exit.sh <bin folder>        (run under tests/xvfb-test)
set -euo pipefail
# Job control: a background job keeps SIGINT (without it, bash starts it ignored).
set -m
bin=$1
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do { kill -9 "$p"; wait "$p"; } 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "signal_exit: $*" >&2; exit 1; }
# Waits up to $1 tenths of a second for the command after it to succeed.
wait_for() {
  local n=$1; shift
  for _ in $(seq 1 "$n"); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  return 1
}

app="$work/app"
mkdir -p "$app"
cp "$bin/Tolvane" "$bin/Ombrix" "$app/"
printf '%s' '<?xml version="1.0"?><omx3 title="" roomIp="127.0.0.1" allowLocal="true" marginRight="0" marginBottom="0" allowHide="false"/>' >"$app/Sys.bin"
# Every fixed port of the host moves to a free one.
for port in 554 1234 1235 5000 7000 9529 9530; do export "OMX_PORT_$port=0"; done
export QT_QPA_PLATFORM=xcb
export QT_LOGGING_RULES="omx.shell.info=true"

# The TCP and UDP ports a process listens on, "tcp 1234" a line.
listening() { ss -ltunpH | awk -v p="pid=$1," 'index($0, p) { n = split($5, a, ":"); print $1, a[n] }' | sort -u; }
# Every port of the list that something still listens on.
still_held() { ss -ltunH | awk '{ n = split($5, a, ":"); print $1, a[n] }' | sort -u | comm -12 - "$1"; }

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
  # Not our child: once it ends it may linger as a zombie until the system reaps it.
  host_gone() { ! kill -0 "$host" 2>/dev/null || [[ "$(ps -o stat= -p "$host")" == Z* ]]; }
  wait_for 300 host_gone || fail "$signal: the host did not end"
  # It closed on the exit request; it was not stopped by the shell.
  grep -q "exit: host" "$work/shell-$signal.log" && fail "$signal: the shell stopped the host instead of asking it"
  grep -q "end signal" "$work/shell-$signal.log" || fail "$signal: the shell did not take the signal"
  held=$(still_held "$work/ports-$signal")
  [ -z "$held" ] || fail "$signal: ports still held: $held"
  echo "signal_exit: SIG$signal ended both programs, $(wc -l <"$work/ports-$signal") ports free"
  xdotool search --name '^RoomMainForm$' >/dev/null 2>&1 && fail "$signal: the host's window outlived it"
done
echo "signal_exit: every signal ended both programs"
