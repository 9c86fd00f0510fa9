#!/usr/bin/env bash
# Installs what is missing, builds quivo and runs it with the given options.
# Everything but quivo's own output goes to standard error, and quivo's exit
# code is this script's.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh build
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DQUIVO_TESTS=OFF >&2
cmake --build build/release -j "$(nproc)" >&2
exec build/release/quivo "$@"
