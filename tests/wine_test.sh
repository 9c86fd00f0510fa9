#!/usr/bin/env bash
# The Windows build end to end under Wine: console output byte for byte in
# the console's code page with CR LF, exit codes (also through cmd's
# %ERRORLEVEL%), the real message box read and answered by a helper, and the
# message file outcomes; the text from the command line and from files to
# the box and the console, with a Japanese (code page 932) and an English
# (1252) system.
#   wine_test.sh WIN-BUILD-DIR LINUX-QUIVO LOADER [smoke]
# LOADER is /usr/lib/wine/wine64 for x86-64, wine for i686. "smoke" runs a
# short set (with the unit tests, which are quick).
set -u
build=$(cd "${1:?usage: wine_test.sh WIN-BUILD-DIR LINUX-QUIVO LOADER [smoke]}" && pwd)
linux_quivo=${2:?}
loader=${3:?}
smoke=${4:-}

export WINEDEBUG=-all
# Each Wine process takes its ANSI and OEM code pages from its locale: 932
# and 932 from a Japanese one, 1252 and 437 from an English one.
in_locale() { export LANG=$1 LC_ALL=$1; }
in_locale ja_JP.UTF-8
# One prefix may serve both architectures (./test.sh shares a 64-bit one).
export WINEPREFIX=${WINEPREFIX:-$build/wineprefix}
work=$(mktemp -d)
# What Wine and its helpers leave in a temporary folder, and what Wine makes
# in a home folder (menu entries, the folders a prefix links to), goes with
# $work, and so do the XDG folders (menus, file types, desktop entries).
mkdir "$work/tmp" "$work/home"
export TMPDIR=$work/tmp HOME=$work/home XDG_CONFIG_HOME=$work/home/.config \
  XDG_DATA_HOME=$work/home/.local/share XDG_CACHE_HOME=$work/home/.cache
xvfb=""
cleanup() {
  wineserver -k >/dev/null 2>&1
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
passed=0
failed=0
skipped=0
pass() { passed=$((passed + 1)); printf 'ok   %s\n' "$1"; }
fail() { failed=$((failed + 1)); printf 'FAIL %s: %s\n' "$1" "$2"; }
skip() { skipped=$((skipped + 1)); printf 'skip %s: %s\n' "$1" "$2"; }

# Z: is the Unix root in every Wine prefix.
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }
cp932() { iconv -f UTF-8 -t CP932; }
crlf() { sed 's/$/\r/'; }

quivo=$(winpath "$build/quivo.exe")
launch=$build/tests/quivo_launch.exe
helper=$build/tests/quivo_boxhelper.exe

# A private display for the boxes.
for n in $(seq 160 199); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break
done
Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
export DISPLAY=":$n"

# Wine's server runs in the background; with its streams left open, the test
# runner would wait for it.
wineserver -p </dev/null >/dev/null 2>&1
if [ ! -e "$WINEPREFIX/system.reg" ]; then
  "$loader" wineboot --init </dev/null >/dev/null 2>&1
  # Without a window manager a managed window costs about 2 s to close.
  "$loader" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f \
    </dev/null >/dev/null 2>&1
fi
# The program file: the system's DLLs it needs and nothing more (the shell's
# DLLs cost memory for nothing), and a manifest that asks for the caller's
# rights, names the systems it knows and takes long paths.
imports=$(x86_64-w64-mingw32-objdump -p "$build/quivo.exe" | sed -n 's/^\tDLL Name: //p' | sort -f |
  tr '\n' ' ')
if [ "$imports" = "KERNEL32.dll msvcrt.dll USER32.dll " ]; then pass "imports: $imports"; else
  fail "imports" "$imports"; fi
manifest=$(perl -0777 -ne 'print $1 if /(<assembly\b.*?<\/assembly>)/s' "$build/quivo.exe")
for wanted in '<requestedExecutionLevel level="asInvoker" uiAccess="false"/>' \
  '<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>' \
  '<longPathAware xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">true</longPathAware>'; do
  if grep -qF "$wanted" <<<"$manifest"; then pass "manifest: $wanted"; else
    fail "manifest" "no $wanted in: $(head -c 300 <<<"$manifest")"; fi
done

# The first box in a prefix is slow to come up: show one and let it time out.
"$loader" "$build/quivo.exe" -time 1 warm-up </dev/null >/dev/null 2>&1

# The unit tests, with either ANSI code page.
for system in ja_JP.UTF-8:932 en_US.UTF-8:1252; do
  in_locale "${system%:*}"
  if "$loader" "$build/tests/quivo_unit_tests.exe" </dev/null >"$work/unit" 2>&1; then
    pass "unit tests, code page ${system#*:}: $(grep -o '[0-9]* tests\? from [0-9]* test suites\? ran' "$work/unit")"
  else
    fail "unit tests, code page ${system#*:}" "$(grep -E 'FAILED|Failure' "$work/unit" | head -20)"
  fi
done
in_locale ja_JP.UTF-8

# write_line LINE: the exact command line LINE for the launcher, which hands
# it over in Unicode; a leading "quivo" is the program's full path.
write_line() { printf '%s' "${1/#quivo/$quivo}" >"$work/line"; }

# run_line NAME LINE: runs LINE; leaves $code, $work/out, $work/err.
run_line() {
  write_line "$2"
  "$loader" "$launch" "$(winpath "$work/line")" </dev/null >"$work/out" 2>"$work/err"
  code=$?
}

# expect_console NAME LINE CODE OUT-FILE ERR-FILE: byte-for-byte output.
expect_console() {
  run_line "$1" "$2"
  if [ "$code" != "$3" ]; then
    fail "$1" "exit $code, expected $3"
  elif ! cmp -s "$work/out" "$4"; then
    fail "$1" "standard output differs: $(head -c 200 "$work/out" | od -c | head -3)"
  elif ! cmp -s "$work/err" "$5"; then
    fail "$1" "standard error differs: $(head -c 200 "$work/err" | od -c | head -3)"
  else
    pass "$1"
  fi
}

# expect_box NAME LINE CAPTION BUTTON CODE [TEXT]: the box with CAPTION shows
# TEXT (when given); pressing BUTTON (a Win32 ID) gives CODE.
expect_box() {
  local name=$1 line=$2 caption=$3 button=$4 expected=$5
  write_line "$line"
  "$loader" "$launch" "$(winpath "$work/line")" </dev/null >/dev/null 2>"$work/err" &
  local pid=$!
  local text
  text=$("$loader" "$helper" answer "$caption" "$button" 2>"$work/helper" </dev/null | tr -d '\r')
  printf '%s' "$text" >"$work/boxtext"
  wait "$pid"
  code=$?
  if [ "$code" != "$expected" ]; then
    fail "$name" "exit $code, expected $expected ($(cat "$work/helper" "$work/err"))"
  elif [ $# -ge 6 ] && [ "$text" != "$6" ]; then
    fail "$name" "box text was: $text"
  else
    pass "$name"
  fi
}

: >"$work/empty"
"$linux_quivo" --help | crlf >"$work/help"
# shellcheck disable=SC2016
{ printf 'quivo コマンドエラー ： -ｘ\n' | cp932; "$linux_quivo" --help; } | crlf >"$work/bad"

expect_console "--help on standard output" "quivo --help" 0 "$work/help" "$work/empty"
expect_console "/? on standard output, as --help" "quivo /?" 0 "$work/help" "$work/empty"
printf 'quivo %s\r\n' "$(cat "$build/version.txt")" >"$work/version"
write_line "quivo --version"
DISPLAY= "$loader" "$launch" "$(winpath "$work/line")" </dev/null >"$work/out" 2>"$work/err"
code=$?
if [ "$code" = 0 ] && cmp -s "$work/out" "$work/version" && [ ! -s "$work/err" ]; then
  pass "--version without a display"
else
  fail "--version" "exit $code: $(od -c "$work/out" | head -3)$(head -c 200 "$work/err")"
fi
# A quote closed in the middle of a word, as Python's subprocess and
# PowerShell write a title with quotes: the usage box, and a parameter error
# whatever is pressed.
expect_box "quotes escaped as Python writes them: the usage box, 128" \
  'quivo -yn -t "Delete \"old.dat\"?" "Really delete it?"' "quivo コマンド情報" 1 128
# Ctrl+C while the box is up: 130, never the system's 0 or negative code.
write_line "quivo -yn -t interrupted msg"
"$loader" "$launch" "$(winpath "$work/line")" ctrl-c interrupted </dev/null >/dev/null 2>&1
code=$?
if [ "$code" = 130 ]; then pass "Ctrl+C gives 130"; else fail "Ctrl+C" "exit $code"; fi
expect_console "full-width unknown option, lowercased in the title" "quivo -Ｘ" 128 "$work/empty" "$work/bad"
expect_box "Yes/No box, No gives 1" "quivo -yn -t 確認 続けますか？" "確認" 7 1 "続けますか？"
# While its box is up, quivo has loaded none of the shell's DLLs (it once
# took shell32, shlwapi and shcore for the program's name).
write_line "quivo -t modules msg"
"$loader" "$launch" "$(winpath "$work/line")" </dev/null >/dev/null 2>&1 &
box=$!
modules=$("$loader" "$helper" modules modules </dev/null 2>/dev/null | tr -d '\r' | tr '\n' ' ')
"$loader" "$helper" answer modules 1 </dev/null >/dev/null 2>&1
wait "$box"
if [[ $modules == *user32.dll* ]] && ! grep -qE 'shell32|shlwapi|shcore' <<<"$modules"; then
  pass "no shell DLL loaded with the box"
else
  fail "DLLs loaded with the box" "$modules"
fi
start=$(date +%s%N)
run_line "timeout" "quivo -yn -time 1 -t timeout msg"
ms=$((($(date +%s%N) - start) / 1000000))
# The time includes Wine's own start-up, which takes seconds on a busy
# machine: the upper bound only tells a box that fired from one that hung.
if [ "$code" = 255 ] && [ "$ms" -ge 1000 ] && [ "$ms" -le 10000 ]; then
  pass "-time 1 gives 255 (${ms} ms with Wine's start-up)"
else
  fail "-time 1" "exit $code after $ms ms"
fi

# What was written reaches the box on every system: characters of neither
# code page, a full-width quote (which a best-fit mapping turns into a real
# one), the built-in texts, and message files in each encoding, named in any
# characters. The helper reads the box back in UTF-16.
lines='一行目 ✓\r\n二行目 é 😀'
printf '\xef\xbb\xbf%b' "$lines" >"$work/utf8-mark.txt"
printf '%b' "$lines" >"$work/utf8.txt"
{ printf '\xff\xfe'; printf '%b' "$lines" | iconv -f UTF-8 -t UTF-16LE; } >"$work/utf16le.txt"
{ printf '\xfe\xff'; printf '%b' "$lines" | iconv -f UTF-8 -t UTF-16BE; } >"$work/utf16be.txt"
printf '上書き\r\n表ソ' | cp932 >"$work/cp932.txt"
printf 'café\r\n€' | iconv -f UTF-8 -t CP1252 >"$work/cp1252.txt"
printf 'メモ ✓\r\n' >"$work/名前 ✓.txt"
# What cmd /u writes: UTF-16LE without a mark. A NUL would end the box's text.
printf '%b' "$lines" | iconv -f UTF-8 -t UTF-16LE >"$work/utf16le-unmarked.txt"
printf 'before\0after\r\n' >"$work/a-nul-byte.txt"
unicode_rows() {
  local cp=$1
  expect_box "[$cp] a command line outside the code page" \
    'quivo -t "確認 ✓" "上書きしますか？ Ω ✓ é 😀"' "確認 ✓" 1 0 "上書きしますか？ Ω ✓ é 😀"
  expect_box "[$cp] utf16le file" "quivo -file $(winpath "$work/utf16le.txt")" quivo 1 0 \
    "$(printf '%b' "$lines" | tr -d '\r')"
  [ -n "$smoke" ] && return
  expect_box "[$cp] default message" "quivo" quivo 1 0 "選択して下さい"
  expect_box "[$cp] -i title" "quivo -i Done" "よろしく" 1 0 "Done"
  expect_box "[$cp] --dhelp title" "quivo --dhelp" "quivo コマンド情報" 1 0
  # An OK box: a Yes/No box would have no button 1.
  expect_box "[$cp] a full-width quote stays text" 'quivo "a＂ -yn ＂b"' quivo 1 0 'a＂ -yn ＂b'
  # -time 1 would end the box before the helper answers it.
  expect_box "[$cp] a full-width quote adds no option" 'quivo -t "x＂ -time 1" msg' \
    'x＂ -time 1' 1 0 msg
  local name
  for name in utf8-mark utf8 utf16be utf16le-unmarked; do
    expect_box "[$cp] $name file" "quivo -file $(winpath "$work/$name.txt")" quivo 1 0 \
      "$(printf '%b' "$lines" | tr -d '\r')"
  done
  if [ "$cp" = 932 ]; then
    expect_box "[$cp] file in the ANSI code page" "quivo -file $(winpath "$work/cp932.txt")" quivo 1 0 \
      "$(printf '上書き\n表ソ')"
  else
    expect_box "[$cp] file in the ANSI code page" "quivo -file $(winpath "$work/cp1252.txt")" quivo 1 0 \
      "$(printf 'café\n€')"
  fi
  expect_box "[$cp] a NUL in a file" "quivo -file $(winpath "$work/a-nul-byte.txt")" quivo 1 0 \
    "before�after"
  expect_box "[$cp] file name outside the code page" "quivo -file \"$(winpath "$work/名前 ✓.txt")\"" \
    quivo 1 0 "メモ ✓"
  expect_box "[$cp] missing file named outside the code page" "quivo -file ✓不在.txt" \
    "ファイルが見つかりません ： ✓不在.txt" 1 128
}
for system in ja_JP.UTF-8:932 en_US.UTF-8:1252; do
  in_locale "${system%:*}"
  unicode_rows "${system#*:}"
done
in_locale ja_JP.UTF-8

# The console: redirected, in the console's code page, where a character it
# has not is "?" and never a look-alike (full-width ｘ is no x, ： no colon);
# on a console, every character as written.
in_locale en_US.UTF-8
{ printf 'quivo ??????? ? -?\n'; "$linux_quivo" --help; } | crlf >"$work/bad437"
expect_console "[1252] redirected: the OEM code page, no best fit" "quivo -Ｘ" 128 "$work/empty" \
  "$work/bad437"
# A terminal gives the Wine process a console, drawn with escape sequences.
timeout 60 script -qec "$loader $build/quivo.exe -Ｘ✓" /dev/null </dev/null 2>&1 |
  perl -pe 's/\e\[(\d*)C/" " x ($1||1)/ge; s/\e\[[0-9;?]*[A-Za-z]//g; s/\e\][^\a]*\a//g' \
    >"$work/console"
if grep -q 'quivo コマンドエラー ： -ｘ✓' "$work/console"; then
  pass "[1252] a console shows every character"
else
  fail "[1252] console" "$(head -c 300 "$work/console" | od -c | head -8)"
fi
in_locale ja_JP.UTF-8

if [ -z "$smoke" ]; then
  expect_box "Yes/No/Cancel, Cancel gives 2" "quivo -ync -t ync msg" "ync" 2 2
  expect_box "Abort/Retry/Ignore, Retry gives 0" "quivo -ari -t ari msg" "ari" 4 0
  expect_box "Abort/Retry/Ignore, Abort gives 2" "quivo -ari -t ari2 msg" "ari2" 3 2
  expect_box "OK/Cancel, OK gives 0" "quivo -oc -t oc msg" "oc" 1 0
  expect_box "Retry/Cancel, Cancel gives 2" "quivo -rc -t rc msg" "rc" 2 2
  expect_box "--dhelp, OK gives 0" "quivo --dhelp" "quivo コマンド情報" 1 0
  # 表 and ソ end in a backslash byte in code page 932.
  expect_box "second bytes that are backslashes" "quivo -t 表ソ \"表示 ソフト\"" "表ソ" 1 0 "表示 ソフト"
  # An empty argument after -t or -time ends no options.
  expect_box "empty title, then options" "quivo -t \"\" -yn -t empty \"Delete everything?\"" \
    "empty" 7 1 "Delete everything?"
  expect_box "empty -time, then options" "quivo -time \"\" -yn -t empty-time q" "empty-time" 7 1 "q"

  # cmd's %ERRORLEVEL%, as a batch file sees it.
  printf '@%s -x 2>nul\r\n@echo %%ERRORLEVEL%%\r\n' "$quivo" >"$work/t.bat"
  "$loader" cmd /c "$(winpath "$work/t.bat")" </dev/null >"$work/out" 2>/dev/null
  if [ "$(tr -d '\r' <"$work/out")" = 128 ]; then pass "%ERRORLEVEL% is 128"; else
    fail "%ERRORLEVEL%" "$(cat "$work/out")"; fi

  # The manual page's batch file, run where quivo.exe is: each button takes
  # the batch file down its own branch.
  sed -n '/^@echo off$/,/^:end$/p' "$(dirname "$0")/../packaging/quivo.1.in" |
    sed 's/\\-/-/g; s/$/\r/' >"$work/example.bat"
  for row in "6:Starting the backup." "7:Later, then." "2:Cancelled."; do
    (cd "$build" && "$loader" cmd /c "$(winpath "$work/example.bat")" </dev/null >"$work/out" \
      2>"$work/err") &
    example=$!
    "$loader" "$helper" answer Backup "${row%%:*}" </dev/null >/dev/null 2>"$work/helper"
    wait "$example"
    if [ "$(tr -d '\r' <"$work/out")" = "${row#*:}" ]; then
      pass "manual page's batch file, button ${row%%:*}: ${row#*:}"
    else
      fail "manual page's batch file, button ${row%%:*}" \
        "printed '$(tr -d '\r' <"$work/out")' ($(cat "$work/helper" "$work/err"))"
    fi
  done


  # A program path with spaces, quotes and backslash trail bytes.
  mkdir -p "$work/dir with space/表ソ"
  cp "$build/quivo.exe" "$work/dir with space/表ソ/QUIVO.EXE"
  run_line "quoted program path" "\"$(winpath "$work/dir with space/表ソ/QUIVO.EXE")\" --help"
  if [ "$code" = 0 ] && cmp -s "$work/out" "$work/help"; then pass "quoted program path"; else
    fail "quoted program path" "exit $code: $(head -c 80 "$work/out")"; fi

  # Message files.
  printf 'first\r\nsecond' >"$work/notes.txt"
  printf 'first\r\nsecond\r\n\r\n' >"$work/notes.expected"
  expect_console "a message file on the console" "quivo -file $(winpath "$work/notes.txt") --help" 0 \
    "$work/notes.expected" "$work/empty"
  expect_box "missing file" "quivo -yn -file missing.txt" "ファイルが見つかりません ： missing.txt" 6 128
  expect_box "directory" "quivo -file $(winpath "$work")" "ファイルが見つかりません ： $(winpath "$work")" 1 128
  mkdir -p "$work/texts" && printf 'a\n' >"$work/texts/a.txt"
  expect_box "wildcard name: found, then cannot be opened" "quivo -file $(winpath "$work/texts")\\*.txt" \
    "ファイル処理エラー ： $(winpath "$work/texts")\\*.txt" 1 129
  echo "     (the system's text: $(head -n 1 "$work/boxtext"))"
  # Another process holds the file: quivo opens it with no sharing.
  # The file exists before the helper starts: it is read before the helper writes.
  : >"$work/held"
  "$loader" "$helper" hold "$(winpath "$work/notes.txt")" 8000 </dev/null >"$work/held" 2>/dev/null &
  holder=$!
  for _ in $(seq 100); do grep -q held "$work/held" && break; sleep 0.1; done
  expect_box "sharing violation" "quivo -file $(winpath "$work/notes.txt")" \
    "ファイル処理エラー ： $(winpath "$work/notes.txt")" 1 129
  # The system's own text for the error, not the usage text.
  if [ -s "$work/boxtext" ] && ! grep -q Usage "$work/boxtext"; then
    pass "sharing violation shows the system's text: $(head -n 1 "$work/boxtext")"
  else
    fail "sharing violation text" "$(cat "$work/boxtext")"
  fi
  kill "$holder" 2>/dev/null
  wait "$holder" 2>/dev/null

  for line in 'quivo -t "Delete ""old.dat""?" x' 'quivo -t "Say "hi"" x' 'quivo -time "5 s"x msg'; do
    expect_box "malformed quotes, $line: 128" "$line" "quivo コマンド情報" 1 128
  done
  # A quote in a word that does not start with one is text.
  expect_box "a title with quotes and no space" 'quivo -t Say"hi" x' 'Say"hi"' 1 0 x
  write_line "quivo -yn -t broken msg"
  "$loader" "$launch" "$(winpath "$work/line")" ctrl-break broken </dev/null >/dev/null 2>&1
  code=$?
  case $code in
    130) pass "Ctrl+Break gives 130" ;;
    212) skip "Ctrl+Break" "this Wine sends no Ctrl+Break" ;;
    *) fail "Ctrl+Break" "exit $code" ;;
  esac

  # A message file whose path is longer than MAX_PATH (260).
  long=$work
  while [ ${#long} -le 300 ]; do long+=/a-folder-name-of-forty-characters-length; done
  mkdir -p "$long"
  printf 'far down\r\n' >"$long/notes.txt"
  expect_box "a -file path of ${#long} characters" "quivo -file \"$(winpath "$long/notes.txt")\"" quivo 1 0 \
    "far down"

  # No display: MessageBoxA fails; one line on standard error, the preset code.
  write_line "quivo -yn msg"
  DISPLAY= "$loader" "$launch" "$(winpath "$work/line")" </dev/null >"$work/out" 2>"$work/err"
  code=$?
  if [ "$code" = 128 ] && grep -q "cannot show the message box" "$work/err"; then
    pass "no display gives 128"
  else
    fail "no display" "exit $code ($(cat "$work/err"))"
  fi
fi

# On a window station that is not visible (a service's), quivo asks the
# console session with WTSSendMessageW instead of a box nobody would see.
# Wine's WTSSendMessageW is a stub that fails and traces what it was given:
# the caption, the text, their lengths in bytes, the style word, the timeout
# (-time, counted from the start) and the wait; quivo ends at once with the
# preset code (128 for a question; the usage text keeps its 0) and one line.
# Row: LINE|CODE|TRACE (an extended regular expression).
in_locale ja_JP.UTF-8
while IFS='|' read -r line expected trace; do
  write_line "$line"
  WINEDEBUG=-all,fixme+wtsapi "$loader" "$launch" --hidden-station "$(winpath "$work/line")" \
    </dev/null >"$work/out" 2>"$work/err"
  code=$?
  said=$(grep -av ':fixme:' "$work/err" | tr -d '\r')
  if [ "$code" = "$expected" ] && grep -aEq "WTSSendMessageW Stub 0+ 0x[0-9a-f]{8} $trace" "$work/err" &&
    [ "$(printf '%s\n' "$said" | wc -l)" = 1 ] &&
    printf '%s' "$said" | grep -aq '^quivo: cannot show the message box: this window station is not visible, and the console session could not be asked: '; then
    pass "hidden window station asks the console: $line"
  else
    fail "hidden window station: $line" "exit $code ($(tr -d '\r' <"$work/err"))"
  fi
done <<'ROWS'
quivo -yn -q -time 7 -t Backup "Overwrite 表?"|128|\(L"Backup"\) 12 \(L"Overwrite \\8868\?"\) 24 0x00000024 [1-8] [0-9A-F]+ 1$
quivo -ok -top -t Note msg|128|\(L"Note"\) 8 \(L"msg"\) 6 0x00040040 0 [0-9A-F]+ 1$
quivo --dhelp|0|\(L"quivo \\30b3\\30de\\30f3\\30c9\\60c5\\5831"\) 24 \(L"\\n quivo\\t: Display .*\) [0-9]+ 0x00000040 0 [0-9A-F]+ 1$
ROWS

line="$passed passed, $failed failed"
[ "$skipped" = 0 ] || line+=", $skipped skipped"
echo "$line"
[ "$failed" = 0 ]
