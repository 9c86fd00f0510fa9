#!/usr/bin/env bash
# Answer to exit on Windows, under Wine: how long quivo.exe takes to end
# once its box is answered, next to a program that shows the system's box
# and nothing else (win32/bare_box.cpp). Each round runs every program once,
# in a new random order (seeded); a warm-up round comes first and is not
# counted. win32/answer_probe.cpp presses Yes and times the span from the
# press to the process's end. Prints the median, lowest and highest of each
# and the median's ratio to the bare box's.
#   bench/windows_answer.sh [ROUNDS] [--quivo QUIVO.EXE] [--compare NAME=QUIVO.EXE]...
# ROUNDS is 30 unless given; QUIVO.EXE is build/win64/quivo.exe
# (scripts/build-windows.sh makes it).
set -euo pipefail
cd "$(dirname "$0")/.."
usage() {
  echo "usage: $0 [ROUNDS] [--quivo QUIVO.EXE] [--compare NAME=QUIVO.EXE]..." >&2
  exit 2
}
rounds=30 programs=()
quivo=build/win64/quivo.exe
if [ $# -gt 0 ] && [[ $1 != --* ]]; then rounds=$1; shift; fi
while [ $# -gt 0 ]; do
  case $1 in
    --quivo) [ $# -ge 2 ] || usage; quivo=$2; shift 2 ;;
    --compare) [ $# -ge 2 ] && [[ $2 == *=* ]] || usage; programs+=("$2"); shift 2 ;;
    *) usage ;;
  esac
done
programs=("quivo=$quivo" "${programs[@]}")
scripts/install-deps.sh windows

work=$(mktemp -d)
xvfb=
cleanup() {
  WINEPREFIX=$work/prefix wineserver -k >/dev/null 2>&1 || true
  [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP
mkdir "$work/home" "$work/tmp"
export WINEPREFIX=$work/prefix WINEARCH=win64 WINEDEBUG=-all HOME=$work/home TMPDIR=$work/tmp \
  XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share \
  XDG_CACHE_HOME=$work/home/.cache LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8
wine=/usr/lib/wine/wine64
cxx=x86_64-w64-mingw32-g++-posix
$cxx -O2 -static -municode -o "$work/answer_probe.exe" bench/win32/answer_probe.cpp
$cxx -O2 -static -o "$work/bare_box.exe" bench/win32/bare_box.cpp
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }
for row in "${programs[@]}"; do
  [ -f "${row#*=}" ] || { echo "$0: no ${row#*=}" >&2; exit 1; }
  cp "${row#*=}" "$work/${row%%=*}.exe"
done

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(head -n 1 "$work/display")
"$wine" wineboot --init </dev/null >/dev/null 2>&1
# Without a window manager a managed window costs about 2 s to close.
"$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f </dev/null >/dev/null 2>&1

# NAME: the command line each program is run with.
declare -A lines=([bare]="$(winpath "$work/bare_box.exe")")
names=(bare)
for row in "${programs[@]}"; do
  name=${row%%=*}
  names+=("$name")
  lines[$name]="$(winpath "$work/$name.exe") -yn -t 確認 続けますか？"
done
measure() { # NAME: one run, its milliseconds appended to $work/NAME
  local result
  result=$("$wine" "$work/answer_probe.exe" 確認 6 "${lines[$1]}" </dev/null 2>&1 | tr -d '\r')
  read -r ms code <<<"$result"
  [ "$code" = 0 ] || [ "$1" = bare ] || { echo "$1: $result" >&2; return; }
  echo "$ms" >>"$work/$1.ms"
}
RANDOM=39
for round in $(seq 0 "$rounds"); do
  order=$(printf '%s\n' "${names[@]}" | while read -r name; do echo "$RANDOM $name"; done |
    sort -n | cut -d' ' -f2)
  for name in $order; do
    if [ "$round" = 0 ]; then measure "$name" >/dev/null; rm -f "$work/$name.ms"; else
      measure "$name"; fi
  done
done

median() { sort -g "$1" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
bare=$(median "$work/bare.ms")
echo "Answer to exit under Wine, $rounds rounds (ms: median, lowest to highest):"
echo
echo "| program | median | range | against the bare box |"
echo "|---|---|---|---|"
for name in "${names[@]}"; do
  m=$(median "$work/$name.ms")
  low=$(sort -g "$work/$name.ms" | head -n 1) high=$(sort -g "$work/$name.ms" | tail -n 1)
  printf '| %s | %.1f | %.1f to %.1f | %.2fx |\n' "$name" "$m" "$low" "$high" \
    "$(awk -v a="$m" -v b="$bare" 'BEGIN { print a / b }')"
done
