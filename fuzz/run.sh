#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for SECONDS (default 60).
# New inputs go to a scratch corpus; the seeds in fuzz/corpus stay as they
# are. A crash leaves its input in build/fuzz/artifacts.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
CC=clang CXX=clang++ cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUIVO_FUZZ=ON -DQUIVO_TESTS=OFF -DQUIVO_GTK_BOX=OFF -DQUIVO_QT_BOX=OFF >/dev/null
cmake --build build/fuzz -j "$(nproc)"
# Absolute paths: the command-line target works in a directory of its own.
top=$(pwd)
# The targets make their fixtures in the temporary folder; it goes when we do.
TMPDIR=$(mktemp -d -t quivo-fuzz-run.XXXXXX)
export TMPDIR
trap 'rm -rf "$TMPDIR"' EXIT
mkdir -p build/fuzz/artifacts
passed=0 failed=0
for target in interpret message_file; do
  scratch=$top/build/fuzz/corpus-$target
  log=$top/build/fuzz/$target.log
  mkdir -p "$scratch"
  echo "== fuzzing $target for ${seconds}s"
  if ! "$top/build/fuzz/fuzz/${target}_fuzz" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$top/build/fuzz/artifacts/" "$scratch" "$top/fuzz/corpus/$target" >"$log" 2>&1; then
    failed=$((failed + 1))
    tail -n 40 "$log"
  else
    passed=$((passed + 1))
  fi
  grep -E '^#[0-9]+.DONE|^stat::number_of_executed_units|^stat::peak_rss' "$log" || true
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
