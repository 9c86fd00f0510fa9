#!/usr/bin/env bash
# Benchmarks quivo against the message-box commands people use instead, then
# quivo's box with large messages next to a one-line box (bench/large.py).
# Installs the peers and tools, builds quivo (as the package does, build/bench) and the
# probe, starts a private Xvfb and D-Bus session, and prints Markdown tables
# (bench/README.md tells the method and the targets).
#   bench/run.sh [ROUNDS] [--quivo QUIVO] [--compare NAME=QUIVO]... [--boxes-only]
#                [--breakdown]
# ROUNDS (default 20) rounds of the peers, 5 of the large messages. --quivo
# measures a quivo that is already built instead of building build/bench;
# --compare adds another quivo build as a row of its own in both tables, to
# see what a change costs. quivo finds its quivo-gtk and quivo-qt beside
# itself.
# --boxes-only measures the boxes alone, without the console paths and the
# large messages: many rounds in little time, to compare builds.
# --breakdown prints instead where quivo's and yad's start-up goes, phase by
# phase, in instructions (bench/breakdown.py).
set -euo pipefail
cd "$(dirname "$0")/.."
usage() {
  echo "usage: $0 [ROUNDS] [--quivo QUIVO] [--compare NAME=QUIVO]... [--boxes-only]" \
    "[--breakdown]" >&2
  exit 2
}
arguments=$*
rounds=20 quivo='' compare=() boxes_only=() breakdown=
if [ $# -gt 0 ] && [[ $1 != --* ]]; then
  rounds=$1
  shift
fi
while [ $# -gt 0 ]; do
  case $1 in
    --quivo) [ $# -ge 2 ] || usage; quivo=$2; shift 2 ;;
    --compare)
      if [ $# -lt 2 ] || [[ $2 != *=* ]]; then usage; fi
      compare+=(--compare "$2")
      shift 2
      ;;
    --boxes-only) boxes_only=(--boxes-only); shift ;;
    --breakdown) breakdown=1; shift ;;
    *) usage ;;
  esac
done
[[ $rounds =~ ^[1-9][0-9]*$ ]] || usage

# breeze-icon-theme and libqt6svg6: Plasma's icons for the Qt rows, which
# Qt draws from SVG.
packages=(xvfb dbus dbus-x11 at-spi2-core libx11-dev libxtst-dev gcc g++ python3
  zenity yad gxmessage kdialog x11-utils fonts-ipafont-gothic breeze-icon-theme libqt6svg6)
[ -z "$breakdown" ] || packages+=(valgrind xdotool)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
    --no-install-recommends "${missing[@]}"
fi

if [ -z "$quivo" ]; then
  scripts/install-deps.sh build
  # Built as the package builds it (debian/rules: the distribution's flags,
  # no build type of CMake's own), as the peers were: what users run is what
  # is measured. Release's -O3 makes quivo's programs a third larger, and
  # every page of their code that is read counts in their memory.
  (
    eval "$(dpkg-buildflags --export=sh)"
    export CFLAGS="$CFLAGS $CPPFLAGS" CXXFLAGS="$CXXFLAGS $CPPFLAGS"
    cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=None -DQUIVO_TESTS=OFF >/dev/null
    cmake --build build/bench -j "$(nproc)" >/dev/null
  )
  quivo=build/bench/quivo
fi
[ -x "$quivo" ] || { echo "$0: no quivo at $quivo" >&2; exit 1; }

work=$(mktemp -d)
xvfb=
cleanup() {
  [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null
  [ -z "$xvfb" ] || wait "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP
gcc -O2 -Wall -Wextra -o "$work/boxprobe" bench/boxprobe.c -lX11 -lXtst
# The request as src/protocol/protocol.h lays it out.
g++ -std=c++20 -O2 -Wall -Wextra -Wpedantic -fno-exceptions -Isrc -Wl,--as-needed \
  -o "$work/alone" bench/alone.cpp
# shellcheck disable=SC2046 # pkg-config's words are the compiler's options
gcc -O2 -Wall -Wextra -o "$work/resident" bench/resident.c $(pkg-config --cflags --libs gtk+-3.0)

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  kill -0 "$xvfb" 2>/dev/null || break
  sleep 0.1
done
[ -s "$work/display" ] || { echo "$0: Xvfb did not start" >&2; exit 1; }
display=:$(head -n 1 "$work/display")

echo "$(date -u +%Y-%m-%d), $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'), load average $(cut -d' ' -f1-3 /proc/loadavg) at the start, Xvfb without a window manager, LC_ALL=C.UTF-8"
echo "command: bench/run.sh $arguments"
echo
# The accessibility registry that the session starts talks on the inherited
# streams; keep its chatter out of the table.
quiet() { grep -v -e '^dbus-daemon' -e '^SpiRegistry' -e '^round ' -e '^X connection' || true; }
# Every program in a plain environment: what a setting of the caller's own
# would change is not measured.
unset GDK_GL GDK_BACKEND G_SLICE GLIBC_TUNABLES MALLOC_ARENA_MAX GTK_MODULES
if [ -n "$breakdown" ]; then
  DISPLAY=$display LC_ALL=C.UTF-8 timeout 1h dbus-run-session -- \
    python3 bench/breakdown.py "$quivo" --resident "$work/resident" "${compare[@]}" 2>&1 | quiet
  exit
fi
DISPLAY=$display LC_ALL=C.UTF-8 timeout 3h dbus-run-session -- \
  python3 bench/bench.py "$quivo" "$work/boxprobe" --rounds "$rounds" \
    --resident "$work/resident" --alone "$work/alone" "${compare[@]}" "${boxes_only[@]}" 2>&1 |
  quiet
[ ${#boxes_only[@]} -eq 0 ] || exit 0
echo
DISPLAY=$display LC_ALL=C.UTF-8 timeout 3h dbus-run-session -- \
  python3 bench/large.py "$quivo" "$work/boxprobe" --rounds 5 \
    --resident "$work/resident" "${compare[@]}" 2>&1 | quiet
