#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: the plain build
# (unit, end-to-end, real GTK box under Xvfb, valgrind), the same tests under
# AddressSanitizer + UndefinedBehaviorSanitizer and under ThreadSanitizer
# (scripted box only), the Windows builds under Wine, and a bounded fuzz run.
# FUZZ_SECONDS sets the fuzz time per target (default 60).
#
# ./test.sh --quick builds the plain tree and runs only the unit and
# end-to-end tests (CTest labels unit and e2e, about a minute): it installs
# nothing and needs no root once the build packages are there.
set -euo pipefail
cd "$(dirname "$0")"
jobs=$(nproc)

case "${1:-}" in
  --quick)
    cmake -S . -B build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build build/test -j "$jobs"
    exec ctest --test-dir build/test --output-on-failure -j "$jobs" -L '^(unit|e2e)$'
    ;;
  "") ;;
  *) echo "usage: $0 [--quick]" >&2; exit 2 ;;
esac

scripts/install-deps.sh test

echo "== plain build: unit, end-to-end and real GTK box tests"
cmake -S . -B build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/test -j "$jobs"
ctest --test-dir build/test --output-on-failure -j "$jobs"

for sanitizers in address,undefined thread; do
  echo "== $sanitizers sanitizer build: unit and scripted-box end-to-end tests"
  dir=build/sanitize-${sanitizers//,/-}
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUIVO_SANITIZE="$sanitizers" \
    -DQUIVO_GTK_BOX=OFF -DQUIVO_QT_BOX=OFF >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
done

echo "== Windows builds under Wine: x86-64 unit and end-to-end tests, i686 smoke tests"
TESTS=ON scripts/build-windows.sh
tests/wine_test.sh build/win64 build/test/quivo /usr/lib/wine/wine64
tests/wine_test.sh build/win32 build/test/quivo wine smoke
# The Windows zip, now that there are programs to put in it.
ctest --test-dir build/test -R '^package_zip$' --output-on-failure

echo "== fuzzing"
fuzz/run.sh "${FUZZ_SECONDS:-60}"
