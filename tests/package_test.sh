#!/usr/bin/env bash
# The release as a user and a Debian developer get it, made from the last
# commit by scripts/package.sh. Ends with `N passed, N failed`.
#   package_test.sh deb BUILD     the source package, the binary packages and
#       their debug symbols: what each holds and depends on, the build flags,
#       lintian on the upload, and the unpacked usr/bin/quivo run from a
#       temporary root (usage text, the installed-package tests in
#       debian/tests, the manual page's example with the GTK box from the
#       unpacked usr/libexec/quivo/ under a private Xvfb, the manual page
#       lint, the bash completion), and the source package built in a bare
#       root (tests/bare_root_test.sh); BUILD is a plain build of the same tree
#   package_test.sh zip WIN32 WIN64   the Windows zip and installers made
#       from those builds (the installers installed, used and uninstalled
#       under Wine); skipped when they are not built
set -u
here=$(cd "$(dirname "$0")" && pwd)
package=$here/../scripts/package.sh
export LC_ALL=C.UTF-8

passed=0
failed=0
skipped=0
pass() { passed=$((passed + 1)); printf 'ok   %s\n' "$1"; }
fail() { failed=$((failed + 1)); printf 'FAIL %s: %s\n' "$1" "$2"; }
skip() { skipped=$((skipped + 1)); printf 'skip %s: %s\n' "$1" "$2"; }
check() { # NAME DETAIL COMMAND...: passes when COMMAND succeeds
  local name=$1 detail=$2
  shift 2
  if "$@"; then pass "$name"; else fail "$name" "$detail"; fi
}

work=$(mktemp -d)
# What the programs run here keep between runs (lintian, GTK, Mesa) stays in
# the test's folder.
for folder in home config data cache state; do mkdir -m 700 "$work/$folder"; done
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data \
  XDG_CACHE_HOME=$work/cache XDG_STATE_HOME=$work/state
xvfb_pid= lint_pid=
cleanup() {
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null
  [ -z "$lint_pid" ] || kill "$lint_pid" 2>/dev/null
  # The installers' Wine server, when it still runs.
  [ ! -d "$work/wineprefix" ] || WINEPREFIX=$work/wineprefix wineserver -k >/dev/null 2>&1
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

finish() {
  if [ "$skipped" = 0 ]; then
    printf '%d passed, %d failed\n' "$passed" "$failed"
  else
    printf '%d passed, %d failed, %d skipped\n' "$passed" "$failed" "$skipped"
  fi
  [ "$failed" -eq 0 ]
  exit
}

# --- the Windows zip -------------------------------------------------------
if [ "${1:-}" = zip ]; then
  win32=${2:?usage: package_test.sh zip WIN32 WIN64} win64=${3:?usage: package_test.sh zip WIN32 WIN64}
  if [ ! -f "$win32/quivo.exe" ] || [ ! -f "$win64/quivo.exe" ]; then
    echo "skipped: no Windows build in $win32 and $win64 (scripts/build-windows.sh makes them)"
    echo "0 passed, 0 failed, 1 skipped"
    exit 0
  fi
  if ! timeout 600 "$package" --out "$work/dist" --zip "$win32" "$win64" >"$work/made" 2>"$work/err"; then
    fail "package.sh --zip" "$(tail -n 20 "$work/err")"
    finish
  fi
  version=$(cat "$win64/version.txt")
  made=$(sed 's|.*/||' "$work/made" | sort | tr '\n' ' ')
  check "the files made" "$made" \
    [ "$made" = "quivo-$version-windows.zip quivo-$version-x64.msi quivo-$version-x86.msi " ]
  zip=$work/dist/quivo-$version-windows.zip
  listing=$(unzip -Z1 "$zip" | sort | tr '\n' ' ')
  check "zip contents" "$listing" [ "$listing" = "LICENSE.txt README.txt THIRD-PARTY-NOTICES.txt \
quivo-completion.ps1 quivo.html win32/quivo.exe win64/quivo.exe " ]
  mkdir "$work/unzipped"
  unzip -q "$zip" -d "$work/unzipped"
  for row in "win32:$win32:PE32 " "win64:$win64:PE32+ "; do
    IFS=: read -r name built kind <<<"$row"
    exe=$work/unzipped/$name/quivo.exe
    check "$name/quivo.exe is the build's" "differs from $built/quivo.exe" \
      cmp -s "$exe" "$built/quivo.exe"
    check "$name/quivo.exe is a ${kind}console program" "$(file -b "$exe")" \
      grep -q "^${kind}executable (console)" <(file -b "$exe")
  done
  # Every line ends in CR LF, and the text is the tree's.
  crlf_only() { ! grep -q $'[^\r]$\\|^$' "$1" && [ "$(tail -c 2 "$1" | od -An -tx1)" = " 0d 0a" ]; }
  for row in README.txt:packaging/windows/README.txt LICENSE.txt:LICENSE; do
    unpacked=$work/unzipped/${row%%:*}
    check "${row%%:*} has CR LF line ends" "a line without CR LF" crlf_only "$unpacked"
    check "${row%%:*} is the tree's ${row#*:}" "differs" \
      cmp -s <(tr -d '\r' <"$unpacked") <(sed "s/@VERSION@/$version/g" "$here/../${row#*:}")
  done
  notices=$work/unzipped/THIRD-PARTY-NOTICES.txt
  check "THIRD-PARTY-NOTICES.txt has CR LF line ends" "a line without CR LF" crlf_only "$notices"
  check "THIRD-PARTY-NOTICES.txt holds the mingw-w64 runtime's licences" "$(head -n 5 "$notices")" \
    grep -q '^Upstream-Name: mingw-w64' "$notices"
  # The README names only what the zip holds and the installers made beside it.
  named=$(grep -oE '[A-Za-z0-9_.\\-]+\.(exe|html|txt|md|msi|ps1)\b' "$work/unzipped/README.txt" | sort -u)
  missing=$(while read -r name; do
    case $name in
      *.msi) [ -f "$work/dist/$name" ] || echo "$name" ;;
      # A bare program name stands for the program in either folder.
      quivo.exe) [ -f "$work/unzipped/win64/$name" ] || echo "$name" ;;
      *) [ -f "$work/unzipped/${name//\\//}" ] || echo "$name" ;;
    esac
  done <<<"$named")
  check "README.txt names only files there are" "missing: $missing" [ -z "$missing" ]
  # The manual: the manual page's, of this version, every link to a place in it.
  html=$work/unzipped/quivo.html
  check "quivo.html is the manual page of quivo $version" "$(grep -m 1 head-rtitle "$html")" \
    grep -q "quivo $version" "$html"
  check "quivo.html has the whole page" "no EXIT STATUS" grep -q 'id="EXIT_STATUS"' "$html"
  dangling=$(grep -o 'href="[^"]*"' "$html" | sed 's/^href="//; s/"$//' | sort -u |
    while read -r target; do
      case $target in
        '#'*) grep -qF "id=\"${target#\#}\"" "$html" || echo "$target" ;;
        *) echo "$target" ;;
      esac
    done)
  check "quivo.html links only to places in it" "$dangling" [ -z "$dangling" ]

  # The installers: per machine, a fixed upgrade code each, quivo.exe and the
  # manual in Program Files, the folder on the system PATH; installed,
  # used through PATH from a new console and uninstalled under Wine, in a
  # prefix of their own, which must then hold no trace of them.
  for row in x64:x64 x86:Intel; do
    IFS=: read -r arch platform <<<"$row"
    msi=$work/dist/quivo-$version-$arch.msi
    check "$arch MSI: for $platform, in English" "$(msiinfo suminfo "$msi" | grep Template)" \
      grep -qx "Template: $platform;1033" <(msiinfo suminfo "$msi")
    property() { msiinfo export "$msi" Property | tr -d '\r' | sed -n "s/^$1\t//p"; }
    check "$arch MSI: per machine" "ALLUSERS=$(property ALLUSERS)" [ "$(property ALLUSERS)" = 1 ]
    upgrade=$(property UpgradeCode)
    check "$arch MSI: a newer one replaces it" "UpgradeCode $upgrade, Upgrade table: \
$(msiinfo export "$msi" Upgrade | tail -n +4)" grep -qiF "$upgrade" <(msiinfo export "$msi" Upgrade)
  done
  if ! command -v wine >/dev/null || [ ! -x /usr/lib/wine/wine64 ]; then
    skip "the installers under Wine" "no Wine (scripts/install-deps.sh windows)"
    finish
  fi
  (
    export WINEPREFIX=$work/wineprefix WINEDEBUG=-all WINEARCH=win64 DISPLAY=
    mkdir -p "$work/home" "$work/tmp"
    export HOME=$work/home TMPDIR=$work/tmp XDG_CONFIG_HOME=$work/home/.config \
      XDG_DATA_HOME=$work/home/.local/share XDG_CACHE_HOME=$work/home/.cache
    wine=/usr/lib/wine/wine64
    environment='HKLM\System\CurrentControlSet\Control\Session Manager\Environment'
    system_path() {
      "$wine" reg query "$environment" /v PATH </dev/null 2>/dev/null | tr -d '\r' |
        sed -n 's/^ *PATH *REG_[A-Z_]* *//p'
    }
    # PATH's folders, one a line; Wine leaves the separator of a removed one.
    folders() { tr ';' '\n' | grep .; }
    timeout 300 "$wine" wineboot --init </dev/null >/dev/null 2>&1
    before=$(system_path)
    for row in "x64:$win64:Program Files" "x86:$win32:Program Files (x86)"; do
      IFS=: read -r arch built folder <<<"$row"
      msi=$work/dist/quivo-$version-$arch.msi
      installed=$WINEPREFIX/drive_c/$folder/quivo
      timeout 300 "$wine" msiexec /i "Z:${msi//\//\\}" /qn </dev/null >/dev/null 2>&1
      code=$?
      check "$arch MSI: msiexec /i /qn" "exit $code" [ "$code" = 0 ]
      listing=$(cd "$installed" 2>/dev/null && ls | tr '\n' ' ')
      check "$arch MSI: installs into $folder\\quivo" "$listing" \
        [ "$listing" = "LICENSE.txt THIRD-PARTY-NOTICES.txt quivo-completion.ps1 quivo.exe quivo.html " ]
      check "$arch MSI: quivo.exe is the build's" "differs" cmp -s "$installed/quivo.exe" "$built/quivo.exe"
      check "$arch MSI: the folder on the system PATH" "PATH: $(system_path)" \
        grep -qixF "C:\\$folder\\quivo\\" <(system_path | folders)
      # A new console, from a folder that holds no quivo: only PATH finds it.
      (cd "$work" && timeout 60 "$wine" cmd /c "cd /d C:\\ && quivo --help" </dev/null \
        >"$work/help.out" 2>"$work/help.err")
      code=$?
      check "$arch MSI: quivo --help through PATH" "exit $code: $(head -c 200 "$work/help.err")" \
        [ "$code" = 0 ]
      check "$arch MSI: the usage text" "$(head -c 200 "$work/help.out")" \
        grep -q "Version $version" "$work/help.out"
      timeout 300 "$wine" msiexec /x "Z:${msi//\//\\}" /qn </dev/null >/dev/null 2>&1
      code=$?
      check "$arch MSI: msiexec /x /qn" "exit $code" [ "$code" = 0 ]
      check "$arch MSI: uninstalling leaves no file" "$(find "$installed" 2>/dev/null | head -n 5)" \
        [ ! -e "$installed" ]
      check "$arch MSI: uninstalling takes the PATH entry" "before: $before; after: $(system_path)" \
        [ "$(system_path | folders)" = "$(folders <<<"$before")" ]
      product=$(msiinfo export "$msi" Property | tr -d '\r' | sed -n 's/^ProductCode\t//p')
      "$wine" reg query "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$product" \
        </dev/null >/dev/null 2>&1
      code=$?
      check "$arch MSI: no uninstall entry left" "$product is still listed" [ "$code" != 0 ]
      # Wine's installer leaves the removed folder's separator, and an empty
      # folder ends the search of Wine's cmd: the next MSI starts clean.
      "$wine" reg add "$environment" /v PATH /t REG_EXPAND_SZ /d "$before" /f </dev/null >/dev/null 2>&1
    done

    # A newer MSI replaces the older one: the x64 one made newer as the next
    # version's would be (same upgrade code; a later version, a product and
    # a package code of its own), installed over it.
    msi=$work/dist/quivo-$version-x64.msi newer=$work/newer.msi
    installed="$WINEPREFIX/drive_c/Program Files/quivo"
    code_of() { msiinfo export "$1" Property | tr -d '\r' | sed -n 's/^ProductCode\t//p'; }
    new_uuid() { python3 -c 'import uuid; print(str(uuid.uuid4()).upper())'; }
    upgrade=$(msiinfo export "$msi" Property | tr -d '\r' | sed -n 's/^UpgradeCode\t//p')
    cp "$msi" "$newer"
    # The Upgrade table's versions are part of its key: its rows are made anew.
    msibuild "$newer" -q "UPDATE Property SET Value = '{$(new_uuid)}' WHERE Property = 'ProductCode'" \
      -q "UPDATE Property SET Value = '99.0' WHERE Property = 'ProductVersion'" \
      -q "DELETE FROM Upgrade" \
      -q "INSERT INTO Upgrade (UpgradeCode, VersionMax, Attributes, ActionProperty) \
VALUES ('$upgrade', '99.0', 1, 'WIX_UPGRADE_DETECTED')" \
      -q "INSERT INTO Upgrade (UpgradeCode, VersionMin, Attributes, ActionProperty) \
VALUES ('$upgrade', '99.0', 2, 'WIX_DOWNGRADE_DETECTED')"
    msibuild "$newer" -s "quivo" "The quivo authors" "x64;1033" "{$(new_uuid)}"
    listed() { "$wine" reg query "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$1" \
      </dev/null >/dev/null 2>&1; }
    timeout 300 "$wine" msiexec /i "Z:${msi//\//\\}" /qn </dev/null >/dev/null 2>&1
    timeout 300 "$wine" msiexec /i "Z:${newer//\//\\}" /qn </dev/null >/dev/null 2>&1
    code=$?
    check "a newer MSI installs over the older" "exit $code" [ "$code" = 0 ]
    check "the newer MSI removes the older product" "$(code_of "$msi") is still listed" \
      eval '! listed "$(code_of "$msi")" && listed "$(code_of "$newer")"'
    check "after the upgrade, quivo.exe is there" "missing" [ -f "$installed/quivo.exe" ]
    entries=$(system_path | folders | grep -cixF 'C:\Program Files\quivo\')
    check "after the upgrade, the folder is on PATH once" "$entries times: $(system_path)" \
      [ "$entries" = 1 ]
    timeout 300 "$wine" msiexec /x "Z:${newer//\//\\}" /qn </dev/null >/dev/null 2>&1
    check "uninstalling the newer MSI leaves nothing" "files: $(ls "$installed" 2>/dev/null); \
PATH: $(system_path)" eval '[ ! -e "$installed" ] && [ "$(system_path | folders)" = "$(folders <<<"$before")" ]'
    printf '%d %d %d\n' "$passed" "$failed" "$skipped" >"$work/counts"
    wineserver -k >/dev/null 2>&1
  )
  read -r passed failed skipped <"$work/counts"
  finish
fi

# --- the Debian packages ---------------------------------------------------
[ "${1:-}" = deb ] || { echo "usage: package_test.sh deb BUILD | zip WIN32 WIN64" >&2; exit 2; }
build=$(cd "${2:?usage: package_test.sh deb BUILD}" && pwd)
top=$here/..
version=$(cat "$build/version.txt")
revision=$(dpkg-parsechangelog -l "$top/debian/changelog" -SVersion)
arch=$(dpkg --print-architecture)
# Bounded: the packages are built from scratch, their unit tests run.
if ! timeout 3000 "$package" --deb --no-lint --out "$work/dist" >"$work/made" 2>"$work/err"; then
  fail "package.sh --deb" "$(tail -n 20 "$work/err")"
  finish
fi
dist=$work/dist
changes=$dist/quivo_${revision}_$arch.changes
# lintian takes most of the time: it runs while the rest is checked.
# It leaves files in the temporary folder: they go with $work.
mkdir "$work/lintian-tmp"
TMPDIR=$work/lintian-tmp timeout 600 lintian --fail-on error --tag-display-limit 0 "$changes" \
  >"$work/lintian" 2>&1 &
lint_pid=$!

# The source package, its upload and the binary packages, each with its
# debug symbols, and nothing else.
binaries="quivo quivo-gtk quivo-qt"
expected="quivo_$version.orig.tar.xz quivo_$revision.debian.tar.xz quivo_$revision.dsc"
expected+=" quivo_${revision}_$arch.buildinfo quivo_${revision}_$arch.changes"
for binary in $binaries; do
  expected+=" ${binary}_${revision}_$arch.deb ${binary}-dbgsym_${revision}_$arch.deb"
done
sorted() { tr ' ' '\n' | grep . | sort | tr '\n' ' '; }
made=$(cd "$dist" && ls | sorted)
check "the files made" "made: $made" [ "$made" = "$(sorted <<<"$expected")" ]
check "the version is CMake's" "debian/changelog: $revision, CMake: $version" \
  [ "${revision%-*}" = "$version" ]
listed=$(sed -n '/^Files:$/,/^[^ ]/s/^ [0-9a-f]\{32\} [0-9]* [^ ]* [^ ]* //p' "$changes" | sorted)
check "the .changes names every file but itself" "names: $listed" \
  [ "$listed" = "$(tr ' ' '\n' <<<"$expected" | grep -v '\.changes$' | sorted)" ]
core=$dist/quivo_${revision}_$arch.deb
gtk=$dist/quivo-gtk_${revision}_$arch.deb
qt=$dist/quivo-qt_${revision}_$arch.deb

# The source package unpacks to the commit's tree: the upstream tarball
# holds all of it but debian/, which the Debian tarball brings.
if dpkg-source --no-check -x "$dist/quivo_$revision.dsc" "$work/source" >"$work/unpack" 2>&1; then
  unpacked=$(cd "$work/source" && find . -type f ! -path './.pc/*' | sed 's|^\./||' | sort)
  committed=$(git -C "$top" ls-tree -r --name-only HEAD | sort)
  check "the source package is the commit's tree" \
    "$(diff <(echo "$committed") <(echo "$unpacked") | head -n 5)" [ "$unpacked" = "$committed" ]
  orig=$(tar -tJf "$dist/quivo_$version.orig.tar.xz" | grep -c "^quivo-$version/debian/")
  check "the upstream tarball holds no debian/" "$orig files under debian/" [ "$orig" = 0 ]
  overrides=$(find "$work/source/debian" -name '*lintian-overrides*')
  check "the source overrides no lintian tag" "$overrides" [ -z "$overrides" ]
else
  fail "dpkg-source -x" "$(tail -n 5 "$work/unpack")"
fi

# What each package holds: the command with its documents, and each box's
# program alone.
files() { dpkg-deb -c "$1" | awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }' | sort; }
for file in usr/bin/quivo usr/share/man/man1/quivo.1.gz usr/share/bash-completion/completions/quivo \
  usr/share/zsh/vendor-completions/_quivo usr/share/fish/vendor_completions.d/quivo.fish \
  usr/share/doc/quivo/copyright usr/share/doc/quivo/changelog.Debian.gz \
  usr/share/locale/ja/LC_MESSAGES/quivo.mo usr/share/locale/de/LC_MESSAGES/quivo.mo; do
  check "quivo holds $file" "missing" grep -qx "$file" <(files "$core")
done
check "quivo holds nothing under usr/lib or usr/libexec" \
  "$(files "$core" | grep -E '^usr/(lib|libexec)/' | head -n 3)" \
  [ -z "$(files "$core" | grep -E '^usr/(lib|libexec)/')" ]
for row in "quivo-gtk:$gtk" "quivo-qt:$qt"; do
  binary=${row%%:*} deb=${row#*:}
  listing=$(files "$deb" | tr '\n' ' ')
  check "$binary holds the box's program" "$listing" [ "$listing" = "usr/libexec/quivo/$binary \
usr/share/doc/$binary/changelog.Debian.gz usr/share/doc/$binary/copyright " ]
done
# lintian is answered, not silenced.
for binary in $binaries; do
  overrides=$(files "$dist/${binary}_${revision}_$arch.deb" | grep '^usr/share/lintian/')
  check "$binary overrides no lintian tag" "$overrides" [ -z "$overrides" ]
done

# The debug symbols: one file per program, found by its build ID, in a
# package that goes with this very build.
for binary in $binaries; do
  dbgsym=$dist/${binary}-dbgsym_${revision}_$arch.deb
  debug=$(files "$dbgsym" | grep -c '^usr/lib/debug/\.build-id/[0-9a-f]\{2\}/[0-9a-f]*\.debug$')
  check "$binary-dbgsym holds the program's debug symbols" "$(files "$dbgsym" | tr '\n' ' ')" \
    [ "$debug" = 1 ]
  depends=$(dpkg-deb -f "$dbgsym" Depends)
  check "$binary-dbgsym depends on $binary of this build" "Depends: $depends" \
    [ "$depends" = "$binary (= $revision)" ]
done

# A server installs quivo without a graphical library; each box's program
# brings its toolkit. All link the shared C library and C++ runtime, whose
# packages they depend on (with the lowest versions dpkg-shlibdeps finds for
# the symbols they use), and carry no part of another package.
depends=$(dpkg-deb -f "$core" Depends)
check "quivo depends on nothing graphical" "Depends: $depends" \
  [ -z "$(grep -Ei 'gtk|gdk|glib|qt|x11|xcb|wayland|cairo|pango|atk' <<<"$depends")" ]
for binary in $binaries; do
  deb=$dist/${binary}_${revision}_$arch.deb
  depends=$(dpkg-deb -f "$deb" Depends)
  for needed in libc6 'libstdc++6'; do
    check "$binary depends on $needed of a version" "Depends: $depends" \
      grep -qE "(^|, )${needed//+/\\+} \\(>= [0-9][^)]*\\)(,|$)" <<<"$depends"
  done
  built=$(dpkg-deb -f "$deb" Built-Using)
  check "$binary has no Built-Using" "Built-Using: $built" [ -z "$built" ]
done
check "quivo recommends either box" "$(dpkg-deb -f "$core" Recommends)" \
  [ "$(dpkg-deb -f "$core" Recommends)" = "quivo-gtk | quivo-qt" ]
# Each box's program: its toolkit's libraries, and the quivo it was built with.
while IFS='|' read -r binary needs; do
  depends=$(dpkg-deb -f "$dist/${binary}_${revision}_$arch.deb" Depends)
  for needed in $needs "quivo (= $revision)"; do
    check "$binary depends on $needed" "Depends: $depends" grep -qF "$needed" <<<"$depends"
  done
done <<ROWS
quivo-gtk|libgtk-3-0 libgtk-layer-shell0
quivo-qt|libqt6widgets6 qt6-qpa-plugins
ROWS

root=$work/root
for binary in $binaries; do
  dpkg-deb -x "$dist/${binary}_${revision}_$arch.deb" "$root"
  dpkg-deb -x "$dist/${binary}-dbgsym_${revision}_$arch.deb" "$work/debug"
done
quivo=$root/usr/bin/quivo
box=$root/usr/libexec/quivo/quivo-gtk
programs=("$quivo" "$box" "$root/usr/libexec/quivo/quivo-qt")
# Built with the distribution's optimisation, which CMake's own for a build
# type would follow and override: the compiler's record in the debug
# symbols.
for program in "${programs[@]}"; do
  id=$(readelf -nW "$program" 2>/dev/null | sed -n 's/.*Build ID: //p')
  producer=$(readelf --debug-dump=info "$work/debug/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug" \
    2>/dev/null | grep -m 1 DW_AT_producer)
  check "${program#"$root"/} is built with the distribution's -O2" "${producer:-no producer}" \
    grep -q -- ' -O2 ' <<<"$producer "
  check "${program#"$root"/} is not built with -O3" "$producer" \
    [ -z "$(grep -o -- ' -O3 ' <<<"$producer ")" ]
done
# Linked as the distribution links programs: the C library and the C++
# runtime are the system's shared ones, so their updates reach them.
for program in "${programs[@]}"; do
  needed=$(readelf -dW "$program" 2>&1 | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')
  check "${program#"$root"/} links the shared libc.so.6 and libstdc++.so.6" \
    "needs: $(tr '\n' ' ' <<<"$needed")" \
    [ "$(grep -cxE 'libc\.so\.6|libstdc\+\+\.so\.6' <<<"$needed")" = 2 ]
done
# The licence in the copyright files is the tree's.
licence() { awk '/^License: Expat$/ { n++; next } n == 2' "$1" | sed 's/^ //; s/^\.$//'; }
for binary in $binaries; do
  copyright=$root/usr/share/doc/$binary/copyright
  check "$binary: copyright in the machine-readable format" "$(head -n 1 "$copyright")" grep -qx \
    'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$copyright"
done
check "the copyright file's licence is LICENSE's" \
  "$(diff <(licence "$root/usr/share/doc/quivo/copyright") <(sed -n '/^Permission/,$p' "$top/LICENSE") | head -n 5)" \
  cmp -s <(licence "$root/usr/share/doc/quivo/copyright") <(sed -n '/^Permission/,$p' "$top/LICENSE")

# The packaged (stripped) program prints what the build's does.
"$quivo" --help >"$work/help" 2>"$work/help.err"
code=$?
"$build/quivo" --help >"$work/help.build" 2>/dev/null
check "unpacked quivo --help" "exit $code, $(head -c 300 "$work/help.err")" \
  [ "$code" = 0 -a ! -s "$work/help.err" ]
check "unpacked --help text is the build's" "$(diff "$work/help.build" "$work/help" | head -n 5)" \
  cmp -s "$work/help.build" "$work/help"

# The installed package's own test, on the unpacked quivo.
PATH=$root/usr/bin:$PATH timeout 60 "$top/debian/tests/command-line" >"$work/autopkgtest" 2>&1
code=$?
check "debian/tests/command-line on the unpacked quivo" \
  "exit $code: $(grep -v '^ok ' "$work/autopkgtest" | head -n 5)" [ "$code" = 0 ]
# And the boxes' test, on the unpacked programs.
PATH=$root/usr/bin:$PATH timeout 120 "$top/debian/tests/boxes" >"$work/autopkgtest" 2>&1
code=$?
check "debian/tests/boxes on the unpacked quivo, quivo-gtk and quivo-qt" \
  "exit $code: $(grep -v '^ok ' "$work/autopkgtest" | head -n 8)" [ "$code" = 0 ]

# The manual page: no warning from either formatter, on any device.
man=$work/quivo.1
gunzip -c "$root/usr/share/man/man1/quivo.1.gz" >"$man"
check "man page: mandoc -T lint -W warning" "$(mandoc -T lint -W warning "$man" 2>&1 | head -n 5)" \
  mandoc -T lint -W warning "$man"
for device in ps utf8; do
  lint=$(groff -man -ww -z -T "$device" "$man" 2>&1)
  check "man page: groff -man -ww -T $device" "$(head -n 5 <<<"$lint")" [ -z "$lint" ]
done
check "man page names this version" "$(grep '^\.TH' "$man")" grep -q "^\.TH QUIVO 1 .* \"quivo $version\"" "$man"

# The page's shell example, run as a user would with the packaged quivo on
# PATH: the GTK box comes from the unpacked usr/libexec/quivo/.
awk '/^\.EX$/ { n++; on = 1; next } /^\.EE$/ { on = 0; next } on && n == 1' "$man" |
  sed 's/\\-/-/g; s/\\e/\\/g' >"$work/example.sh"
check "man page example is plain shell" "$(grep '\\' "$work/example.sh")" \
  [ -z "$(grep '\\' "$work/example.sh")" -a -s "$work/example.sh" ]

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || break
  sleep 0.1
done
display=:$(head -n 1 "$work/display" 2>/dev/null)
if [ "$display" = : ]; then
  fail "Xvfb" "did not start"
else
  mkdir "$work/example"
  printf 'new\n' >"$work/example/new.dat"
  printf 'old\n' >"$work/example/old.dat"
  # A private session bus, so nothing GTK starts outlives the test.
  (cd "$work/example" && DISPLAY=$display PATH=$root/usr/bin:$PATH timeout 20 \
    dbus-run-session -- bash "$work/example.sh" >"$work/example.out" 2>"$work/example.err") &
  example=$!
  id=
  for _ in $(seq 200); do
    id=$(DISPLAY=$display xdotool search --onlyvisible --name '^Backup$' 2>/dev/null | head -n 1)
    [ -n "$id" ] && break
    kill -0 "$example" 2>/dev/null || break
    sleep 0.1
  done
  drawn=
  if [ -n "$id" ]; then
    # The unpacked one, not one that the machine has installed.
    drawn=$(readlink "/proc/$(DISPLAY=$display xdotool getwindowpid "$id" 2>/dev/null)/exe")
    DISPLAY=$display timeout 5 xdotool windowfocus --sync "$id" 2>/dev/null

    DISPLAY=$display xdotool key --clearmodifiers Return
  fi
  wait "$example"
  code=$?
  check "man page example: the GTK box from the unpacked quivo-gtk, answered Yes" \
    "exit $code, window '$id', $(grep -v -e '^dbus-daemon' -e '^SpiRegistry' "$work/example.err" |
      head -c 300)" [ "$code" = 0 -a -n "$id" ]
  check "man page example: Yes copies the file" "old.dat is $(cat "$work/example/old.dat")" \
    cmp -s "$work/example/new.dat" "$work/example/old.dat"

  check "man page example: the box is the unpacked quivo-gtk's" "drawn by ${drawn:-an unknown program}" \
    [ "$drawn" = "$box" ]
fi

# The bash completion, in a folder with two files: the words typed (shell
# words; the last is the one completed) | the choices offered, in any
# order, each followed by a comma.
mkdir "$work/files"
touch "$work/files/report.txt" "$work/files/two words.txt"
# Every option, from the one list the completions are checked against.
all=$(grep -v '^#' "$top/packaging/options" | cut -f 1 | tr '\n' ',')
sorted() { tr ',' '\n' | sort | tr '\n' ','; }
while IFS='|' read -r words expected; do
  set -f; eval "set -- $words"; set +f
  got=$(cd "$work/files" && bash --norc -c 'source "$1"; shift
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _quivo 2>/dev/null
    for choice in "${COMPREPLY[@]}"; do printf "%s," "$choice"; done' \
    bash "$root/usr/share/bash-completion/completions/quivo" "$@")
  check "completion of $words" "got '$got'" \
    [ "$(sorted <<<"$got")" = "$(sorted <<<"${expected/ALL/$all}")" ]
done <<'EOF'
quivo ''|ALL
quivo -yn -t Title ''|ALL
quivo -Y|-yesno,-yn,-ync,
quivo -t Title -ti|-title,-time,
quivo -time 5 -to|-top,
quivo -?|-?,
quivo -file ''|report.txt,two words.txt,
quivo -FILE r|report.txt,
quivo -file -file ''|ALL
quivo -t -y|-yesno,-yn,-ync,
quivo -t ''|
quivo -time ''|
quivo -- ''|
quivo -- -|
quivo -yn message ''|
quivo -yn message -|
quivo --help ''|
EOF

# The source package built again, in a root of only build-essential and
# its Build-Depends, and the build's tests beside the installed packages.
"$here/bare_root_test.sh" "$dist/quivo_$revision.dsc" >"$work/bare" 2>&1
sed '$d' "$work/bare"
read -r bare_passed bare_failed bare_skipped <<<"$(tail -n 1 "$work/bare" |
  sed -n 's/^\([0-9]*\) passed, \([0-9]*\) failed\(, \([0-9]*\) skipped\)\{0,1\}$/\1 \2 \4/p')"
if [ -z "${bare_passed:-}" ]; then
  fail "bare_root_test.sh" "no count: $(tail -n 3 "$work/bare")"
else
  passed=$((passed + bare_passed)) failed=$((failed + bare_failed))
  skipped=$((skipped + ${bare_skipped:-0}))
fi

# zsh's completion system on a pseudo-terminal, and fish's, as installed:
# the words typed | the choices offered (as above).
zsh_folder=$root/usr/share/zsh/vendor-completions
fish_file=$root/usr/share/fish/vendor_completions.d/quivo.fish
if ! command -v zsh >/dev/null || ! command -v fish >/dev/null; then
  echo "skipped: the zsh and fish completions: zsh or fish is not installed (scripts/install-deps.sh test)"
  skipped=$((skipped + 1))
else
  while IFS='|' read -r words expected; do
    got=$(cd "$work/files" && timeout 30 zsh -f "$here/zsh_complete.zsh" "$zsh_folder" "$words" | tr '\n' ',')
    check "zsh completion of '$words'" "got '$got'" \
      [ "$(sorted <<<"$got")" = "$(sorted <<<"${expected/ALL/$all}")" ]
    got=$(cd "$work/files" && timeout 30 fish --no-config -c 'source $argv[1]; complete -C $argv[2]' \
      "$fish_file" "$words" | cut -f 1 | tr '\n' ',')
    check "fish completion of '$words'" "got '$got'" \
      [ "$(sorted <<<"$got")" = "$(sorted <<<"${expected/ALL/$all}")" ]
  done <<'EOF'
quivo -|ALL
quivo -yn -t Title -|ALL
quivo -Y|-yesno,-yn,-ync,
quivo -t Title -ti|-title,-time,
quivo -time 5 -to|-top,
quivo -t -y|-yesno,-yn,-ync,
quivo -file -file -|ALL
quivo -- -|
quivo -yn message -|
quivo --help -|
EOF
  got=$(cd "$work/files" && fish --no-config -c 'source $argv[1]; complete -C $argv[2]' "$fish_file" \
    'quivo -file ' | cut -f 1 | tr '\n' ',')
  check "fish completion of a file after -file" "got '$got'" \
    [ "$(sorted <<<"$got")" = "$(sorted <<<'report.txt,two words.txt,')" ]
fi

# The PowerShell completion in the Windows zip. No PowerShell runs here: its
# options are read from the file, and its brackets and quotes must pair up.
ps1=$top/packaging/quivo-completion.ps1
got=$(sed -n "s/^        '\([^']*\)' = '.*'\$/\1/p" "$ps1" | tr '\n' ',')
check "PowerShell completion offers every option" "got '$got'" [ "$(sorted <<<"$got")" = "$(sorted <<<"$all")" ]
paired=$(awk '
  { line = $0; n = length(line)
    for (i = 1; i <= n; i++) {
      c = substr(line, i, 1)
      if (quote != "") {
        if (c == "`" && quote == "\"") { i++; continue }
        if (c == quote) { if (substr(line, i + 1, 1) == quote) { i++; continue } quote = "" }
        continue
      }
      if (c == "#") break
      if (c == "\"" || c == "\047") { quote = c; continue }
      if (c ~ /[\[({]/) stack = stack c
      else if (c ~ /[\])}]/) {
        open = substr(stack, length(stack), 1)
        if ((c == ")" && open != "(") || (c == "]" && open != "[") || (c == "}" && open != "{")) {
          print "line " NR ": " c " closes " (open == "" ? "nothing" : open); bad = 1; exit }
        stack = substr(stack, 1, length(stack) - 1)
      }
    }
    if (quote != "") { print "line " NR ": a quote left open"; bad = 1; exit } }
  END { if (!bad && stack != "") print "left open: " stack }' "$ps1")
check "PowerShell completion: brackets and quotes pair up" "$paired" [ -z "$paired" ]
check "PowerShell completion registers for quivo and quivo.exe" "$(grep -m 1 Register "$ps1")" \
  grep -q "^Register-ArgumentCompleter -Native -CommandName 'quivo', 'quivo.exe' -ScriptBlock {\$" "$ps1"

wait "$lint_pid"
code=$?
lint_pid=
check "lintian --fail-on error" "exit $code: $(grep -v '^running with root' "$work/lintian")" \
  [ "$code" = 0 ]
# quivo is not in Debian and has no bug to close: that warning is the only
# one an upload of it can have.
warnings=$(grep -E '^[EW]: ' "$work/lintian" | grep -v ': initial-upload-closes-no-bugs')
check "lintian: no warning but initial-upload-closes-no-bugs" "$warnings" [ -z "$warnings" ]
grep -v '^running with root' "$work/lintian"
finish
