#!/usr/bin/env bash
# Builds the release packages and checks the Debian ones with lintian:
#   quivo_<version>-1_<arch>.deb      the command, its manual page, bash
#                                     completion and documents; nothing graphical
#   quivo-gtk_<version>-1_<arch>.deb  the GTK box program
#   quivo-<version>-windows.zip       win32/ and win64/ quivo.exe, README, licence,
#                                     the mingw-w64 runtime's notices
#
# Usage: scripts/package.sh [--out DIR] [--deb BUILD] [--zip WIN32 WIN64] [--no-lint]
#   With neither --deb nor --zip it builds build/package with Debian's build
#   flags and the Windows programs first and makes all three; --deb and --zip
#   package builds that are already made, as they are. DIR is dist/ unless
#   given. --no-lint leaves lintian to the caller.
set -euo pipefail

usage() {
  echo "usage: $0 [--out DIR] [--deb BUILD] [--zip WIN32 WIN64] [--no-lint]" >&2
  exit 2
}
out=$(dirname "$0")/../dist deb_build= win32= win64= lint=yes
while [ $# -gt 0 ]; do
  case $1 in
    --out) [ $# -ge 2 ] || usage; out=$2; shift 2 ;;
    --deb) [ $# -ge 2 ] || usage; deb_build=$2; shift 2 ;;
    --zip) [ $# -ge 3 ] || usage; win32=$2 win64=$3; shift 3 ;;
    --no-lint) lint=; shift ;;
    *) usage ;;
  esac
done
# Paths as the caller gave them, before the move to the tree's root.
for path in out deb_build win32 win64; do
  [ -z "${!path}" ] || printf -v "$path" '%s' "$(realpath -m -- "${!path}")"
done
cd "$(dirname "$0")/.."

scripts/install-deps.sh package
if [ -z "$deb_build" ] && [ -z "$win32" ]; then
  scripts/install-deps.sh build
  # Built as Debian builds its programs, with the flags dpkg-buildflags
  # gives: fortified C library calls, the stack protector and read-only
  # relocations, and the tree's own path mapped to `.` so that a clone
  # anywhere gives the same files. CMake has no CPPFLAGS of its own.
  # Not bind-now: in two interleaved bench runs it cost the box 5 to 6 % of
  # its time to window (131 against 124 ms), which is measurable.
  cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
  ldflags=$(dpkg-buildflags --get LDFLAGS)
  cmake -S . -B build/package -DCMAKE_BUILD_TYPE=Release -DQUIVO_TESTS=OFF \
    -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >/dev/null
  cmake --build build/package -j "$(nproc)"
  scripts/build-windows.sh
  deb_build=build/package win32=build/win32 win64=build/win64
fi

# The version CMake wrote from project() into each build.
version=$(cat "${deb_build:-$win64}/version.txt")
maintainer="The quivo authors <dev@quivo.invalid>"
# Every date in the packages is the last commit's, so the same tree gives
# the same packages.
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || date +%s)
export SOURCE_DATE_EPOCH

umask 022
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The copyright file in Debian's machine-readable format, from LICENSE.
debian_copyright() {
  printf 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n'
  printf 'Upstream-Name: quivo\n\n'
  printf 'Files: *\n'
  printf 'Copyright: %s\n' "$(sed -n 's/^Copyright (c) //p' LICENSE)"
  printf 'License: Expat\n\n'
  printf 'License: Expat\n'
  sed -n '/^Permission/,$p' LICENSE | sed 's/^$/./; s/^/ /'
}

debian_changelog() {
  printf 'quivo (%s-1) unstable; urgency=medium\n\n' "$version"
  printf '  * Release %s.\n\n' "$version"
  printf ' -- %s  %s\n' "$maintainer" "$(date -u -R -d "@$SOURCE_DATE_EPOCH")"
}

# make_deb PACKAGE DEPENDS-EXTRA RECOMMENDS SUMMARY DESCRIPTION: one
# package from the install component of the same name, added to `debs`. Its
# Depends are the libraries its binaries link, found by dpkg-shlibdeps, and
# DEPENDS-EXTRA.
make_deb() {
  local package=$1 extra=$2 recommends=$3 summary=$4 description=$5
  local stage=$work/debian/$package arch depends file
  DESTDIR=$stage cmake --install "$deb_build" --prefix /usr --component "$package" --strip \
    >/dev/null
  local doc=$stage/usr/share/doc/$package
  mkdir -p "$doc"
  # The copyright file carries the licence.
  rm -f "$doc/LICENSE"
  debian_copyright >"$doc/copyright"
  debian_changelog | gzip -9n >"$doc/changelog.Debian.gz"
  if [ -d "$stage/usr/share/man" ]; then
    find "$stage/usr/share/man" -type f ! -name '*.gz' -exec gzip -9n {} +
  fi
  find "$stage" -newermt "@$SOURCE_DATE_EPOCH" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +

  # dpkg-shlibdeps finds the package's root by its DEBIAN folder.
  mkdir -p "$stage/DEBIAN"
  local binaries=()
  while IFS= read -r -d '' file; do
    [ "$(od -An -tx1 -N4 "$file")" != " 7f 45 4c 46" ] || binaries+=("${file#"$work"/}")
  done < <(find "$stage" -type f -print0)
  if [ ${#binaries[@]} -eq 0 ]; then
    echo "$0: $deb_build installs no program for $package (built with QUIVO_GTK_BOX=OFF?)" >&2
    exit 1
  fi
  # As Debian strips its programs: the compilers' notes (.comment) go too.
  for file in "${binaries[@]}"; do
    strip --remove-section=.comment --remove-section=.note "$work/$file"
  done

  depends=$(cd "$work" && dpkg-shlibdeps -O "${binaries[@]}" | sed -n 's/^shlibs:Depends=//p')
  [ -z "$extra" ] || depends="$depends, $extra"
  arch=$(dpkg --print-architecture)

  {
    printf 'Package: %s\nSource: quivo\nVersion: %s-1\nArchitecture: %s\n' \
      "$package" "$version" "$arch"
    printf 'Maintainer: %s\n' "$maintainer"
    printf 'Installed-Size: %s\n' "$(du -sk --exclude=DEBIAN "$stage" | cut -f1)"
    printf 'Depends: %s\n' "$depends"
    [ -z "$recommends" ] || printf 'Recommends: %s\n' "$recommends"
    printf 'Section: utils\nPriority: optional\n'
    printf 'Description: %s\n' "$summary"
    printf '%s\n' "$description" | fold -s -w 72 | sed 's/ *$//; s/^$/./; s/^/ /'
  } >"$stage/DEBIAN/control"
  (cd "$stage" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$stage/DEBIAN/md5sums"
  chmod 0644 "$stage/DEBIAN/control" "$stage/DEBIAN/md5sums"

  local deb=$out/${package}_${version}-1_${arch}.deb
  dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >/dev/null
  debs+=("$deb")
}

if [ -n "$deb_build" ]; then
  mkdir -p "$work/debian"
  printf 'Source: quivo\n\nPackage: quivo\nArchitecture: any\n' >"$work/debian/control"
  debs=()
  make_deb quivo "" quivo-gtk \
    "message box for scripts, answered through the exit status" \
    "quivo shows one standard message box (buttons, an icon, a title, an optional timeout, optionally on top of other windows), waits for a button or the timeout, and exits with the answer as its status, so that shell scripts and batch files can ask the user.

This package depends on no graphical library: without a display, or without the quivo-gtk package, quivo asks on the terminal."
  make_deb quivo-gtk "quivo (= $version-1)" "" \
    "GTK 3 message box for quivo" \
    "quivo shows one standard message box and exits with the answer as its status.

This package holds the program that quivo starts to show the box as a GTK 3 dialog, on X11 and on Wayland."
  [ -z "$lint" ] || lintian --fail-on error --tag-display-limit 0 "${debs[@]}" >&2
  printf '%s\n' "${debs[@]}"
fi

if [ -n "$win32" ]; then
  zip=$out/quivo-$version-windows.zip
  stage=$work/zip
  mkdir -p "$stage/win32" "$stage/win64"
  cp "$win32/quivo.exe" "$stage/win32/"
  cp "$win64/quivo.exe" "$stage/win64/"
  # Text files with CR LF line ends, which every Windows editor shows.
  sed 's/\r*$/\r/' README.md >"$stage/README.md"
  sed 's/\r*$/\r/' LICENSE >"$stage/LICENSE.txt"
  # The programs link the mingw-w64 runtime statically, and its licences
  # ask for their notices to travel with the binaries.
  {
    printf 'quivo.exe contains the mingw-w64 runtime (linked in statically).\n'
    printf 'Its copyright and licences follow.\n\n'
    cat /usr/share/doc/mingw-w64-common/copyright
  } | sed 's/\r*$/\r/' >"$stage/THIRD-PARTY-NOTICES.txt"
  find "$stage" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
  rm -f "$zip"
  (cd "$stage" && zip -q -X -9 "$zip" win32/quivo.exe win64/quivo.exe README.md LICENSE.txt \
    THIRD-PARTY-NOTICES.txt)
  echo "$zip"
fi
