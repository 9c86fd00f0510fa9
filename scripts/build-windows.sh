#!/usr/bin/env bash
# Cross-builds quivo.exe for 32-bit (i686) and 64-bit (x86-64) Windows with
# Debian's mingw-w64: build/win32/quivo.exe and build/win64/quivo.exe, each a
# single self-contained console program. TESTS=ON also builds the test
# programs that run under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh windows
for arch in i686:win32 x86_64:win64; do
  dir=build/${arch#*:}
  # CMake reads the toolchain file when it makes the build folder only, and
  # warns that one given again was not used.
  toolchain=()
  [ -f "$dir/CMakeCache.txt" ] || toolchain=(-DCMAKE_TOOLCHAIN_FILE="cmake/mingw-${arch%:*}.cmake")
  cmake -S . -B "$dir" "${toolchain[@]}" -DCMAKE_BUILD_TYPE=Release -DQUIVO_TESTS="${TESTS:-OFF}" \
    >/dev/null
  cmake --build "$dir" -j "$(nproc)"
done
ls -l build/win32/quivo.exe build/win64/quivo.exe
