#!/usr/bin/env bash
# Every test: the host tests, the same under AddressSanitizer and UndefinedBehaviorSanitizer and
# under valgrind, a short run of every fuzz target, then the real loader.exe under Wine, the x86
# and the x64 stub. Before the Wine tests, a check that install-deps.sh covers all that was used.
#   scripts/test.sh [--jobs N] [--only host|x86|x64|e2e]
# Without options it runs all of it with one job per processor, as CI does. --jobs sets the jobs
# of the builds and of the host tests (the Wine tests run one program at a time either way).
# --only runs a part: host (everything but Wine), x86 or x64 (that stub's Windows build and its
# Wine tests), e2e (both stubs' builds and every Wine test). Each Wine session takes a display of
# its own and works under TMPDIR, so that two runs on one machine stay out of each other's way
# (docs/testing.md).
set -euo pipefail
cd "$(dirname "$0")/.."

usage() { sed -n 's/^#   //p' "$0" >&2; exit 2; }
jobs=$(nproc)
only=all
while [ $# -gt 0 ]; do
  case $1 in
  --jobs) [ $# -ge 2 ] || usage; jobs=$2; shift 2 ;;
  --jobs=*) jobs=${1#--jobs=}; shift ;;
  --only) [ $# -ge 2 ] || usage; only=$2; shift 2 ;;
  --only=*) only=${1#--only=}; shift ;;
  *) usage ;;
  esac
done
[[ $jobs =~ ^[1-9][0-9]*$ ]] || usage
case $only in all | host | x86 | x64 | e2e) ;; *) usage ;; esac

scripts/install-deps.sh

cmake --preset host >/dev/null
cmake --build --preset host -j "$jobs"

if [ "$only" = all ] || [ "$only" = host ]; then
  ctest --preset host -j "$jobs"

  cmake --preset sanitize >/dev/null
  cmake --build --preset sanitize -j "$jobs" --target unit_tests
  ctest --preset sanitize -j "$jobs"

  # valgrind's memcheck over the host tests; pkgtool's own processes are not followed. The
  # suppressions cover the system's dynamic loader only, never this project's code.
  valgrind --quiet --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite \
    --suppressions=tests/valgrind.supp \
    build/host/tests/unit_tests --gtest_brief=1

  scripts/fuzz.sh --jobs "$jobs" 5
fi
[ "$only" = host ] && exit 0

# Both stubs, x86 and x64; every Windows-side test runs for each. One stub alone still takes the
# other's test engine, which its loader must run too.
case $only in
x86) presets=(windows-x86) other=windows-x64 ;;
x64) presets=(windows-x64) other=windows-x86 ;;
*) presets=(windows-x86 windows-x64) other="" ;;
esac
for preset in "${presets[@]}"; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done
if [ -n "$other" ]; then
  cmake --preset "$other" >/dev/null
  cmake --build --preset "$other" -j "$jobs" --target test_engine
fi
# Everything those builds took from the system, and every program the tests start, comes from
# what install-deps.sh installs, so that a new machine can run all this too.
scripts/check-deps.sh
case $only in
# try-package.sh's test takes the x86 stub.
x86) ctest --preset e2e -R '_x86$|^try_package_' ;;
x64) ctest --preset e2e -R '_x64$' ;;
*) ctest --preset e2e ;;
esac
