# What the scripts of this folder share, sourced after `name` (their messages' prefix) is set:
# a work folder removed at the end with every process they started, waits, a fresh program
# folder of the built programs, the ports a process listens on, and the tray menu's "退出".
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do { kill -9 "$p"; wait "$p"; } 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "$name: $*" >&2; exit 1; }
# Waits up to $1 tenths of a second for the command after it to succeed.
wait_for() {
  local n=$1; shift
  for _ in $(seq 1 "$n"); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  return 1
}

# program_folder <bin folder> <folder> [host program]: Tolvane and the host as "Ombrix" (the
# built one unless given), with a "Sys.bin", so no first-start dialog comes.
program_folder() {
  mkdir -p "$2"
  cp "$1/Tolvane" "$2/"
  cp "${3:-$1/Ombrix}" "$2/Ombrix"
  printf '%s' '<?xml version="1.0"?><omx3 title="" roomIp="127.0.0.1" allowLocal="true" marginRight="0" marginBottom="0" allowHide="false"/>' >"$2/Sys.bin"
}
# Every fixed port of the host moves to a free one.
for port in 554 1234 1235 5000 7000 9529 9530; do export "OMX_PORT_$port=0"; done
export QT_QPA_PLATFORM=xcb
export QT_LOGGING_RULES="omx.shell.info=true"

# The TCP and UDP ports a process listens on, "tcp 1234" a line.
listening() { ss -ltunpH | awk -v p="pid=$1," 'index($0, p) { n = split($5, a, ":"); print $1, a[n] }' | sort -u; }
# Every port of the list that something still listens on.
still_held() { ss -ltunH | awk '{ n = split($5, a, ":"); print $1, a[n] }' | sort -u | comm -12 - "$1"; }
# A process that is not ours may linger as a zombie until the system reaps it.
gone() { ! kill -0 "$1" 2>/dev/null || [[ "$(ps -o stat= -p "$1")" == Z* ]]; }

# A tray host at the top: without a window manager nothing keeps the bar, in the bottom-right
# corner, off the tray.
start_tray() {
  trayer --edge top --align right --widthtype request --height 32 --SetDockType true >"$work/trayer.log" 2>&1 &
  pids+=($!)
  wait_for 100 xdotool search --classname '^panel$' || fail "no tray host"
}
# click_tray_exit <shell pid>: a right click on the shell's tray icon opens its menu, and a
# click on "退出", the menu's last item.
click_tray_exit() {
  local shell=$1 panel icon menu
  panel=$(xdotool search --classname '^panel$' | head -n1)
  # The tray icon: the shell's window embedded in the tray host (the shell's bar shows as well).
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
  eval "$(xdotool getwindowgeometry --shell "$menu")"
  xdotool mousemove --window "$menu" 20 $((HEIGHT - 8)) click 1
}
