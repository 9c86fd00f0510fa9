#!/usr/bin/env bash
# The source package built as Debian's builders build it: in a fresh root
# that holds only build-essential and what Build-Depends names, as a user
# other than root, its tests included. The packages it made are then
# installed there, the build's own unit and end-to-end tests run again
# beside them (they must find the build's catalogs and box programs, not the
# installed ones), and the packages are purged.
#   bare_root_test.sh DSC
# Needs root (debootstrap, chroot, mount); without it, or without
# debootstrap, it says so in one line and counts one skip. The root is made
# from the mirror apt is configured with here. Downloaded packages are kept
# in build/bare-root-cache/ of the clone for the next run. Ends with
# `N passed, N failed[, N skipped]`.
set -u
here=$(cd "$(dirname "$0")" && pwd)
dsc=$(realpath -- "${1:?usage: bare_root_test.sh DSC}")
export LC_ALL=C.UTF-8

passed=0 failed=0
pass() { passed=$((passed + 1)); printf 'ok   %s\n' "$1"; }
fail() { failed=$((failed + 1)); printf 'FAIL %s: %s\n' "$1" "$2"; }
finish() {
  printf '%d passed, %d failed%s\n' "$passed" "$failed" "${1:+, $1 skipped}"
  [ "$failed" -eq 0 ]
  exit
}
skip() {
  echo "skipped: the build in a bare root: $1"
  finish 1
}

[ "$(id -u)" -eq 0 ] || skip "it needs root (debootstrap, chroot, mount)"
command -v debootstrap >/dev/null || skip "debootstrap is not installed (scripts/install-deps.sh test)"
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
# The machine's own mirror, from apt's configuration (sources.list and
# deb822 alike): the suites of this release, with their updates.
suites=$(apt-get indextargets --format '$(TARGET_OF) $(REPO_URI) $(RELEASE) $(COMPONENT)' 2>/dev/null |
  awk -v release="$codename" '$1 == "deb" && $4 == "main" && ($3 == release || index($3, release "-") == 1) { print $2, $3 }' |
  sort -u)
mirror=$(awk -v release="$codename" '$2 == release { print $1; exit }' <<<"$suites")
[ -n "$codename" ] && [ -n "$mirror" ] || skip "apt names no mirror for this release (${codename:-unknown})"

work=$(mktemp -d -t quivo-bare-root.XXXXXX)
root=$work/root
cache=$here/../build/bare-root-cache
mkdir -p "$cache/debootstrap" "$cache/apt" "$root"
cache=$(cd "$cache" && pwd)
inside_pid=
cleanup() {
  if [ -n "$inside_pid" ]; then
    kill -TERM -- "-$inside_pid" 2>/dev/null
    sleep 1
    kill -KILL -- "-$inside_pid" 2>/dev/null
  fi
  # Everything mounted in the root goes before the root does; rm stays on
  # the root's own file system whatever is left.
  findmnt -rn -o TARGET | grep -F "$root/" | sort -r | while read -r target; do
    umount -l "$target" 2>/dev/null
  done
  rm -rf --one-file-system "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

log=$work/log
started=$(date +%s)
# The buildd variant: the essential packages, apt and build-essential.
if ! timeout 1200 debootstrap --variant=buildd --cache-dir="$cache/debootstrap" "$codename" "$root" \
  "$mirror" >"$log" 2>&1; then
  fail "debootstrap $codename" "$(tail -n 5 "$log")"
  finish
fi
pass "debootstrap --variant=buildd $codename ($(($(date +%s) - started)) s)"
while read -r uri suite; do
  printf 'deb %s %s main\n' "$uri" "$suite"
done <<<"$suites" >"$root/etc/apt/sources.list"
mount -t proc proc "$root/proc"
mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts "$root/dev/pts"
ln -sf pts/ptmx "$root/dev/ptmx"
mount -t tmpfs tmpfs "$root/dev/shm"
mount --bind "$cache/apt" "$root/var/cache/apt/archives"
mkdir -p "$root/var/cache/apt/archives/partial"
cp "$dsc" "$(dirname "$dsc")"/quivo_*.tar.xz "$root/tmp/"

# inside USER SECONDS COMMAND: runs COMMAND (a shell line) in the root, in a
# process group of its own that cleanup ends; its output goes to the log.
inside() {
  local user=$1 seconds=$2
  shift 2
  setsid chroot --userspec="$user" "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin \
    HOME=/build LC_ALL=C.UTF-8 DEBIAN_FRONTEND=noninteractive TMPDIR=/tmp \
    timeout "$seconds" sh -c "$1" >"$log" 2>&1 &
  inside_pid=$!
  wait "$inside_pid"
  local status=$?
  inside_pid=
  return "$status"
}
apt="apt-get -y -q --no-install-recommends -o APT::Keep-Downloaded-Packages=true"

started=$(date +%s)
if ! inside root:root 1800 "$apt update && $apt build-dep /tmp/${dsc##*/}"; then
  fail "apt-get build-dep" "$(tail -n 5 "$log")"
  finish
fi
pass "the Build-Depends installed ($(($(date +%s) - started)) s, $(chroot "$root" dpkg-query -W | wc -l) packages)"

chroot "$root" useradd --create-home --home-dir /build builder
started=$(date +%s)
if inside builder:builder 3000 "cd /build && dpkg-source -x /tmp/${dsc##*/} quivo &&
  cd quivo && DEB_BUILD_OPTIONS=parallel=$(nproc) dpkg-buildpackage -b --no-sign"; then
  pass "dpkg-buildpackage -b as a user, its tests included ($(($(date +%s) - started)) s)"
else
  fail "dpkg-buildpackage -b as a user, its tests included" \
    "$(grep -E '(Failed|FAILED|Error|error:)' "$log" | head -n 10)$(tail -n 5 "$log")"
  finish
fi
tested=$(grep -cE '^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed' "$log")
# A package is built as a user: the tests of giving up root's rights have
# none to give up, and say so. Any other skip is something the build root
# lacks.
skipped=$(grep -E '^ *[0-9]+/[0-9]+ Test +#[0-9]+: .*Skipped' "$log" | grep -vcE 'Test +#[0-9]+: DropPrivileges\.')
if [ "$skipped" -eq 0 ] && [ "$tested" -gt 0 ]; then
  pass "dh_auto_test ran $tested tests, none skipped but those that need root"
else
  fail "dh_auto_test ran every test" "$tested passed, $skipped skipped: \
$(grep -E 'Skipped' "$log" | head -n 5)"
fi

# Installed, the packages put their catalogs and box programs where the
# Debian build's quivo would also look: the build's tests must still see the
# build's own.
debs=$(cd "$root/build" && ls quivo_*.deb quivo-gtk_*.deb quivo-qt_*.deb 2>/dev/null | sed 's|^|/build/|')
if ! inside root:root 1200 "$apt install $(echo $debs)"; then
  fail "the built packages install" "$(tail -n 5 "$log")"
  finish
fi
pass "the built packages install: $(echo $debs)"
obj=$(cd "$root/build/quivo" && ls -d obj-* | head -n 1)
if inside builder:builder 1200 "cd /build/quivo && ctest --test-dir $obj -j $(nproc) -L '^(unit|e2e)\$' \
  --output-on-failure"; then
  pass "the build's unit and end-to-end tests beside the installed packages \
($(grep -cE '^ *[0-9]+/[0-9]+ Test +#[0-9]+: .*Skipped' "$log") skipped, each saying why)"
else
  fail "the build's unit and end-to-end tests beside the installed packages" \
    "$(grep -E '\*\*\*Failed|Failed  |\(Failed\)' "$log" | head -n 10)"
fi
if inside root:root 600 "$apt purge quivo quivo-gtk quivo-qt"; then
  left=$(cd "$root" && ls -d usr/share/locale/*/LC_MESSAGES/quivo.mo usr/libexec/quivo usr/bin/quivo 2>/dev/null)
  if [ -z "$left" ]; then pass "the packages purge, leaving none of their files"; else
    fail "the packages purge, leaving none of their files" "$left"; fi
else
  fail "the packages purge" "$(tail -n 5 "$log")"
fi

# Another apt holding the lists' lock, which apt itself does not wait for:
# install-deps.sh waits until it is free, saying so on one line.
cat >"$root/tmp/hold-lock.pl" <<'EOF'
use Fcntl;
open(my $file, ">>", $ARGV[0]) or die "$ARGV[0]: $!";
my $lock = pack("s s x4 q q l x4", F_WRLCK, 0, 0, 0, 0);
fcntl($file, F_SETLKW, $lock) or die "lock: $!";
sleep $ARGV[1];
EOF
if inside root:root 300 "perl /tmp/hold-lock.pl /var/lib/apt/lists/lock 4 & sleep 1
  /build/quivo/scripts/install-deps.sh packages zip"; then
  said=$(grep -c '^Waiting for the package manager: perl (process [0-9]*) holds /var/lib/apt/lists/lock$' "$log")
  if [ "$said" = 1 ] && chroot "$root" dpkg-query -W zip >/dev/null 2>&1; then
    pass "install-deps.sh waits for apt's lists lock, saying so once"
  else
    fail "install-deps.sh waits for apt's lists lock, saying so once" "said it $said times: $(head -n 5 "$log")"
  fi
else
  fail "install-deps.sh waits for apt's lists lock" "$(tail -n 5 "$log")"
fi
finish
