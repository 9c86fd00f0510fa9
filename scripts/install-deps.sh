#!/usr/bin/env bash
# Installs the Debian packages quivo needs that are not there yet.
# Usage: scripts/install-deps.sh build|quick|test|windows|package
#   build: what builds quivo; quick: what ./test.sh --quick runs, the
#   build's packages with GoogleTest and the locales its tests switch to;
#   test: everything ./test.sh runs but the Windows part; windows: the
#   cross-build and Wine; package: what makes and checks the packages.
set -euo pipefail
# debian/control is read from the tree.
cd "$(dirname "$0")/.."

# gettext: msgfmt compiles the box's message catalogs; qt6-base-dev and
# libxcb1-dev: quivo-qt, the box on Qt's desktops.
build=(cmake g++ make pkg-config libgtk-3-dev libgtk-layer-shell-dev libwayland-dev gettext
  fonts-ipafont-gothic qt6-base-dev libxcb1-dev)
# The unit and end-to-end tests: GoogleTest, and the definitions the
# locales they switch to are generated from.
quick=(libgtest-dev locales)

# dbus-x11: a GTK client started without a session bus would otherwise
# launch buses that outlive it; at-spi2-core: the accessibility bus GTK
# connects to, which keeps its start-up quiet; clang and its runtime: the
# fuzz targets and their sanitizers; sway, mutter and weston: headless
# Wayland desktops for -top, with grim, wtype and xprop to look and type;
# python3-pyatspi reads the box as a screen reader does, xclip reads the
# clipboard, and xwd (x11-apps) and strace show how two boxes look and which files they read;
# python3-pytest runs the tests of the real box on real displays (tests/gui);
# the Qt box runs there on Qt's X11 and Wayland platforms (qt6-qpa-plugins,
# qt6-wayland) with Plasma's icon theme (breeze-icon-theme), whose icons are
# SVG (libqt6svg6), in Qt's own words as well (qt6-translations-l10n).
# kwin-x11 and kwin-wayland (Plasma's window manager on X11, and its
# compositor, headless with --virtual) and xfwm4 (Xfce's) are the desktops
# where a box's window icon, keep-above and stacking were seen to differ;
# breeze has Plasma's colour schemes (Breeze, Breeze Dark) the boxes' text
# is read against; imagemagick reads their pixels back.
test=(xvfb xauth xdotool dbus dbus-x11 at-spi2-core valgrind clang libclang-rt-14-dev
  sway grim wtype xwayland mutter weston x11-utils python3-pyatspi xclip x11-apps strace
  python3-pytest qt6-qpa-plugins qt6-wayland breeze-icon-theme libqt6svg6 qt6-translations-l10n
  kwin-x11 kwin-wayland xfwm4 breeze imagemagick)

# Making and checking the packages: dpkg-buildpackage (dpkg-dev) with
# what debian/control names, lintian judges them, mandoc and groff check
# the manual page, xz packs the source, zip the Windows programs and file
# tells what kind of programs they are.
package=(dpkg-dev lintian mandoc groff xz-utils zip unzip file)

# The Windows cross-build and Wine to run it; the -posix compilers have
# std::thread. Wine's 32-bit half needs the i386 architecture.
windows=(cmake make g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix wine wine64
  wine32:i386 wine32-preloader:i386 locales xvfb xauth)

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)

purpose=${1:-build}
case $purpose in
  build) wanted=("${build[@]}") ;;
  quick) wanted=("${build[@]}" "${quick[@]}") ;;
  test) wanted=("${build[@]}" "${quick[@]}" "${test[@]}" "${package[@]}") ;;
  package) wanted=("${package[@]}") ;;
  windows)
    wanted=("${windows[@]}")
    dpkg --print-foreign-architectures | grep -qx i386 || "${sudo[@]}" dpkg --add-architecture i386
    ;;
  *) echo "usage: $0 build|quick|test|windows|package" >&2; exit 2 ;;
esac

updated=
apt_get() {
  [ -n "$updated" ] || "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq >&2
  updated=yes
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 "$@" -y -qq \
    --no-install-recommends >&2
}

missing=()
for package in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}" >&2
  apt_get install "${missing[@]}"
fi

# The source package's build dependencies, as debian/control names them.
if [ "$purpose" = test ] || [ "$purpose" = package ]; then
  if ! dpkg-checkbuilddeps 2>/dev/null; then
    echo "Installing the build dependencies in debian/control" >&2
    apt_get build-dep "$PWD"
  fi
fi

if [ "$purpose" = quick ] || [ "$purpose" = test ]; then
  # The terminal box is tried in an 8-bit and in a double-byte locale; the
  # box's words in Japanese and German.
  locale -a | grep -qx 'en_US.iso88591' ||
    "${sudo[@]}" localedef -i en_US -f ISO-8859-1 en_US.ISO-8859-1
  locale -a | grep -qx 'ja_JP.eucjp' || "${sudo[@]}" localedef -i ja_JP -f EUC-JP ja_JP.EUC-JP
  for language in ja_JP de_DE; do
    locale -a | grep -qx "$language.utf8" || "${sudo[@]}" localedef -i "$language" -f UTF-8 "$language.UTF-8"
  done
fi

if [ "$purpose" = windows ]; then
  # Wine takes its ANSI code page from the locale: 932 from a Japanese one,
  # 1252 from an English one; the tests run under both.
  for language in ja_JP en_US; do
    locale -a | grep -qx "$language.utf8" || "${sudo[@]}" localedef -i "$language" -f UTF-8 "$language.UTF-8"
  done
  # Some machines cannot run 32-bit x86 code: route it through qemu-user.
  if ! /usr/lib/wine/wine --version >/dev/null 2>&1; then
    dpkg-query -W -f='${Status}' qemu-user 2>/dev/null | grep -q "install ok installed" ||
      DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
        --no-install-recommends qemu-user >&2
    binfmt=/proc/sys/fs/binfmt_misc
    [ -e "$binfmt/register" ] || "${sudo[@]}" mount -t binfmt_misc binfmt_misc "$binfmt"
    if [ ! -e "$binfmt/qemu-i386" ]; then
      printf '%s' ':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:/usr/bin/qemu-i386:F' |
        "${sudo[@]}" tee "$binfmt/register" >/dev/null
    fi
  fi
fi
