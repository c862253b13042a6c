#!/usr/bin/env bash
# On a private X display with a tray host: Tolvane, copied into a fresh program folder with
# Ombrix and a "Sys.bin", starts the real host; a right click on its tray icon opens the menu,
# and "退出" asks the host to close and ends both programs.
#   tray_exit.sh <bin folder>        (run under tests/xvfb-test)
set -euo pipefail
bin=$1
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do { kill -9 "$p"; wait "$p"; } 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "tray_exit: $*" >&2; exit 1; }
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
export OMX_RUNTIME_DIR="$work/rt"
# Every fixed port of the host moves to a free one.
for port in 554 1234 1235 5000 7000 9529 9530; do export "OMX_PORT_$port=0"; done
export QT_QPA_PLATFORM=xcb
export QT_LOGGING_RULES="omx.shell.info=true"

# At the top: without a window manager nothing keeps the bar, in the bottom-right corner, off the tray.
trayer --edge top --align right --widthtype request --height 32 --SetDockType true >"$work/trayer.log" 2>&1 &
pids+=($!)
wait_for 100 xdotool search --classname '^panel$' || fail "no tray host"

"$app/Tolvane" >"$work/shell.log" 2>&1 &
shell=$!
pids+=("$shell")
wait_for 300 pgrep -P "$shell" -x Ombrix || { cat "$work/shell.log" >&2; fail "the shell did not start the host"; }
host=$(pgrep -P "$shell" -x Ombrix)
pids+=("$host")
wait_for 300 xdotool search --name '^RoomMainForm$' || fail "the host's main window did not appear"

# The tray icon: the shell's window embedded in the tray host (the shell's bar shows as well).
panel=$(xdotool search --classname '^panel$' | head -n1)
tray_icon() {
  local tree w
  tree=$(xwininfo -id "$panel" -tree)
  for w in $(xdotool search --onlyvisible --pid "$shell"); do
    grep -qiw "$(printf '0x%x' "$w")" <<<"$tree" && { echo "$w"; return 0; }
  done
  return 1
}
# The tray menu: a popup, so a window the window manager never sees, and not the icon.
tray_menu() {
  local w
  for w in $(xdotool search --onlyvisible --pid "$shell"); do
    [ "$w" = "$icon" ] && continue
    xwininfo -id "$w" | grep -q 'Override Redirect State: yes' && { echo "$w"; return 0; }
  done
  return 1
}
wait_for 100 tray_icon || fail "no tray icon of the shell"
icon=$(tray_icon)
# The icon may still be settling into the tray: click again until the menu shows.
menu=""
for _ in 1 2 3 4 5; do
  xdotool mousemove --window "$icon" 4 4 click 3
  if wait_for 50 tray_menu; then
    menu=$(tray_menu)
    break
  fi
done
[ -n "$menu" ] || fail "the tray menu did not open"
# "退出" is the menu's last item: click inside its bottom edge.
eval "$(xdotool getwindowgeometry --shell "$menu")"
xdotool mousemove --window "$menu" 20 $((HEIGHT - 8)) click 1

wait_for 300 bash -c "! kill -0 $shell" || { cat "$work/shell.log" >&2; fail "the shell did not end"; }
wait "$shell" || fail "the shell ended with $?"
# Not our child: once it ends it may linger as a zombie until the system reaps it.
host_gone() { ! kill -0 "$host" 2>/dev/null || [[ "$(ps -o stat= -p "$host")" == Z* ]]; }
wait_for 300 host_gone || fail "the host did not end"
# It closed on the exit request; it was not stopped by the shell.
grep -q "exit: host" "$work/shell.log" && fail "the shell stopped the host instead of asking it"
echo "tray_exit: both programs ended"
