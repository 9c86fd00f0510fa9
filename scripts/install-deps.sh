#!/usr/bin/env bash
# Installs the Debian packages quivo needs that are not there yet.
# Usage: scripts/install-deps.sh build|test|windows|package
set -euo pipefail

# gettext: msgfmt compiles the box's message catalogs; qt6-base-dev and
# libxcb1-dev: quivo-qt, the box on Qt's desktops.
build=(cmake g++ make pkg-config libgtk-3-dev libgtk-layer-shell-dev libwayland-dev gettext
  fonts-ipafont-gothic qt6-base-dev libxcb1-dev)
# dbus-x11: a GTK client started without a session bus would otherwise
# launch buses that outlive it; at-spi2-core: the accessibility bus GTK
# connects to, which keeps its start-up quiet; clang and its runtime: the
# fuzz targets and their sanitizers; sway, mutter and weston: headless
# Wayland desktops for -top, with grim, wtype and xprop to look and type;
# python3-pyatspi reads the box as a screen reader does, xclip reads the
# clipboard, locales generates the languages the box is tested in, and xwd
# (x11-apps) and strace show how two boxes look and which files they read;
# python3-pytest runs the tests of the real box on real displays (tests/gui);
# the Qt box runs there on Qt's X11 and Wayland platforms (qt6-qpa-plugins,
# qt6-wayland) with Plasma's icon theme (breeze-icon-theme), whose icons are
# SVG (libqt6svg6), in Qt's own words as well (qt6-translations-l10n).
test=(libgtest-dev xvfb xauth xdotool dbus dbus-x11 at-spi2-core valgrind clang libclang-rt-14-dev
  sway grim wtype xwayland mutter weston x11-utils python3-pyatspi xclip locales x11-apps strace
  python3-pytest qt6-qpa-plugins qt6-wayland breeze-icon-theme libqt6svg6 qt6-translations-l10n)

# Making and checking the packages: lintian judges the .deb files,
# dpkg-shlibdeps (dpkg-dev) finds their library dependencies, mandoc and
# groff check the manual page.
package=(dpkg-dev lintian mandoc groff zip unzip)

# The Windows cross-build and Wine to run it; the -posix compilers have
# std::thread. Wine's 32-bit half needs the i386 architecture.
windows=(cmake make g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix wine wine64
  wine32:i386 wine32-preloader:i386 locales xvfb xauth)

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)

case "${1:-build}" in
  build) wanted=("${build[@]}") ;;
  test) wanted=("${build[@]}" "${test[@]}" "${package[@]}") ;;
  package) wanted=("${package[@]}") ;;
  windows)
    wanted=("${windows[@]}")
    dpkg --print-foreign-architectures | grep -qx i386 || "${sudo[@]}" dpkg --add-architecture i386
    ;;
  *) echo "usage: $0 build|test|windows|package" >&2; exit 2 ;;
esac

missing=()
for package in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}" >&2
  "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq >&2
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
    --no-install-recommends "${missing[@]}" >&2
fi

if [ "${1:-build}" = test ]; then
  # The terminal box is tried in an 8-bit and in a double-byte locale; the
  # box's words in Japanese and German.
  locale -a | grep -qx 'en_US.iso88591' ||
    "${sudo[@]}" localedef -i en_US -f ISO-8859-1 en_US.ISO-8859-1
  locale -a | grep -qx 'ja_JP.eucjp' || "${sudo[@]}" localedef -i ja_JP -f EUC-JP ja_JP.EUC-JP
  for language in ja_JP de_DE; do
    locale -a | grep -qx "$language.utf8" || "${sudo[@]}" localedef -i "$language" -f UTF-8 "$language.UTF-8"
  done
fi

if [ "${1:-build}" = windows ]; then
  # Wine takes code page 932 as the ANSI code page from a Japanese locale.
  locale -a | grep -qx 'ja_JP.utf8' || "${sudo[@]}" localedef -i ja_JP -f UTF-8 ja_JP.UTF-8
  # Some machines cannot run 32-bit x86 code: route it through qemu-user.
  if ! /usr/lib/wine/wine --version >/dev/null 2>&1; then
    dpkg-query -W -f='${Status}' qemu-user 2>/dev/null | grep -q "install ok installed" ||
      DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends qemu-user >&2
    binfmt=/proc/sys/fs/binfmt_misc
    [ -e "$binfmt/register" ] || "${sudo[@]}" mount -t binfmt_misc binfmt_misc "$binfmt"
    if [ ! -e "$binfmt/qemu-i386" ]; then
      printf '%s' ':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:/usr/bin/qemu-i386:F' |
        "${sudo[@]}" tee "$binfmt/register" >/dev/null
    fi
  fi
fi
