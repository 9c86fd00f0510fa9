#!/usr/bin/env bash
# Installs what is missing, builds quivo twice (plain, and with
# AddressSanitizer and UndefinedBehaviorSanitizer) and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh test
jobs=$(nproc)

echo "== plain build: unit, end-to-end and real GTK box tests"
cmake -S . -B build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/test -j "$jobs"
ctest --test-dir build/test --output-on-failure -j "$jobs"

echo "== sanitizer build: unit and scripted-box end-to-end tests"
cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=Debug -DQUIVO_SANITIZE=ON -DQUIVO_GTK_BOX=OFF >/dev/null
cmake --build build/sanitize -j "$jobs"
ctest --test-dir build/sanitize --output-on-failure -j "$jobs"
