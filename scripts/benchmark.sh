#!/usr/bin/env bash
# The benchmarks: decoder throughput against plain zlib on the host, then start-up cost under
# Wine. Not part of the tests; results are in docs/performance.md.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset host >/dev/null
cmake --build --preset host -j "$(nproc)" --target throughput_benchmark pkgtool
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$(nproc)" --target loader test_engine minimal_launcher minimal_launcher_queue
build/host/benchmarks/throughput_benchmark --benchmark_color=false --benchmark_repetitions=7 \
  --benchmark_enable_random_interleaving=true
benchmarks/startup.sh "${1:-20}"
