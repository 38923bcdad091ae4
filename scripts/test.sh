#!/usr/bin/env bash
# Every test: the host tests, the same under AddressSanitizer and UndefinedBehaviorSanitizer,
# then the real loader.exe under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

jobs=$(nproc)
cmake --preset host >/dev/null
cmake --build --preset host -j "$jobs"
ctest --preset host -j "$jobs"

cmake --preset sanitize >/dev/null
cmake --build --preset sanitize -j "$jobs" --target unit_tests
ctest --preset sanitize -j "$jobs"

cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"
ctest --preset e2e
