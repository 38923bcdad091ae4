#!/usr/bin/env bash
# The benchmarks: what the parts of each stub cost (from its link map), decoder throughput
# against plain zlib on the host, then both stubs under Wine against the inflating launcher and
# an NSIS installer of the same engine. Not part of the tests; results are in
# docs/performance.md.
#   benchmark.sh [RUNS] [SIZES]   (passed on to benchmarks/startup.sh: 21 runs, "1 64 256" MiB)
set -euo pipefail
cd "$(dirname "$0")/.."
# Debian's nsis builds the peer installers; only the benchmark needs it.
scripts/install-deps.sh nsis
cmake --preset host >/dev/null
cmake --build --preset host -j "$(nproc)" --target throughput_benchmark pkgtool
for preset in windows-x86 windows-x64; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$(nproc)" --target loader test_engine minimal_launcher \
    minimal_launcher_queue inflating_launcher inflating_launcher_folder inflating_launcher_manifest
  python3 benchmarks/stub_size.py "build/$preset/bin/loader.exe" "build/$preset/bin/loader.map"
done
build/host/benchmarks/throughput_benchmark --benchmark_color=false --benchmark_repetitions=7 \
  --benchmark_enable_random_interleaving=true
benchmarks/startup.sh "${1:-21}" "${2:-1 64 256}"
