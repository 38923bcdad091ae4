#!/usr/bin/env bash
# Runs every fuzz target for SECONDS seconds each (default 5) from a seed corpus made by the
# package writer, and fails on any finding. A finding is saved under build/fuzz/findings/; fix it
# and keep the input under tests/fuzz/regressions/<target>/.
#   scripts/fuzz.sh 900     # a longer run: fifteen minutes a target (docs/fuzzing.md)
#   scripts/fuzz.sh --jobs 4 5   # the build with 4 jobs (default: one per processor)
# The targets are those tests/fuzz/CMakeLists.txt lists (the build writes them to targets.txt).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
if [ "${1:-}" = --jobs ]; then
  jobs=$2
  shift 2
fi
seconds=${1:-5}
scripts/install-deps.sh

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"
ctest --preset fuzz # the kept findings, once each

corpus=build/fuzz/corpus
findings=build/fuzz/findings
mkdir -p "$corpus" "$findings"
build/fuzz/tests/fuzz/fuzz_seeds "$corpus"
# The project's own stub and icon, when the windows build has made them.
[ -f build/windows/bin/loader.exe ] && cp build/windows/bin/loader.exe "$corpus/pe_image/loader.exe"
[ -f build/windows/src/loader_resources/loader.ico ] &&
  cp build/windows/src/loader_resources/loader.ico "$corpus/icon_file/loader.ico"
mapfile -t targets <build/fuzz/tests/fuzz/targets.txt
[ ${#targets[@]} -gt 0 ] || { echo "no fuzz targets in build/fuzz/tests/fuzz/targets.txt" >&2; exit 1; }
for target in "${targets[@]}"; do
  mkdir -p "$corpus/$target"
  extra=()
  [ -d "tests/fuzz/regressions/$target" ] && extra=("tests/fuzz/regressions/$target")
  # The text rules act on one character at a time: texts past 1 KiB (four times the longest text
  # a box shows) cost time and reach nothing new.
  [ "$target" = text ] && extra=(-max_len=1024 "${extra[@]}")
  echo "fuzzing $target for ${seconds}s"
  build/fuzz/tests/fuzz/fuzz_$target -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$findings/$target-" "$corpus/$target" "${extra[@]}" \
    2>"build/fuzz/$target.log" || {
      tail -40 "build/fuzz/$target.log"
      echo "fuzz_$target found a problem; the input is in $findings/" >&2
      exit 1
    }
  grep -E 'stat::number_of_executed_units' "build/fuzz/$target.log" || true
done
