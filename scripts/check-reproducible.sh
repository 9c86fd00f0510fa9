#!/usr/bin/env bash
# Checks that the packages are reproducible: the commit checked out here
# (HEAD; uncommitted changes take no part) is cloned twice, into folders at
# different paths, the release is made in each (scripts/package.sh: the
# source package, the binary packages with their debug symbols, the upload's
# .buildinfo and .changes, the Windows zip and installers), and every file of the two must
# be byte for byte the same, but for the one line that holds the time of a
# build: the .buildinfo's Build-Date, and so that file's checksums in the
# .changes. Prints the checksums; on a difference, names the files inside
# the packages that differ, and exits 1.
#   scripts/check-reproducible.sh [--keep]
# --keep leaves the two clones in place (their paths are printed) to look
# into a difference; otherwise they are removed on every way out.
set -euo pipefail
keep=
case ${1:-} in
  --keep) keep=yes ;;
  '') ;;
  *) echo "usage: $0 [--keep]" >&2; exit 2 ;;
esac
repo=$(cd "$(dirname "$0")/.." && pwd)
commit=$(git -C "$repo" rev-parse HEAD)

work=$(mktemp -d)
cleanup() {
  if [ -n "$keep" ]; then
    echo "kept: $work" >&2
  else
    rm -rf "$work"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

# Paths of different lengths and depths: a path that leaks into a file
# changes its size as well as its bytes.
clones=("$work/a" "$work/b/a-longer-path/to-the-clone")
for clone in "${clones[@]}"; do
  mkdir -p "$(dirname "$clone")"
  git clone --quiet --no-hardlinks "$repo" "$clone"
  git -C "$clone" checkout --quiet --detach "$commit"
  echo "== packages of $commit in $clone" >&2
  # Bounded: the first build may also install the build tools.
  # package.sh builds in the temporary folder: one beside each clone.
  mkdir "$clone.tmp"
  if ! TMPDIR=$clone.tmp timeout 5400 "$clone/scripts/package.sh" --no-lint --out "$clone/dist" \
    >"$clone.made" 2>"$clone.log"; then
    tail -n 30 "$clone.log" >&2
    exit 1
  fi
done

a=${clones[0]}/dist b=${clones[1]}/dist
(cd "$a" && sha256sum -- *)
names_a=$(cd "$a" && ls) names_b=$(cd "$b" && ls)
if [ "$names_a" != "$names_b" ]; then
  echo "different files made: [$names_a] and [$names_b]" >&2
  exit 1
fi

# The .buildinfo records when the build ran, and the .changes that file's
# checksums: those lines aside, they are compared as they are.
comparable() {
  case $1 in
    *.buildinfo) grep -v '^Build-Date: ' "$1" ;;
    *.changes) grep -v ' [^ ]*\.buildinfo$' "$1" ;;
    *) cat "$1" ;;
  esac
}
# Unpacks a package into a folder, for naming the files that differ.
unpack() {
  mkdir -p "$2"
  case $1 in
    *.deb) dpkg-deb -R "$1" "$2" ;;
    *.zip) unzip -q "$1" -d "$2" ;;
    *.tar.*) tar -xf "$1" -C "$2" ;;
    *) cp "$1" "$2/" ;;
  esac
}
same=yes
for name in $names_a; do
  if cmp -s <(comparable "$a/$name") <(comparable "$b/$name"); then
    echo "same: $name"
    continue
  fi
  same=
  echo "DIFFERENT: $name"
  unpack "$a/$name" "$work/unpacked-a/$name"
  unpack "$b/$name" "$work/unpacked-b/$name"
  diff -rq "$work/unpacked-a/$name" "$work/unpacked-b/$name" | sed 's/^/  /' || true
done
if [ -z "$same" ]; then
  echo "not reproducible: the same commit built at two paths gave different packages" >&2
  exit 1
fi
echo "reproducible: the same commit built at two paths gave the same packages"
