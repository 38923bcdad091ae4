#!/usr/bin/env bash
# scripts/check-deps.sh against a real build folder: ninja builds a file that includes zlib's
# header, so its dependency log names /usr/include/zlib.h (from zlib1g-dev). With the project's
# list the check passes; with a list that leaves zlib1g-dev out it must name that package and
# the header. A check that no longer reads the headers from the dependency log (ninja indents
# them) passes the second case as well, and fails here.
#   check_deps_test.sh SOURCE_DIR
set -uo pipefail
source_dir=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

build="$tmp/build/zlib-user"
mkdir -p "$build"
printf '#include <zlib.h>\nconst char* probe(void) { return zlibVersion(); }\n' >"$build/probe.c"
cat >"$build/build.ninja" <<'NINJA'
rule cc
  command = gcc -MD -MF $out.d -c $in -o $out
  depfile = $out.d
  deps = gcc
build probe.o: cc probe.c
NINJA
ninja -C "$build" --quiet || fail "the probe does not build"
# Read in full first: ninja writes the log a line at a time, and grep -q would end the pipe
# early with SIGPIPE, which pipefail turns into a failure.
deps=$(ninja -C "$build" -t deps) || fail "ninja cannot read its dependency log"
grep -q '^ *\/usr\/include\/zlib\.h$' <<<"$deps" ||
  fail "ninja's dependency log does not name /usr/include/zlib.h: $deps"

# A tree of its own, so that the check reads the list this test gives it.
run_check() { # LIST_FILTER
  local tree="$tmp/tree-$1"
  mkdir -p "$tree/scripts"
  cp "$source_dir/scripts/check-deps.sh" "$tree/scripts/"
  cat >"$tree/scripts/install-deps.sh" <<LIST
#!/bin/sh
"$source_dir/scripts/install-deps.sh" --list | grep -vx '$1'
LIST
  chmod +x "$tree/scripts/install-deps.sh"
  "$tree/scripts/check-deps.sh" "$build" 2>&1
}

out=$(run_check no-such-package) || fail "the project's own list is refused: $out"
echo "$out"

out=$(run_check zlib1g-dev) && fail "passed without zlib1g-dev: $out"
echo "$out"
echo "$out" | grep -Eq "^missing: zlib1g-dev   \(for example /usr/include/(.*/)?z(lib|conf)\.h, used by the build in $build\)$" ||
  fail "zlib1g-dev and its header are not named"
echo "PASS"
