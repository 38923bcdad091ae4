#!/usr/bin/env bash
# Every test: the host tests, the same under AddressSanitizer and UndefinedBehaviorSanitizer and
# under valgrind, a short run of every fuzz target, then the real loader.exe under Wine, the x86
# and the x64 stub. Before the Wine tests, a check that install-deps.sh covers all that was used.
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

# valgrind's memcheck over the host tests; pkgtool's own processes are not followed. The
# suppressions cover the system's dynamic loader only, never this project's code.
valgrind --quiet --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite \
  --suppressions=tests/valgrind.supp \
  build/host/tests/unit_tests --gtest_brief=1

scripts/fuzz.sh 5

# Both stubs, x86 and x64; every Windows-side test runs for each.
for preset in windows-x86 windows; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done
# Everything those builds took from the system, and every program the tests start, comes from
# what install-deps.sh installs, so that a new machine can run all this too.
scripts/check-deps.sh
ctest --preset e2e
