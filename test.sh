#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: the plain build
# (unit, end-to-end, real GTK box under Xvfb, valgrind), the same tests under
# AddressSanitizer + UndefinedBehaviorSanitizer and under ThreadSanitizer
# (scripted box only), the Windows builds under Wine, the packages, and a
# bounded fuzz run. FUZZ_SECONDS sets the fuzz time per target (default 60).
# The package stage also builds the source package in a fresh debootstrap
# root (tests/bare_root_test.sh), as Debian's builders do.
#
# ./test.sh --quick installs only what the unit and end-to-end tests need
# (the build's packages, GoogleTest, the locales), builds the plain tree and
# runs those two CTest labels.
#
# It ends with one line per stage and the sum of them, `N passed, N failed`
# and `, N skipped` when some were; the exit status is 1 when a test failed
# or a stage could not run.
set -uo pipefail
cd "$(dirname "$0")" || exit 1
jobs=$(nproc)

quick=
case "${1:-}" in
  --quick) quick=yes ;;
  "") ;;
  *) echo "usage: $0 [--quick]" >&2; exit 2 ;;
esac

if [ -n "$quick" ]; then scripts/install-deps.sh quick; else scripts/install-deps.sh test; fi ||
  exit 1

# What the programs under test keep in the home folder, the XDG folders and
# the temporary folder (Wine's menus, Mesa's shader cache, lintian's scratch
# files, GTK's settings) stays in one folder of this run, gone when it ends.
# It is in the system's temporary folder, where a test that drops root can
# still reach its files.
scratch=$(mktemp -d -t quivo-test-run.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
trap 'exit 130' INT TERM HUP
chmod 755 "$scratch"
for folder in home config data cache state runtime results; do
  mkdir -m 700 "$scratch/$folder"
done
mkdir -m 1777 "$scratch/tmp"
export HOME=$scratch/home XDG_CONFIG_HOME=$scratch/config XDG_DATA_HOME=$scratch/data \
  XDG_CACHE_HOME=$scratch/cache XDG_STATE_HOME=$scratch/state XDG_RUNTIME_DIR=$scratch/runtime \
  TMPDIR=$scratch/tmp

# Each stage's counts, in order: "NAME|PASSED|FAILED|SKIPPED".
stages=()
record() { stages+=("$1|$2|$3|$4"); }

# build NAME DIR CMAKE-OPTIONS...: configures and builds DIR; a build that
# fails is the stage's one failure.
build() {
  local name=$1 dir=$2
  shift 2
  if cmake -S . -B "$dir" "$@" >/dev/null && cmake --build "$dir" -j "$jobs"; then
    return 0
  fi
  echo "$name: the build failed" >&2
  record "$name (the build failed)" 0 1 0
  return 1
}

# run_ctest NAME DIR CTEST-OPTIONS...: the counts from CTest's JUnit report;
# no report at all is a failure.
run_ctest() {
  local name=$1 dir=$2 report=$scratch/results/${2//\//-}.xml
  shift 2
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" --output-junit "$report" "$@"
  local status=$?
  if [ ! -s "$report" ]; then
    record "$name (CTest wrote no report)" 0 1 0
    return
  fi
  attribute() { sed -n "s/^[[:space:]]*$1=\"\([0-9]*\)\".*/\1/p" "$report" | head -n 1; }
  local tests failures skipped
  tests=$(attribute tests) failures=$(attribute failures) skipped=$(attribute skipped)
  # A CTest that failed without a failed test (a crash, a time-out of its
  # own) still fails the stage.
  if [ "$status" -ne 0 ] && [ "$failures" -eq 0 ]; then
    name+=" (CTest exit $status)" failures=1
  fi
  record "$name" $((tests - failures - skipped)) "$failures" "$skipped"
}

# run_script NAME COMMAND...: the counts from the command's last line,
# `N passed, N failed[, N skipped]`; without one, or when the command fails
# with none failed, the stage fails.
run_script() {
  local name=$1 log=$scratch/results/$RANDOM.log
  shift
  "$@" 2>&1 | tee "$log"
  local status=${PIPESTATUS[0]} counts
  counts=$(tail -n 1 "$log" | sed -n 's/^\([0-9]*\) passed, \([0-9]*\) failed\(, \([0-9]*\) skipped\)\{0,1\}$/\1 \2 \4/p')
  if [ -z "$counts" ]; then
    record "$name (exit $status, no count)" 0 1 0
    return
  fi
  local passed failed skipped
  read -r passed failed skipped <<<"$counts"
  if [ "$status" -ne 0 ] && [ "$failed" -eq 0 ]; then
    name+=" (exit $status)" failed=1
  fi
  record "$name" "$passed" "$failed" "${skipped:-0}"
}

if [ -n "$quick" ]; then
  echo "== plain build: unit and end-to-end tests"
  build "plain build" build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
    run_ctest "plain build" build/test -L '^(unit|e2e)$'
else
  echo "== plain build: unit, end-to-end and real GTK box tests"
  build "plain build" build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
    run_ctest "plain build" build/test

  for sanitizers in address,undefined thread; do
    echo "== $sanitizers sanitizer build: unit and scripted-box end-to-end tests"
    dir=build/sanitize-${sanitizers//,/-}
    build "$sanitizers sanitizers" "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DQUIVO_SANITIZE="$sanitizers" -DQUIVO_GTK_BOX=OFF -DQUIVO_QT_BOX=OFF &&
      run_ctest "$sanitizers sanitizers" "$dir"
  done

  echo "== Windows builds under Wine: x86-64 unit and end-to-end tests, i686 smoke tests"
  # One 64-bit prefix runs the programs of both architectures.
  export WINEPREFIX=$PWD/build/wineprefix WINEARCH=win64
  if TESTS=ON scripts/build-windows.sh; then
    run_script "Wine x86-64" tests/wine_test.sh build/win64 build/test/quivo /usr/lib/wine/wine64
    run_script "Wine i686" tests/wine_test.sh build/win32 build/test/quivo wine smoke
  else
    record "Wine (the build failed)" 0 1 0
  fi

  echo "== packages: source and binary packages, lintian, the build in a bare root, the Windows zip"
  run_script "Debian packages" tests/package_test.sh deb build/test
  run_script "Windows zip" tests/package_test.sh zip build/win32 build/win64

  echo "== fuzzing"
  run_script "fuzzing" fuzz/run.sh "${FUZZ_SECONDS:-60}"
fi

echo "== verdict"
passed=0 failed=0 skipped=0
for stage in "${stages[@]}"; do
  IFS='|' read -r name p f s <<<"$stage"
  line="$name: $p passed, $f failed"
  [ "$s" -eq 0 ] || line+=", $s skipped"
  echo "$line"
  passed=$((passed + p)) failed=$((failed + f)) skipped=$((skipped + s))
done
line="$passed passed, $failed failed"
[ "$skipped" -eq 0 ] || line+=", $skipped skipped"
echo "$line"
[ "$failed" -eq 0 ]
