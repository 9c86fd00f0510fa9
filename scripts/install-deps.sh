#!/usr/bin/env bash
# Installs the Debian packages quivo needs that are not there yet.
# Usage: scripts/install-deps.sh build|quick|test|windows|package|packages NAME...
#   build: what builds quivo; quick: what ./test.sh --quick runs, the
#   build's packages with GoogleTest and the locales its tests switch to;
#   test: everything ./test.sh runs but the Windows part; windows: the
#   cross-build and Wine; package: what makes and checks the packages.
set -euo pipefail
# debian/control is read from the tree.
cd "$(dirname "$0")/.."

# gettext: msgfmt compiles the box's message catalogs; qt6-base-dev and
# libxcb1-dev: quivo-qt, the box on Qt's desktops; libsystemd-dev: logind's
# sessions and the user's service manager, where a script without a display
# finds the person to ask.
build=(cmake g++ make pkg-config libgtk-3-dev libgtk-layer-shell-dev libwayland-dev gettext
  fonts-ipafont-gothic qt6-base-dev libxcb1-dev libsystemd-dev)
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
# is read against; imagemagick reads their pixels back. dbus-daemon and
# python3-gi stand in for a user's bus and service manager where the tests
# play logind (util-linux's unshare makes their /run); zsh and fish try
# their completions; debootstrap makes the bare root the source package is
# built in; the terminal box is asked in a real xterm, which reports the
# mouse.
test=(dbus-daemon python3-gi util-linux xvfb xauth xdotool dbus dbus-x11 at-spi2-core valgrind clang libclang-rt-14-dev
  sway grim wtype xwayland mutter weston x11-utils python3-pyatspi xclip x11-apps strace
  python3-pytest qt6-qpa-plugins qt6-wayland breeze-icon-theme libqt6svg6 qt6-translations-l10n
  kwin-x11 kwin-wayland xfwm4 breeze imagemagick zsh fish debootstrap xterm)

# Making and checking the packages: dpkg-buildpackage (dpkg-dev) with
# what debian/control names, lintian judges them, mandoc and groff check
# the manual page (mandoc also writes the HTML one of the Windows zip), xz
# packs the source, zip the Windows programs and file tells what kind of
# programs they are; wixl makes the Windows installers, msitools' msibuild
# adds the PATH entry wixl cannot write, faketime dates them by the commit
# (wixl writes the time of the build into them) and python3 derives their
# product and package codes.
package=(dpkg-dev lintian mandoc groff xz-utils zip unzip file wixl msitools faketime python3)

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
  # Another script's own packages (the benchmark's peers), with the same
  # waits and output.
  packages) shift; wanted=("$@") ;;
  windows)
    wanted=("${windows[@]}")
    dpkg --print-foreign-architectures | grep -qx i386 || "${sudo[@]}" dpkg --add-architecture i386
    ;;
  *) echo "usage: $0 build|quick|test|windows|package|packages NAME..." >&2; exit 2 ;;
esac

# Another apt (the user's, another clone's install-deps.sh) may hold the
# package manager's locks, the lists' one included, which apt itself does not
# wait for: they are waited for, up to 10 minutes, and that is said once.
locks=/var/lib/dpkg/lock-frontend,/var/lib/dpkg/lock,/var/lib/apt/lists/lock,/var/cache/apt/archives/lock
wait_for_locks() {
  local holder said= waited=0
  while holder=$(lslocks -n -r -o COMMAND,PID,PATH 2>/dev/null |
    awk -v locks="$locks" 'BEGIN { n = split(locks, l, ","); for (i = 1; i <= n; i++) held[l[i]] = 1 }
      held[$3] { print $1 " (process " $2 ") holds " $3; exit }') && [ -n "$holder" ]; do
    [ -n "$said" ] || echo "Waiting for the package manager: $holder" >&2
    said=yes
    if [ "$waited" -ge 600 ]; then
      echo "$0: gave up after 10 minutes: $holder" >&2
      return 1
    fi
    sleep 2
    waited=$((waited + 2))
  done
}

# apt-get ARGS...: its output goes to a log, shown only when it fails; on a
# terminal one line shows how far it is.
run_apt() {
  local log status
  log=$(mktemp)
  wait_for_locks || return 1
  # apt's progress comes on descriptor 3 (Status-Fd), made inside sudo,
  # which closes the others; all else goes to the log. (On standard error,
  # apt would close it under the maintainer scripts.)
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive sh -c 'log=$1; shift; exec "$@" 3>&1 >>"$log" 2>&1' \
    sh "$log" apt-get -o DPkg::Lock::Timeout=600 -o APT::Status-Fd=3 -o Dpkg::Use-Pty=0 -q "$@" |
    progress "$log"
  status=${PIPESTATUS[0]}
  if [ "$status" -ne 0 ]; then
    echo "$0: apt-get $1 failed; its errors and last lines:" >&2
    { grep -E '^(E|W): |^dpkg: |rror' "$log" | head -n 20; tail -n 10 "$log"; } >&2
  fi
  rm -f "$log"
  return "$status"
}
progress() {
  local line shown= kind
  while IFS= read -r line; do
    kind=${line%%:*}
    case $kind in
      dlstatus | pmstatus)
        if [ -t 2 ]; then
          IFS=: read -r _ _ percent what <<<"$line"
          printf '\r\033[K%s %3d%% %.60s' "$([ "$kind" = dlstatus ] && echo Downloading ||
            echo Installing)" "${percent%%.*}" "$what" >&2
          shown=yes
        fi
        ;;
      *) printf '%s\n' "$line" >>"$1" ;;
    esac
  done
  [ -z "$shown" ] || printf '\r\033[K' >&2
}

updated=
apt_get() {
  if [ -z "$updated" ]; then
    # The lists' lock can be taken between the wait and apt's own start.
    local tries=0
    until run_apt update; do
      tries=$((tries + 1))
      [ "$tries" -lt 3 ] || return 1
      sleep 5
    done
  fi
  updated=yes
  local before after
  before=$(installed)
  run_apt "$@" -y --no-install-recommends || return 1
  after=$(installed)
  echo "Installed $((${after% *} - ${before% *})) packages, $(((${after#* } - ${before#* }) / 1024)) MB" >&2
}
# The packages installed and the kilobytes they take, as dpkg counts them.
installed() {
  dpkg-query -W -f='${db:Status-Status} ${Installed-Size}\n' |
    awk '$1 == "installed" { n++; size += $2 } END { print n, size }'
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
  # box's words in Japanese and German, its keys in French, Italian and
  # Turkish.
  locale -a | grep -qx 'en_US.iso88591' ||
    "${sudo[@]}" localedef -i en_US -f ISO-8859-1 en_US.ISO-8859-1
  locale -a | grep -qx 'ja_JP.eucjp' || "${sudo[@]}" localedef -i ja_JP -f EUC-JP ja_JP.EUC-JP
  # Options are read in charsets whose second bytes may be ASCII letters.
  locale -a | grep -qx 'zh_TW.big5' || "${sudo[@]}" localedef -i zh_TW -f BIG5 zh_TW.BIG5
  locale -a | grep -qx 'zh_CN.gbk' || "${sudo[@]}" localedef -i zh_CN -f GBK zh_CN.GBK
  for language in ja_JP de_DE fr_FR it_IT tr_TR; do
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
      apt_get install qemu-user
    binfmt=/proc/sys/fs/binfmt_misc
    [ -e "$binfmt/register" ] || "${sudo[@]}" mount -t binfmt_misc binfmt_misc "$binfmt"
    if [ ! -e "$binfmt/qemu-i386" ]; then
      printf '%s' ':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:/usr/bin/qemu-i386:F' |
        "${sudo[@]}" tee "$binfmt/register" >/dev/null
    fi
  fi
fi
