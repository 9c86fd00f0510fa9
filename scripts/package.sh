#!/usr/bin/env bash
# Makes the release from the last commit (HEAD; uncommitted changes take no
# part) and checks the Debian part with lintian:
#   quivo_<version>.orig.tar.xz             the source, by git archive
#   quivo_<version>-<rev>.debian.tar.xz     debian/
#   quivo_<version>-<rev>.dsc               the source package
#   quivo[-gtk|-qt][-dbgsym]_<version>-<rev>_<arch>.deb
#                                           the binary packages and their
#                                           debug symbols, by dpkg-buildpackage
#   quivo_<version>-<rev>_<arch>.buildinfo  what they were built with
#   quivo_<version>-<rev>_<arch>.changes    the upload, naming all of them
#   quivo-<version>-windows.zip             win32/ and win64/ quivo.exe, the
#                                           manual (HTML), README, licence, the
#                                           mingw-w64 runtime's notices
#   quivo-<version>-x64.msi, -x86.msi       the installers: quivo.exe and the
#                                           documents in Program Files, on PATH
#
# Usage: scripts/package.sh [--out DIR] [--deb | --zip WIN32 WIN64] [--no-lint]
#   --deb makes the Debian packages only; --zip makes the zip only, from
#   Windows builds that are already made, as they are. DIR is dist/ unless
#   given. --no-lint leaves lintian to the caller. The made files' paths go to
#   standard output, one a line; the builds' output to standard error.
set -euo pipefail

usage() {
  echo "usage: $0 [--out DIR] [--deb | --zip WIN32 WIN64] [--no-lint]" >&2
  exit 2
}
out=$(dirname "$0")/../dist debian=yes windows=yes win32='' win64='' lint=yes
while [ $# -gt 0 ]; do
  case $1 in
    --out) [ $# -ge 2 ] || usage; out=$2; shift 2 ;;
    --deb) windows=; shift ;;
    --zip) [ $# -ge 3 ] || usage; debian='' win32=$2 win64=$3; shift 3 ;;
    --no-lint) lint=; shift ;;
    *) usage ;;
  esac
done
[ -n "$debian" ] || [ -n "$windows" ] || usage
# Paths as the caller gave them, before the move to the tree's root.
for path in out win32 win64; do
  [ -z "${!path}" ] || printf -v "$path" '%s' "$(realpath -m -- "${!path}")"
done
cd "$(dirname "$0")/.."

scripts/install-deps.sh package
if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
  echo "$0: uncommitted changes take no part: the packages are made from HEAD" >&2
fi

# The version is CMake's (project() in CMakeLists.txt); the Debian revision
# and the packages' date are the changelog's.
version=$(git show HEAD:CMakeLists.txt | sed -n 's/^project(quivo VERSION \([0-9.]*\).*/\1/p')
debian_version=$(git show HEAD:debian/changelog | dpkg-parsechangelog -l- -SVersion)
if [ "${debian_version%-*}" != "$version" ]; then
  echo "$0: debian/changelog is at $debian_version, CMakeLists.txt at $version:" \
    "add a changelog entry for $version" >&2
  exit 1
fi

umask 022
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM HUP

# The tree of the last commit, which both parts are made from.
source=$work/quivo-$version
mkdir "$source"
git archive --format=tar HEAD | tar -x -C "$source"

if [ -n "$debian" ]; then
  # The upstream tarball holds the tree without debian/, which is the Debian
  # revision's own tarball. git archive dates every file to the commit.
  git archive --format=tar --prefix="quivo-$version/" HEAD -- . ':(exclude)debian' |
    xz -9 -T1 >"$work/quivo_$version.orig.tar.xz"
  (cd "$source" && dpkg-buildpackage --no-sign -Jauto) >&2
  made=()
  for file in "$work"/*; do
    [ -f "$file" ] || continue
    cp "$file" "$out/"
    made+=("$out/${file##*/}")
  done
  changes=$(printf '%s\n' "${made[@]}" | grep '\.changes$')
  # quivo is not in Debian and has no bug to close: that warning is the only
  # one an upload of it may have.
  # lintian leaves files in the temporary folder: they go with $work.
  if [ -n "$lint" ]; then
    mkdir "$work/lintian"
    TMPDIR=$work/lintian lintian --fail-on error,warning --suppress-tags initial-upload-closes-no-bugs \
      --tag-display-limit 0 "$changes" >&2
  fi
  printf '%s\n' "${made[@]}"
fi

if [ -n "$windows" ]; then
  if [ -z "$win32" ]; then
    (cd "$source" && scripts/build-windows.sh) >&2
    win32=$source/build/win32 win64=$source/build/win64
  fi
  # Every date in the zip and the installers is the last commit's, so the
  # same commit gives the same files.
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
  commit=$(git rev-parse HEAD)

  # The documents, for the zip and the installers alike. Text files have CR
  # LF line ends, which every Windows editor shows; the manual is the
  # manual page's HTML, which a browser opens.
  docs=$work/docs
  mkdir "$docs"
  sed "s/@PROJECT_VERSION@/$version/g" "$source/packaging/quivo.1.in" >"$work/quivo.1"
  mandoc -T html -W warning,stop "$work/quivo.1" >"$docs/quivo.html"
  sed "s/@VERSION@/$version/g; s/\r*\$/\r/" "$source/packaging/windows/README.txt" >"$docs/README.txt"
  sed 's/\r*$/\r/' "$source/LICENSE" >"$docs/LICENSE.txt"
  sed 's/\r*$/\r/' "$source/packaging/quivo-completion.ps1" >"$docs/quivo-completion.ps1"
  # The programs link the mingw-w64 runtime statically, and its licences
  # ask for their notices to travel with the binaries.
  {
    printf 'quivo.exe contains the mingw-w64 runtime (linked in statically).\n'
    printf 'Its copyright and licences follow.\n\n'
    cat /usr/share/doc/mingw-w64-common/copyright
  } | sed 's/\r*$/\r/' >"$docs/THIRD-PARTY-NOTICES.txt"

  # The zip: each program in its folder, the documents beside them. A file
  # the zip is to hold goes into $docs above and into this list.
  zip_files=(win32/quivo.exe win64/quivo.exe quivo.html README.txt LICENSE.txt
    THIRD-PARTY-NOTICES.txt quivo-completion.ps1)
  zip=$out/quivo-$version-windows.zip
  stage=$work/zip
  mkdir -p "$stage/win32" "$stage/win64"
  cp "$win32/quivo.exe" "$stage/win32/"
  cp "$win64/quivo.exe" "$stage/win64/"
  cp "$docs"/* "$stage/"
  find "$stage" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
  rm -f "$zip"
  (cd "$stage" && zip -q -X -9 "$zip" "${zip_files[@]}")
  echo "$zip"

  # The installers, one per architecture. wixl writes the time it runs into
  # the package's summary: it runs at the commit's time. The product code
  # follows the version (a new version upgrades an older one), the package
  # code the commit; the upgrade codes never change.
  at=$(TZ=UTC date -d "@$SOURCE_DATE_EPOCH" '+%Y-%m-%d %H:%M:%S')
  dated() { TZ=UTC faketime -f "$at" "$@"; }
  uuid() { python3 -c 'import sys, uuid; print(uuid.uuid5(uuid.UUID(sys.argv[1]), sys.argv[2]))' "$@"; }
  # The summary names the platform as the installer knows it: Intel for x86.
  for row in x64:x64:$win64:34da5cd6-25c6-463c-8613-2b89a1776ab2 \
    x86:Intel:$win32:067faa0c-ba68-4344-b192-151a15b6bb83; do
    IFS=: read -r arch platform built upgrade <<<"$row"
    msi=$out/quivo-$version-$arch.msi
    mkdir "$work/$arch"
    cp "$built/quivo.exe" "$work/$arch/"
    # The cabinet inside keeps each file's time.
    touch -d "@$SOURCE_DATE_EPOCH" "$work/$arch/quivo.exe" "$docs"/*
    # wixl takes the files' paths relative to where it runs.
    (cd "$work" && dated wixl -a "$arch" -D Arch="$arch" -D Version="$version" \
      -D UpgradeCode="$upgrade" -D ProductCode="$(uuid "$upgrade" "product $version")" \
      -D ProgramDir="$arch" -D DocumentDir=docs -o "$work/$arch.msi" \
      "$source/packaging/windows/quivo.wxs") >&2
    cp "$source/packaging/windows/Environment.idt" "$work/Environment.idt"
    (cd "$work" && dated msibuild "$arch.msi" -i Environment.idt \
      -q "INSERT INTO InstallExecuteSequence (Action, Sequence) VALUES ('RemoveEnvironmentStrings', 3300)" \
      -q "INSERT INTO InstallExecuteSequence (Action, Sequence) VALUES ('WriteEnvironmentStrings', 5200)")
    # msibuild takes the summary alone.
    dated msibuild "$work/$arch.msi" -s "quivo: a message box for scripts" "The quivo authors" \
      "$platform;1033" "{$(uuid "$upgrade" "package $version $commit" | tr a-z A-Z)}"
    cp "$work/$arch.msi" "$msi"
    echo "$msi"
  done
fi
