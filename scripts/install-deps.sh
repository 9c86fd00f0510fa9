#!/usr/bin/env bash
# Installs the Debian packages quivo needs that are not there yet.
# Usage: scripts/install-deps.sh build|test
set -euo pipefail

build=(cmake g++ make pkg-config libgtk-3-dev fonts-ipafont-gothic)
# dbus-x11: a GTK client started without a session bus would otherwise
# launch buses that outlive it; at-spi2-core: the accessibility bus GTK
# connects to, which keeps its start-up quiet; clang and its runtime: the
# fuzz targets and their sanitizers.
test=(libgtest-dev xvfb xauth xdotool dbus dbus-x11 at-spi2-core valgrind clang libclang-rt-14-dev)

case "${1:-build}" in
  build) wanted=("${build[@]}") ;;
  test) wanted=("${build[@]}" "${test[@]}") ;;
  *) echo "usage: $0 build|test" >&2; exit 2 ;;
esac

missing=()
for package in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "Installing: ${missing[*]}" >&2
"${sudo[@]}" apt-get update -qq >&2
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
  "${missing[@]}" >&2
