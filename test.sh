#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: the plain build
# (unit, end-to-end, real GTK box under Xvfb, valgrind), the same tests under
# AddressSanitizer + UndefinedBehaviorSanitizer and under ThreadSanitizer
# (scripted box only), the Windows builds under Wine, and a bounded fuzz run.
# FUZZ_SECONDS sets the fuzz time per target (default 60).
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh test
jobs=$(nproc)

echo "== plain build: unit, end-to-end and real GTK box tests"
cmake -S . -B build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/test -j "$jobs"
ctest --test-dir build/test --output-on-failure -j "$jobs"

for sanitizers in address,undefined thread; do
  echo "== $sanitizers sanitizer build: unit and scripted-box end-to-end tests"
  dir=build/sanitize-${sanitizers//,/-}
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUIVO_SANITIZE="$sanitizers" \
    -DQUIVO_GTK_BOX=OFF >/dev/null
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
