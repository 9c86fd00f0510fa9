#!/usr/bin/env bash
# Installs what is missing, builds quivo and runs it with the given options.
# apt's and the build's output go to a log, shown only when they fail, so
# that the box's own text stands alone; quivo's exit code is this script's.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh build
mkdir -p build
log=build/run.log
echo "Building quivo in build/release (the build's output: $log)" >&2
if ! { cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DQUIVO_TESTS=OFF &&
  cmake --build build/release -j "$(nproc)"; } >"$log" 2>&1; then
  echo "$0: the build failed; the end of $log:" >&2
  tail -n 30 "$log" >&2
  exit 1
fi
exec build/release/quivo "$@"
