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
#   quivo-<version>-windows.zip             win32/ and win64/ quivo.exe, README,
#                                           licence, the mingw-w64 runtime's notices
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
  # Every date in the zip is the last commit's, so the same commit gives the
  # same zip.
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
  zip=$out/quivo-$version-windows.zip
  stage=$work/zip
  mkdir -p "$stage/win32" "$stage/win64"
  cp "$win32/quivo.exe" "$stage/win32/"
  cp "$win64/quivo.exe" "$stage/win64/"
  # Text files with CR LF line ends, which every Windows editor shows.
  sed 's/\r*$/\r/' "$source/README.md" >"$stage/README.md"
  sed 's/\r*$/\r/' "$source/LICENSE" >"$stage/LICENSE.txt"
  sed 's/\r*$/\r/' "$source/packaging/quivo-completion.ps1" >"$stage/quivo-completion.ps1"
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
    THIRD-PARTY-NOTICES.txt quivo-completion.ps1)
  echo "$zip"
fi
