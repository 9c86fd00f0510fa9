#!/usr/bin/env bash
# -top on Wayland desktops, headless: on sway (wlroots, layer-shell) the box
# goes on the overlay layer; on mutter (GNOME, XWayland) it takes the X11
# path and stays above; on weston (neither) it shows as a normal window with
# a note on standard error.
#   wayland_top_test.sh QUIVO COLOUR-WINDOW
set -u
quivo=${1:?usage: wayland_top_test.sh QUIVO COLOUR-WINDOW}
colour=${2:?}
export LC_ALL=C.UTF-8
# No accessibility bus here; as another user GTK would stall looking for one.
export NO_AT_BRIDGE=1

passed=0
failed=0
pass() { passed=$((passed + 1)); printf 'ok   %s\n' "$1"; }
fail() { failed=$((failed + 1)); printf 'FAIL %s: %s\n' "$1" "$2"; }
work=$(mktemp -d)
pids=()
sessions=()
runtime_dirs=()
# stop PID: SIGTERM, then SIGKILL if it is still there after 5 s.
stop() {
  kill "$1" 2>/dev/null || return 0
  for _ in $(seq 50); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.1; done
  kill -KILL "$1" 2>/dev/null
}
cleanup() {
  for pid in "${pids[@]}"; do stop "$pid"; done
  # A D-Bus session ends its bus once the program in it has ended.
  for pid in "${sessions[@]}"; do stop "$pid"; done
  for pid in "${pids[@]}" "${sessions[@]}"; do wait "$pid" 2>/dev/null; done
  rm -rf "$work" "${runtime_dirs[@]}"
}
trap cleanup EXIT

# new_runtime_dir: a private XDG_RUNTIME_DIR, removed at the end, in $rt.
new_runtime_dir() {
  rt=$(mktemp -d -t quivo-wayland.XXXXXX)
  runtime_dirs+=("$rt")
  chmod 700 "$rt"
}

# wait_for PATH: up to 10 s for PATH to exist.
wait_for() {
  for _ in $(seq 100); do [ -e "$1" ] && return 0; sleep 0.1; done
  return 1
}

# --- sway: the overlay layer -------------------------------------------------

# The red under the centre of an 800x600 output, or the box there.
pixel() { timeout 10 grim -g "400,300 1x1" -t ppm - 2>/dev/null | tail -c 3 | od -An -tu1 | tr -s ' ' | sed 's/^ //'; }
red="255 0 0"

# keys_later KEYS...: types KEYS through a virtual keyboard 3.5 s from now.
# The keyboard must exist before the box maps: sway 1.7 gives a keyboard that
# appears later no focus on a layer surface that is already up (a real seat
# always has its keyboard). With a one-key keymap GTK does not find the key,
# so a spare key goes last.
keys_later() { wtype -s 3500 "$@" -k F24 & }

sway_case() {
  local name=$1 order=$2 expect_pixel=$3 keys=$4 expected=$5
  shift 5
  local box cw
  if [ "$order" = window-first ]; then
    "$colour" & cw=$!
    sleep 1
  fi
  # shellcheck disable=SC2086
  [ -n "$keys" ] && keys_later $keys
  "$quivo" "$@" 2>"$work/err" & box=$!
  sleep 1.5
  if [ "$order" = box-first ]; then
    "$colour" & cw=$!
    sleep 1
  fi
  local seen
  seen=$(pixel)
  local code=none
  if [ -n "$keys" ]; then
    for _ in $(seq 40); do kill -0 "$box" 2>/dev/null || break; sleep 0.1; done
  fi
  if kill -0 "$box" 2>/dev/null; then
    kill "$box"
    wait "$box" 2>/dev/null
  else
    wait "$box"
    code=$?
  fi
  kill "$cw"
  wait "$cw" 2>/dev/null
  if [ "$expect_pixel" = box ] && [ "$seen" = "$red" ]; then
    fail "$name" "the window covers the box"
  elif [ "$expect_pixel" = window ] && [ "$seen" != "$red" ]; then
    fail "$name" "the box is above the window ($seen)"
  elif [ "$code" != "$expected" ]; then
    fail "$name" "exit $code, expected $expected"
  elif [ -s "$work/err" ]; then
    fail "$name" "standard error: $(head -c 300 "$work/err")"
  else
    pass "$name"
  fi
}

# How many dark (text) pixels lie inside the light rectangle of the box; 0
# when there is no picture (a compositor that died).
dark_pixels() {
  timeout 10 grim -t ppm - 2>/dev/null | python3 -c '
import sys
data = sys.stdin.buffer.read()
# P6 header: magic, width, height, maximum, then RGB bytes.
fields, pos = [], 0
while len(fields) < 4 and pos < len(data):
    while pos < len(data) and data[pos:pos + 1].isspace():
        pos += 1
    start = pos
    while pos < len(data) and not data[pos:pos + 1].isspace():
        pos += 1
    fields.append(data[start:pos])
if len(fields) < 4 or fields[0] != b"P6":
    print(0)
    sys.exit()
width, height = int(fields[1]), int(fields[2])
pixels = data[pos + 1:]
def rgb(x, y):
    i = 3 * (y * width + x)
    return pixels[i:i + 3]
light = [(x, y) for y in range(0, height, 2) for x in range(0, width, 2) if min(rgb(x, y)) > 230]
if not light:
    print(0)
    sys.exit()
x0, x1 = min(p[0] for p in light), max(p[0] for p in light)
y0, y1 = min(p[1] for p in light), max(p[1] for p in light)
print(sum(1 for y in range(y0, y1 + 1) for x in range(x0, x1 + 1) if max(rgb(x, y)) < 120))'
}

# The layer surface has no title bar: the title is drawn inside the box. A
# long title must add text to the box that a one-letter title does not.
title_case() {
  local counts=()
  for title in T WWWWWWWWWWWWWWWW; do
    "$quivo" -top -yn -t "$title" msg 2>/dev/null &
    local box=$!
    sleep 1.5
    counts+=("$(dark_pixels)")
    kill "$box"
    wait "$box" 2>/dev/null
  done
  if [ "${counts[1]}" -gt $((counts[0] + 50)) ]; then
    pass "sway: the title is shown inside the box (${counts[0]} -> ${counts[1]} text pixels)"
  else
    fail "sway: the title inside the box" "text pixels ${counts[0]} and ${counts[1]}"
  fi
}

sway_tests() {
  # sway will not run as root; its socket serves root's clients all the same.
  local rt
  new_runtime_dir
  printf 'output HEADLESS-1 resolution 800x600\ndefault_border none\n' >"$rt/sway.conf"
  chmod 644 "$rt/sway.conf"
  chown 65534:65534 "$rt"
  setpriv --reuid=65534 --regid=65534 --clear-groups env -i XDG_RUNTIME_DIR="$rt" \
    WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
    sway -c "$rt/sway.conf" >"$work/sway.log" 2>&1 &
  pids+=($!)
  if ! wait_for "$rt/wayland-1"; then
    fail "sway" "did not start: $(tail -n 3 "$work/sway.log")"
    return
  fi
  export XDG_RUNTIME_DIR=$rt WAYLAND_DISPLAY=wayland-1
  # An X display is there too; on wlroots the layer still wins.
  export DISPLAY=:1999
  sway_case "sway: -top over a window opened before, Return" window-first box "-k Return" 0 \
    -top -yn -t top msg
  sway_case "sway: -top under a window opened after, Escape" box-first box "-k Escape" 2 \
    -top -oc -t top msg
  sway_case "sway: -top, the mnemonic n" window-first box "-k n" 1 -top -yn -t top msg
  sway_case "sway: no -top, a window opened after covers it" box-first window "" none \
    -yn -t plain msg
  sway_case "sway: -top -time 5 is not on the layer" box-first window "" none \
    -top -time 5 -yn -t timed msg
  title_case
  grim "$work/sway.png" 2>/dev/null
  unset XDG_RUNTIME_DIR WAYLAND_DISPLAY DISPLAY
}

# --- mutter: the X11 path --------------------------------------------------------

mutter_case() {
  local name=$1 expect_last=$2
  shift 2
  "$quivo" "$@" -t stacking msg 2>"$work/err" & local box=$!
  sleep 2
  GDK_BACKEND=x11 "$colour" & local cw=$!
  sleep 2
  local boxid colourid
  boxid=$(xdotool search --name '^stacking$' | head -n 1)
  colourid=$(xdotool search --name '^colour$' | head -n 1)
  xdotool windowactivate --sync "$colourid" 2>/dev/null
  sleep 0.5
  local last
  last=$(xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*, //; s/.*# //')
  kill "$box" "$cw"
  wait "$box" "$cw" 2>/dev/null
  if [ -z "$boxid" ]; then
    fail "$name" "no box on the X display ($(head -c 300 "$work/err"))"
  elif [ "$expect_last" = yes ] && [ "$((last))" != "$boxid" ]; then
    fail "$name" "the box is not on top of the stacking order"
  elif [ "$expect_last" = no ] && [ "$((last))" = "$boxid" ]; then
    fail "$name" "the box stayed above without -top"
  elif grep -v -e '^$' -e 'Gtk-' -e 'Gdk-' "$work/err" | grep -q .; then
    fail "$name" "standard error: $(head -c 300 "$work/err")"
  else
    pass "$name"
  fi
}

mutter_tests() {
  local rt before display=""
  new_runtime_dir
  before=$(ls /tmp/.X11-unix 2>/dev/null)
  # mutter in a D-Bus session of its own; its own pid is what must end.
  env -i PATH="$PATH" HOME="$HOME" XDG_RUNTIME_DIR="$rt" dbus-run-session -- \
    sh -c 'echo $$ >"$0"; exec mutter --wayland --headless --virtual-monitor 800x600 \
    --wayland-display=wayland-q' "$work/mutter.pid" >"$work/mutter.log" 2>&1 &
  sessions+=($!)
  wait_for "$work/mutter.pid" && pids+=("$(cat "$work/mutter.pid")")
  if ! wait_for "$rt/wayland-q"; then
    fail "mutter" "did not start: $(tail -n 3 "$work/mutter.log")"
    return
  fi
  # Its XWayland takes the first free display number.
  for _ in $(seq 50); do
    for x in $(ls /tmp/.X11-unix 2>/dev/null); do
      grep -qx "$x" <<<"$before" || { display=":${x#X}"; break; }
    done
    [ -n "$display" ] && break
    sleep 0.1
  done
  export XDG_RUNTIME_DIR=$rt WAYLAND_DISPLAY=wayland-q DISPLAY=$display
  XAUTHORITY=$(ls "$rt"/.mutter-Xwaylandauth.* 2>/dev/null | head -n 1)
  export XAUTHORITY
  mutter_case "mutter: -top takes XWayland and stays last in the stacking order" yes -top -yn
  # The control: the same box on X11 without -top goes under the window.
  GDK_BACKEND=x11 mutter_case "mutter: without -top another window goes above" no -yn
  unset XDG_RUNTIME_DIR WAYLAND_DISPLAY DISPLAY XAUTHORITY
}

# --- weston: no layer, no X ----------------------------------------------------------

weston_tests() {
  local rt
  new_runtime_dir
  env -i PATH="$PATH" HOME="$HOME" XDG_RUNTIME_DIR="$rt" \
    weston --backend=headless-backend.so --socket=wayland-w --idle-time=0 >"$work/weston.log" 2>&1 &
  local weston=$!
  pids+=("$weston")
  if ! wait_for "$rt/wayland-w"; then
    fail "weston" "did not start: $(tail -n 3 "$work/weston.log")"
    return
  fi
  XDG_RUNTIME_DIR=$rt WAYLAND_DISPLAY=wayland-w DISPLAY= "$quivo" -top -yn -t plain msg \
    2>"$work/err" &
  local box=$!
  sleep 2
  if ! kill -0 "$box" 2>/dev/null; then
    wait "$box"
    fail "weston: -top" "the box did not stay up (exit $?): $(head -c 300 "$work/err")"
  elif [ "$(grep -c 'no way to keep the box on top' "$work/err")" != 1 ]; then
    fail "weston: -top" "no note on standard error: $(head -c 300 "$work/err")"
  else
    pass "weston: -top shows the box and says it cannot keep it on top"
  fi
  kill "$box" 2>/dev/null
  wait "$box" 2>/dev/null

  # The compositor dies under a box that is up: GDK ends its process, and
  # quivo ends with the preset code and its line, last on standard error.
  XDG_RUNTIME_DIR=$rt WAYLAND_DISPLAY=wayland-w DISPLAY= timeout 20 "$quivo" -yn -t gone msg \
    2>"$work/err" </dev/null &
  box=$!
  sleep 2
  kill "$weston"
  wait "$box"
  local code=$? last
  last=$(tail -n 1 "$work/err")
  if [ "$code" = 128 ] && [ "$last" = "quivo: the connection to the display was lost" ] &&
    [ "$(grep -c '^quivo: ' "$work/err")" = 1 ]; then
    pass "weston dies under the box: 128 and quivo's line"
  else
    fail "weston dies under the box" "exit $code: $(tail -c 300 "$work/err")"
  fi
}

sway_tests
mutter_tests
weston_tests
echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
