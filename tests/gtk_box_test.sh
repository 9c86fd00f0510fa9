#!/usr/bin/env bash
# The real GTK box under a private Xvfb: find it by its title, answer it with
# real key events, and check the exit code; then make the toolkit fail under
# the box in every way we know and check that no fault reads as an answer.
set -u
usage="usage: gtk_box_test.sh QUIVO NO-WORKER-THREAD-MODULE PRELOADABLE-QUIVO"
quivo=${1:?$usage}
no_thread=${2:?$usage}
# quivo is linked whole and takes no preloaded library: the same program
# linked against the shared C library, beside it, takes the one that keeps
# it from starting threads.
preloadable=${3:?$usage}
here=$(cd "$(dirname "$0")" && pwd)
# Reads a box through the accessibility tree, as a screen reader does.
a11y=$here/box_a11y.py
screen_width=1024
screen_height=768
export LC_ALL=C.UTF-8
unset LANGUAGE

passed=0
failed=0
pass() { passed=$((passed + 1)); printf 'ok   %s\n' "$1"; }
fail() { failed=$((failed + 1)); printf 'FAIL %s: %s\n' "$1" "$2"; }

# A display number nobody uses, and a server that is gone when we are:
# every server started is in xvfb_pids for the cleanup. -noreset: a server
# that resets when its last client leaves turns away a box that connects
# meanwhile ("cannot open display"), as when one row's box ends just before
# the next row's starts.
xvfb_pids=()
start_xvfb() {
  local n
  for n in $(seq 90 140); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 "${screen_width}x${screen_height}x24" -nolisten tcp -noreset >/dev/null 2>&1 &
    xvfb_pid=$!
    xvfb_pids+=("$xvfb_pid")
    for _ in $(seq 50); do
      [ -e "/tmp/.X11-unix/X$n" ] && { display=":$n"; return 0; }
      kill -0 "$xvfb_pid" 2>/dev/null || break
      sleep 0.1
    done
  done
  echo "cannot start Xvfb" >&2
  exit 1
}

# wait_window TITLE [TRIES]: the id of the mapped window with exactly that
# title, looking every 0.1 s.
wait_window() {
  local id
  for _ in $(seq "${2:-100}"); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}

# finish NAME EXPECTED PID [PROBLEM]: waits for the box's process and expects
# no PROBLEM, the exit code EXPECTED and nothing on standard error.
finish() {
  local code
  wait "$3"
  code=$?
  if [ -n "${4:-}" ]; then
    fail "$1" "$4"
  elif [ "$code" != "$2" ]; then
    fail "$1" "exit $code, expected $2"
  elif [ -s "$work/err" ]; then
    fail "$1" "standard error was: $(head -c 300 "$work/err")"
  else
    pass "$1"
  fi
}

# answer NAME EXPECTED TITLE KEYS... -- ARGS...: shows the box with ARGS,
# presses each of KEYS in turn, and expects the exit code EXPECTED.
answer() {
  local name=$1 expected=$2 title=$3
  shift 3
  local keys=()
  while [ "$1" != "--" ]; do keys+=("$1"); shift; done
  shift
  timeout 20 env LC_ALL="${box_locale:-$LC_ALL}" "$quivo" "$@" 2>"$work/err" &
  local pid=$! id
  if ! id=$(wait_window "$title"); then
    kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
    fail "$name" "no window titled '$title' ($(head -c 300 "$work/err"))"
    return
  fi
  xdotool windowfocus --sync "$id" 2>/dev/null
  for key in "${keys[@]}"; do
    xdotool key --clearmodifiers "$key"
    sleep 0.3
  done
  finish "$name" "$expected" "$pid"
  finish "$name" "$expected" "$pid"
}

# inside_screen ID TITLE: prints what of the box (window ID, titled TITLE)
# lies outside the screen: the window, or a button as the accessibility
# tree places it.
inside_screen() {
  local X Y WIDTH HEIGHT SCREEN x y w h
  eval "$(xdotool getwindowgeometry --shell "$1")"
  if [ "$X" -lt 0 ] || [ "$Y" -lt 0 ] || [ $((X + WIDTH)) -gt "$screen_width" ] ||
    [ $((Y + HEIGHT)) -gt "$screen_height" ]; then
    echo "the window is ${WIDTH}x${HEIGHT}+$X+$Y on a ${screen_width}x$screen_height screen"
  fi
  if ! timeout 30 /usr/bin/python3 "$a11y" "$2" >"$work/tree" 2>&1; then
    echo "no buttons in the accessibility tree: $(head -c 300 "$work/tree")"
  fi
  local kind name extents
  while IFS=$'\t' read -r kind name extents _; do
    [ "$kind" = button ] || continue
    IFS=, read -r x y w h <<<"$extents"
    if [ "$x" -lt 0 ] || [ "$y" -lt 0 ] || [ $((x + w)) -gt "$screen_width" ] ||
      [ $((y + h)) -gt "$screen_height" ]; then
      echo "the button $name is at ${w}x$h+$x+$y"
    fi
  done <"$work/tree"
}

# readable NAME TITLE EXPECTED -- ARGS...: the box that ARGS show lies on the
# screen with all its buttons, a screen reader gets the whole message, which
# is the file EXPECTED ("-": not compared), and Return answers it with 0.
readable() {
  local name=$1 title=$2 expected=$3
  shift 4
  timeout 60 "$quivo" "$@" 2>"$work/err" &
  local pid=$! id problem
  if ! id=$(wait_window "$title" 300); then
    kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
    fail "$name" "no window titled '$title' ($(head -c 300 "$work/err"))"
    return
  fi
  problem=$(inside_screen "$id" "$title")
  if [ -z "$problem" ] && [ "$expected" != - ]; then
    timeout 60 /usr/bin/python3 "$a11y" --message "$title" >"$work/read" 2>"$work/a11y-err"
    cmp -s "$work/read" "$expected" ||
      problem="a screen reader gets $(wc -c <"$work/read") bytes, not $(wc -c <"$expected"), ending '$(tail -c 80 "$work/read")' $(head -c 300 "$work/a11y-err")"
  fi
  xdotool windowfocus --sync "$id" 2>/dev/null
  xdotool key --clearmodifiers Return
  finish "$name" 0 "$pid" "$problem"
}

# Ctrl+C puts the box on the clipboard in Windows' layout and leaves the box
# up: Escape then answers it.
copy_case() {
  local name="Ctrl+C copies the box, which stays up" pid id
  timeout 20 "$quivo" -ync -t copy-me "$(printf 'first line\nsecond_line\tend')" 2>"$work/err" &
  pid=$!
  if ! id=$(wait_window copy-me); then
    kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
    fail "$name" "no window ($(head -c 300 "$work/err"))"
    return
  fi
  xdotool windowfocus --sync "$id" 2>/dev/null
  xdotool key --clearmodifiers ctrl+c
  sleep 0.3
  timeout 5 xclip -o -selection clipboard >"$work/clip" 2>&1
  local rule=---------------------------
  printf '%s\ncopy-me\n%s\nfirst line\nsecond_line\tend\n%s\nYes   No   Cancel   \n%s\n' \
    "$rule" "$rule" "$rule" "$rule" >"$work/clip-expected"
  local problem=""
  cmp -s "$work/clip" "$work/clip-expected" ||
    problem="the clipboard holds: $(od -c "$work/clip" | head -n 12)"
  xdotool search --onlyvisible --name '^copy-me$' >/dev/null 2>&1 ||
    problem="the box went away after the copy"
  xdotool key --clearmodifiers Escape
  finish "$name" 2 "$pid" "$problem"
}

# expect_exit NAME EXPECTED STDERR_PATTERN -- COMMAND...: no box expected.
expect_exit() {
  local name=$1 expected=$2 pattern=$3
  shift 4
  local code
  # setsid: without a controlling terminal, so the terminal box cannot step in.
  setsid -w timeout 10 "$@" >"$work/out" 2>"$work/err" </dev/null
  code=$?
  if [ "$code" != "$expected" ]; then
    fail "$name" "exit $code, expected $expected ($(head -c 300 "$work/err"))"
  elif ! grep -q -- "$pattern" "$work/err"; then
    fail "$name" "standard error was: $(head -c 300 "$work/err")"
  elif [ "$(wc -l <"$work/err")" != 1 ]; then
    fail "$name" "expected one line on standard error, got: $(cat "$work/err")"
  else
    pass "$name"
  fi
}

work=$(mktemp -d)
# Servers are in xvfb_pids; anything else a row starts goes in extra_pids.
extra_pids=()
cleanup() {
  local pid
  for pid in "${xvfb_pids[@]}" "${extra_pids[@]}"; do
    kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  done
  rm -rf "$work"
}
trap cleanup EXIT
start_xvfb
export DISPLAY=$display
unset WAYLAND_DISPLAY

run_cases() {
  answer "-yn: n answers No" 1 "確認" n -- -yn -t 確認 "上書きしますか？"
  answer "-yn: Return is Yes" 0 "yn-return" Return -- -yn -t yn-return msg
  answer "-yn: Escape does nothing, then y" 0 "yn-escape" Escape y -- -yn -t yn-escape msg
  answer "-okcan: Escape is Cancel" 2 "oc-escape" Escape -- -okcan -t oc-escape msg
  answer "-ok: Escape is OK" 0 "ok-escape" Escape -- -t ok-escape msg
  answer "-ync: c is Cancel" 2 "ync-c" c -- -ync -t ync-c msg
  answer "-ari: Return is Abort" 2 "ari-return" Return -- -ari -t ari-return msg
  answer "-ari: Alt+i is Ignore" 1 "ari-alt" alt+i -- -ari -t ari-alt msg
  answer "-ari: Escape does nothing, then r" 0 "ari-escape" Escape r -- -ari -t ari-escape msg
  answer "-retcan: Return is Retry" 0 "rc-return" Return -- -retcan -t rc-return msg
  answer "-retcan: Escape is Cancel" 2 "rc-escape" Escape -- -retcan -t rc-escape msg
  readable "--dhelp: the box fits the screen, OK gives 0" "quivo コマンド情報" - -- --dhelp
  answer "missing file: any button gives 128" 128 "ファイルが見つかりません ： missing.txt" Return -- -file missing.txt
  answer "invalid UTF-8 and markup shown, Return" 0 "bad-text" Return -- \
    -t bad-text "$(printf '<b>x</b> &amp; \xfe\xff %%s%%n')"
  answer "-top box, o answers" 0 "top" o -- -top -t top msg
  # An EUC-JP locale: the program's own title reads right, the message is
  # taken in the locale's charset.
  box_locale=ja_JP.EUC-JP answer "EUC-JP locale: the built-in title" 0 "だめ！！" Return -- \
    -stop "$(printf '\xa4\xb3\xa4\xf3')"
  box_locale=ja_JP.EUC-JP answer "EUC-JP locale: built-in and file name in one title" 128 \
    "ファイルが見つかりません ： 名前" Return -- -file "$(printf '\xcc\xbe\xc1\xb0')"

  # Long text scrolls inside a box that fits the screen.
  seq -f 'line %06g of a long message, with words enough to wrap' 1 19000 >"$work/1mb.txt"
  readable "1 MB message: on the screen, all of it readable, Return answers" big "$work/1mb.txt" \
    -- -yn -t big -file "$work/1mb.txt"
  { head -c 30000 /dev/zero | tr '\0' x; echo; } >"$work/long-line.txt"
  readable "30,000 characters without a space wrap inside the screen" long-line \
    "$work/long-line.txt" -- -t long-line -file "$work/long-line.txt"
  copy_case

  # Nobody answers: 255 while the box is still up, between 1 and 2.4 s.
  local start end code
  start=$(date +%s%N)
  timeout 10 "$quivo" -yn -time 1 -t timeout msg 2>/dev/null
  code=$?
  end=$(date +%s%N)
  local ms=$(((end - start) / 1000000))
  if [ "$code" = 255 ] && [ "$ms" -ge 1000 ] && [ "$ms" -le 2400 ]; then
    pass "-time 1 gives 255 (${ms} ms)"
  else
    fail "-time 1" "exit $code after ${ms} ms"
  fi
}
# speaks NAME LOCALE BUTTONS KEY EXPECTED -- ARGS...: shows the box with
# ARGS under LOCALE, expects the buttons' accessible names BUTTONS (left to
# right, joined by |), presses KEY and expects the exit code EXPECTED.
speaks() {
  local name=$1 locale=$2 buttons=$3 key=$4 expected=$5
  shift 6
  # A title with nothing that xdotool's pattern would take as one.
  local title
  title=$(printf '%s' "$name" | tr -c 'A-Za-z0-9' '-')
  LC_ALL=$locale timeout 20 "$quivo" -t "$title" "$@" 2>"$work/err" &
  local pid=$! id names
  if ! timeout 15 /usr/bin/python3 "$a11y" "$title" >"$work/tree" 2>"$work/a11y-err" ||
    ! id=$(wait_window "$title"); then
    kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
    fail "$name" "no box in the accessibility tree ($(head -c 300 "$work/a11y-err"))"
    return
  fi
  names=$(awk -F'\t' '$1 == "button" { printf "%s%s", sep, $2; sep = "|" }' "$work/tree")
  if [ "$names" != "$buttons" ]; then
    kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
    fail "$name" "buttons read '$names', expected '$buttons'"
    return
  fi
  xdotool windowfocus --sync "$id" 2>/dev/null
  xdotool key --clearmodifiers "$key"
  finish "$name" "$expected" "$pid"
}

locale_cases() {
  speaks "ja -ari: i is 無視" ja_JP.UTF-8 "中止(A)|無視(I)|再試行(R)" i 1 -- -ari msg
  speaks "ja -ync: n is いいえ" ja_JP.UTF-8 "キャンセル(C)|いいえ(N)|はい(Y)" n 1 -- -ync msg
  speaks "ja -oc: c is キャンセル" ja_JP.UTF-8 "キャンセル(C)|OK(O)" c 2 -- -oc msg
  speaks "de -yn: j is Ja" de_DE.UTF-8 "Nein|Ja" j 0 -- -yn msg
  speaks "de -rc: a is Abbrechen" de_DE.UTF-8 "Abbrechen|Wiederholen" a 2 -- -rc msg
  speaks "de -ari: Alt+w is Wiederholen" de_DE.UTF-8 "Abbrechen|Ignorieren|Wiederholen" alt+w 0 \
    -- -ari msg
}

# The time left, read twice a second or more apart: it counts down from the
# full timeout, the buttons stay where they are with the focus where it was,
# and the box still ends with 255.
countdown_case() {
  local name="countdown under ja" first second code
  LC_ALL=ja_JP.UTF-8 timeout 20 "$quivo" -yn -time 6 -t countdown msg 2>"$work/err" &
  local pid=$! id
  if ! id=$(wait_window countdown); then
    kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
    fail "$name" "no box"
    return
  fi
  xdotool windowfocus --sync "$id" 2>/dev/null
  timeout 15 /usr/bin/python3 "$a11y" countdown >"$work/first"
  local t1=$(date +%s%N)
  sleep 1.2
  timeout 15 /usr/bin/python3 "$a11y" countdown >"$work/second"
  local t2=$(date +%s%N)
  wait "$pid"
  code=$?
  first=$(sed -n 's/^label\t\([0-9]*\) 秒後に閉じます$/\1/p' "$work/first")
  second=$(sed -n 's/^label\t\([0-9]*\) 秒後に閉じます$/\1/p' "$work/second")
  if [ "$code" != 255 ]; then
    fail "$name" "exit $code, expected 255"
  elif [ -z "$first" ] || [ -z "$second" ]; then
    fail "$name" "no time left in the tree: $(tr '\t\n' ' /' <"$work/first")"
  # Reading the tree takes a while on a loaded machine: the first read may
  # come up to two seconds after the box appeared.
  elif [ "$first" -lt 4 ] || [ "$first" -gt 6 ] || [ "$second" -gt $((first - 1)) ] ||
    [ "$second" -lt 0 ]; then
    fail "$name" "read $first s, then $second s $(((t2 - t1) / 1000000)) ms later"
  elif [ "$(grep '^button' "$work/first")" != "$(grep '^button' "$work/second")" ]; then
    fail "$name" "the buttons changed: $(grep '^button' "$work/first" "$work/second" | tr '\t\n' ' /')"
  elif ! grep -q $'^button\tはい(Y)\t.*\tfocused$' "$work/second"; then
    fail "$name" "the default button lost the focus: $(tr '\t\n' ' /' <"$work/second")"
  else
    pass "$name: $first s, then $second s $(((t2 - t1) / 1000000)) ms later, then 255"
  fi
}

# shot OUT -- ARGS...: shows the box titled "icon" with ARGS in the caller's
# environment, under strace; puts its pixels (xwd, once two dumps in a row
# agree) in OUT, its accessible tree in OUT.a11y, the files it opened in
# OUT.files, its standard error in OUT.err and its exit code in OUT.code.
shot() {
  local out=$1
  shift 2
  rm -f "$out" "$out".*
  timeout 30 strace -f -qq -e trace=open,openat -o "$out.files" "$quivo" -t icon "$@" \
    2>"$out.err" &
  local pid=$! id
  if id=$(wait_window icon); then
    for _ in $(seq 20); do
      sleep 0.2
      xwd -silent -id "$id" >"$out.new" 2>/dev/null || continue
      cmp -s "$out.new" "$out" && break
      mv "$out.new" "$out"
    done
    timeout 20 /usr/bin/python3 "$a11y" icon >"$out.a11y" 2>&1
    xdotool windowfocus --sync "$id" 2>/dev/null
    xdotool key Escape
  else
    kill "$pid" 2>/dev/null
  fi
  wait "$pid"
  echo $? >"$out.code"
}

# same NAME A B: the boxes in A and B look and read the same, and both ended
# with OK and nothing on standard error.
same() {
  local problem=""
  for out in "$2" "$3"; do
    [ -s "$out" ] || problem="$problem; no box for $(basename "$out")"
    [ "$(cat "$out.code")" = 0 ] || problem="$problem; $(basename "$out") exit $(cat "$out.code")"
    [ -s "$out.err" ] && problem="$problem; $(basename "$out") said: $(head -c 200 "$out.err")"
  done
  cmp -s "$2" "$3" || problem="$problem; the pixels differ"
  grep -q $'^icon\t.*\t48x48$' "$2.a11y" || problem="$problem; no icon in: $(head -c 300 "$2.a11y")"
  cmp -s "$2.a11y" "$3.a11y" || problem="$problem; the accessible trees differ"
  if [ -n "$problem" ]; then fail "$1" "${problem#; }"; else pass "$1"; fi
}

# The icon is looked up through the theme once and then loaded from the
# file kept in the cache: it must look and read exactly as the theme's,
# and never outlive a change of theme or icon.
icon_cases() {
  local dir="$work/icon" adwaita=/usr/share/icons/Adwaita/48x48/legacy
  mkdir -p "$dir/config/gtk-3.0" "$dir/data/icons/QuivoTest/48x48/status"
  export XDG_CACHE_HOME="$dir/cache"

  shot "$dir/asked" -- -q msg
  shot "$dir/kept" -- -q msg
  same "icon: the kept answer looks and reads as the theme's" "$dir/asked" "$dir/kept"
  if ! grep -q "dialog-question.png" "$dir/cache/quivo/icons" 2>/dev/null; then
    fail "icon: answer kept" "$(cat "$dir/cache/quivo/icons" 2>&1)"
  # The theme reads its icon-theme.cache files (the cursor theme, which the
  # text's pointer loads, reads only an index.theme).
  elif grep -q "icon-theme.cache" "$dir/kept.files" ||
    ! grep -q "icon-theme.cache" "$dir/asked.files"; then
    fail "icon: answer kept" "the second box asked the theme too"
  else
    pass "icon: the second box skips the theme's lookup"
  fi

  # A theme of the user's own that inherits the default and lacks the icon,
  # then gains it, then has it replaced: each box shows what the theme says
  # (a box with an empty cache shows that).
  printf '[Settings]\ngtk-icon-theme-name=QuivoTest\n' >"$dir/config/gtk-3.0/settings.ini"
  printf '[Icon Theme]\nName=QuivoTest\nInherits=Adwaita\nDirectories=48x48/status\n\n%s\n' \
    '[48x48/status]
Size=48
Context=Status
Type=Fixed' >"$dir/data/icons/QuivoTest/index.theme"
  export XDG_CONFIG_HOME="$dir/config" XDG_DATA_HOME="$dir/data"
  shot "$dir/inherited" -- -q msg
  same "icon: another theme that inherits it" "$dir/asked" "$dir/inherited"
  local change
  for change in dialog-warning dialog-error; do
    cp "$adwaita/$change.png" "$dir/data/icons/QuivoTest/48x48/status/dialog-question.png"
    shot "$dir/$change" -- -q msg
    XDG_CACHE_HOME="$dir/fresh-$change" shot "$dir/$change-theme" -- -q msg
    same "icon: the theme's new icon ($change) at once" "$dir/$change" "$dir/$change-theme"
  done
  if cmp -s "$dir/asked" "$dir/dialog-warning" || cmp -s "$dir/dialog-warning" "$dir/dialog-error"; then
    fail "icon: changes shown" "a box still showed the icon from before the change"
  fi
  unset XDG_CONFIG_HOME XDG_DATA_HOME

  # A cache that cannot be written, or holds rubbish, changes nothing.
  touch "$dir/not-a-folder"
  XDG_CACHE_HOME="$dir/not-a-folder" shot "$dir/unwritable" -- -q msg
  same "icon: a cache that cannot be written" "$dir/asked" "$dir/unwritable"
  printf '[dialog-question]\nfile=%s\ndigest=0\n\0\377' "$adwaita/dialog-error.png" \
    >"$dir/cache/quivo/icons"
  shot "$dir/rubbish" -- -q msg
  same "icon: a cache that holds rubbish" "$dir/asked" "$dir/rubbish"
  unset XDG_CACHE_HOME
}

# One answered box under valgrind: no definite leak whose allocation our own
# code made (the first frame past the allocator is in quivo or main).
valgrind_case() {
  command -v valgrind >/dev/null || { fail "valgrind" "valgrind is not installed"; return; }
  timeout 120 valgrind --leak-check=full --show-leak-kinds=definite --num-callers=40 \
    "$quivo" -yn -t valgrind msg 2>"$work/valgrind" &
  local pid=$! id code
  if ! id=$(wait_window valgrind 300); then
    kill "$pid"; wait "$pid"
    fail "valgrind" "no box"
    return
  fi
  xdotool windowfocus --sync "$id" 2>/dev/null
  xdotool key y
  wait "$pid"
  code=$?
  local ours
  ours=$(awk '/are definitely lost/ { record = 1; next }
              record && /^==[0-9]+== *$/ { record = 0; next }
              record && /(at|by) 0x/ && !/malloc|calloc|realloc|operator new|memalign/ {
                if ($0 ~ /quivo::|: main /) print; record = 0 }' "$work/valgrind")
  if [ "$code" != 0 ]; then
    fail "valgrind" "exit $code"
  elif [ -n "$ours" ]; then
    fail "valgrind" "definite leaks allocated by quivo: $ours"
  else
    pass "valgrind: answered box, no definite leak of ours ($(grep -o 'definitely lost: [0-9,]* bytes' "$work/valgrind" || echo 'definitely lost: 0 bytes') in libraries)"
  fi
}

dbus-run-session -- bash -c "$(declare -f pass fail wait_window finish answer inside_screen \
  readable copy_case run_cases valgrind_case speaks locale_cases countdown_case shot same \
  icon_cases); quivo='$quivo' a11y='$a11y' work='$work' screen_width=$screen_width \
  screen_height=$screen_height passed=0 failed=0; \
  run_cases; locale_cases; countdown_case; icon_cases; valgrind_case; \
  echo \"\$passed \$failed\" >'$work/counts'" \
  2> >(grep -v -e '^dbus-daemon' -e '^SpiRegistry daemon' >&2)
read -r p f <"$work/counts"
passed=$((passed + p))
failed=$((failed + f))

# No box can be shown: one line on standard error, the preset code, no hang.
expect_exit "no display at all" 128 "no display" -- env -u DISPLAY -u WAYLAND_DISPLAY "$quivo" -yn msg
expect_exit "display refuses the connection" 128 "cannot open display" -- env DISPLAY=:1999 "$quivo" -yn msg
expect_exit "no display, --dhelp keeps its code" 0 "no display" -- env -u DISPLAY "$quivo" --dhelp

# --- Faults under the box --------------------------------------------------------
# Whatever breaks under the toolkit, quivo ends with the preset code (128 for
# a question) or 129 and one line of its own, the last on standard error (the
# toolkit may have had its say before it): never with a button's code, never
# by a signal. Every row is bounded by `timeout`.

faults=$work/faults
mkdir -p "$faults/bin" "$faults/cut" "$faults/preload"
chmod 755 "$work" "$faults" "$faults/bin" "$faults/cut" "$faults/preload"
cp "$quivo" "$(dirname "$quivo")/quivo-gtk" "$faults/bin/"
cp "$quivo" "$faults/cut/"
head -c 16384 "$(dirname "$quivo")/quivo-gtk" >"$faults/cut/quivo-gtk"
chmod 755 "$faults/cut/quivo-gtk"
# Named quivo, as the "program fail" box's title is the program's name.
cp "$preloadable" "$faults/preload/quivo"
cp "$(dirname "$quivo")/quivo-gtk" "$faults/preload/"
# No session bus and none started for the display; no accessibility bus.
fault_env=(env NO_AT_BRIDGE=1 "DBUS_SESSION_BUS_ADDRESS=unix:path=$faults/no-bus")

# check_fault NAME EXPECTED LINE: the last run, from $code and $work/err.
# LINE is quivo's line byte for byte, or "*" for any. EXPECTED "no-answer"
# takes 128 or 129 with a line, or 255 with none (the box came up after all
# and timed out): the outcome where a limit cuts somewhere inside GTK.
check_fault() {
  local name=$1 expected=$2 line=$3 last ours
  last=$(tail -n 1 "$work/err")
  ours=$(grep -c '^quivo: ' "$work/err")
  if [ "$expected" = no-answer ]; then
    case $code in
      128 | 129) expected=$code ;;
      255) [ "$ours" = 0 ] && { pass "$name: the box came up and timed out"; return; } ;;
    esac
  fi
  if [ "$code" != "$expected" ]; then
    fail "$name" "exit $code, expected $expected ($(tail -c 300 "$work/err"))"
  elif [ "$ours" != 1 ]; then
    fail "$name" "expected one line of quivo's, got: $(cat "$work/err")"
  elif [[ $last != quivo:* ]] || { [ "$line" != "*" ] && [ "$last" != "$line" ]; }; then
    fail "$name" "last line on standard error: $last"
  else
    pass "$name ($code, $last)"
  fi
}

# box_then ON TITLE ACTION...: a Yes/No box titled TITLE on display ON; once
# it is up, ACTION runs. Leaves quivo's exit code in $code.
box_then() {
  local on=$1 title=$2 pid
  shift 2
  setsid -w timeout 20 "${fault_env[@]}" DISPLAY="$on" "$quivo" -yn -t "$title" msg \
    2>"$work/err" </dev/null &
  pid=$!
  if DISPLAY=$on wait_window "$title" >/dev/null; then
    "$@"
  else
    kill "$pid"
  fi
  wait "$pid"
  code=$?
}

close_window() { xdotool search --name "^$1\$" windowclose 2>/dev/null; }

# window_gone TITLE: no window titled TITLE within 2 s.
window_gone() {
  for _ in $(seq 20); do
    [ -z "$(xdotool search --name "^$1\$" 2>/dev/null)" ] && return 0
    sleep 0.1
  done
  return 1
}

fault_rows() {
  box_then "$display" closed close_window closed
  check_fault "another client destroys the box's window" 128 \
    "quivo: another program destroyed the box's window"

  local saved_pid=$xvfb_pid saved_display=$display
  start_xvfb
  box_then "$display" lost kill "$xvfb_pid"
  xvfb_pid=$saved_pid
  display=$saved_display
  check_fault "the X server dies while the box is up" 128 \
    "quivo: the connection to the display was lost"

  # A TCP port for the proxy; the display's own socket behind it.
  local n proxy=
  for n in $(seq 160 199); do
    /usr/bin/python3 "$here/cut_proxy.py" $((6000 + n)) "/tmp/.X11-unix/X${display#:}" 10240 \
      >"$faults/proxy" 2>/dev/null &
    proxy=$!
    for _ in $(seq 50); do
      grep -q ready "$faults/proxy" || ! kill -0 "$proxy" 2>/dev/null && break
      sleep 0.1
    done
    grep -q ready "$faults/proxy" && break
    kill "$proxy" 2>/dev/null
    wait "$proxy" 2>/dev/null
    proxy=
  done
  if [ -z "$proxy" ]; then
    fail "cutting proxy" "no free port for it"
  else
    extra_pids+=("$proxy")
    setsid -w timeout 20 "${fault_env[@]}" DISPLAY="127.0.0.1:$n" "$quivo" -yn -time 3 -t cut msg \
      2>"$work/err" </dev/null
    code=$?
    check_fault "the X connection breaks while GTK starts (cut after 10 KB)" 128 \
      "quivo: the connection to the display was lost"
    kill "$proxy"
    wait "$proxy" 2>/dev/null
    extra_pids=()
  fi

  setsid -w timeout 20 "${fault_env[@]}" DISPLAY="$display" "$faults/cut/quivo" -yn msg \
    2>"$work/err" </dev/null
  code=$?
  check_fault "a truncated quivo-gtk beside the binary" 128 \
    "quivo: cannot show the message box: no graphical box is available: starting $faults/cut/quivo-gtk ended its process by signal 11 (Segmentation fault), and there is no terminal to ask on"

  # Limits as a plain user: a user id of their own per row, so that no
  # process of an earlier row counts against the next.
  local uid=47100 limit
  for limit in --nproc=1 --nproc=2 --nproc=3 --nproc=4 --as=62914560 --as=83886080; do
    uid=$((uid + 1))
    mkdir -p "$faults/home$uid"
    chown "$uid:$uid" "$faults/home$uid"
    setsid -w timeout 20 setpriv --reuid="$uid" --regid="$uid" --clear-groups "${fault_env[@]}" \
      DISPLAY="$display" HOME="$faults/home$uid" prlimit "$limit" "$faults/bin/quivo" -yn -time 3 \
      -t limited msg 2>"$work/err" </dev/null
    code=$?
    if [ "$limit" = --nproc=1 ]; then
      check_fault "no thread, no process (ulimit -u 1 as a plain user)" 129 "quivo: program fail"
    else
      check_fault "prlimit $limit as a plain user" no-answer "*"
    fi
  done

  # The "program fail" box itself, where a box can be shown: only quivo's
  # own process is kept from starting threads.
  setsid -w timeout 20 "${fault_env[@]}" DISPLAY="$display" LD_PRELOAD="$no_thread" "$faults/preload/quivo" \
    -yn msg 2>"$work/err" </dev/null &
  local pid=$! id
  if id=$(wait_window quivo); then
    xdotool windowfocus --sync "$id" 2>/dev/null
    xdotool key Return
  else
    kill "$pid"
  fi
  wait "$pid"
  code=$?
  if [ "$code" = 129 ] && [ ! -s "$work/err" ]; then
    pass "no worker thread: the \"program fail\" box, OK gives 129"
  else
    fail "program fail box" "exit $code ($(head -c 300 "$work/err"))"
  fi

  # No box outlives quivo: the timeout, or a signal that ends quivo.
  timeout 20 "${fault_env[@]}" "$quivo" -yn -time 1 -t orphan-timeout msg 2>"$work/err"
  code=$?
  if [ "$code" = 255 ] && window_gone orphan-timeout; then
    pass "-time 1: 255, and the box is gone with quivo"
  else
    fail "-time 1, no orphan" "exit $code, window still there: $(window_gone orphan-timeout || echo yes)"
  fi
  local signal
  for signal in TERM KILL; do
    "${fault_env[@]}" "$quivo" -yn -t "orphan-$signal" msg 2>"$work/err" &
    pid=$!
    if wait_window "orphan-$signal" >/dev/null; then
      kill -"$signal" "$pid"
      wait "$pid"
      code=$?
      if [ "$code" = $((128 + $(kill -l "$signal"))) ] && window_gone "orphan-$signal"; then
        pass "kill -$signal quivo: the box goes with it"
      else
        fail "kill -$signal, no orphan" "exit $code, or the window stayed"
      fi
    else
      kill -KILL "$pid"
      wait "$pid"
      fail "kill -$signal" "the box never showed ($(head -c 300 "$work/err"))"
    fi
  done
}
fault_rows

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
