#!/usr/bin/env bash
# Benchmarks quivo against the message-box commands people use instead, then
# quivo's box with large messages next to a one-line box (bench/large.py).
# Installs the peers and tools, builds quivo (Release) and the probe, starts a
# private Xvfb and D-Bus session, and prints a Markdown table; then quivo's
# box with large messages next to a one-line box (bench/large.py, 5 rounds).
#   bench/run.sh [ROUNDS] [--compare NAME=QUIVO]...   (ROUNDS default 20)
# --compare adds another quivo build as a row of its own (a path from the
# repository's root), to see what a change costs.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-20}
shift $(($# > 0 ? 1 : 0))

packages=(xvfb dbus dbus-x11 at-spi2-core libx11-dev libxtst-dev gcc python3
  zenity yad gxmessage kdialog x11-utils fonts-ipafont-gothic)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
scripts/install-deps.sh build

cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DQUIVO_TESTS=OFF >/dev/null
cmake --build build/bench -j "$(nproc)" >/dev/null
gcc -O2 -Wall -Wextra -o build/bench/boxprobe bench/boxprobe.c -lX11 -lXtst

for n in $(seq 150 199); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break
done
Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb=$!
# quivo keeps the icon theme's answer in the cache folder: a fresh one, which
# the warm-up round fills.
cache=$(mktemp -d)
trap 'kill $xvfb 2>/dev/null; rm -rf "$cache"' EXIT
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done

echo "$(date -u +%Y-%m-%d), $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'), Xvfb without a window manager, LC_ALL=C.UTF-8, GDK_GL=disable"
echo "command: bench/run.sh $rounds $*"
echo
# The accessibility registry that the session starts talks on the inherited
# streams; keep its chatter out of the table. GDK_GL=disable: every GTK tool
# at its best (quivo sets it for itself), none probing OpenGL.
DISPLAY=":$n" LC_ALL=C.UTF-8 GDK_GL=disable XDG_CACHE_HOME="$cache" dbus-run-session -- \
  python3 bench/bench.py build/bench/quivo build/bench/boxprobe --rounds "$rounds" "$@" 2>&1 |
  grep -v -e '^dbus-daemon' -e '^SpiRegistry' -e '^round ' -e '^X connection'
echo
DISPLAY=":$n" LC_ALL=C.UTF-8 XDG_CACHE_HOME="$cache" dbus-run-session -- python3 bench/large.py \
  build/bench/quivo build/bench/boxprobe --rounds 5 2>&1 |
  grep -v -e '^dbus-daemon' -e '^SpiRegistry' -e '^round ' -e '^X connection'
