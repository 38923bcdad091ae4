#!/usr/bin/env bash
# Builds the loader a second time, from the same tree with the same toolchain into a build folder
# at another path, and compares it byte for byte with the one the windows preset built.
#   check_reproducible.sh SOURCE_DIR TOOLCHAIN_FILE BUILT_LOADER
set -euo pipefail
source_dir=$1
toolchain=$2
built=$3
# The same choice of link-time optimisation as the build it is compared with (its default when
# that build's cache does not say).
lto=$(sed -n 's/^SETUP_LTO:BOOL=//p' "$(dirname "$built")/../CMakeCache.txt" 2>/dev/null || true)
second=$(mktemp -d --tmpdir loader-rebuild-XXXXXX)
trap 'rm -rf "$second"' EXIT
cmake -S "$source_dir" -B "$second" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=MinSizeRel ${lto:+-DSETUP_LTO=$lto} >"$second/configure.log" 2>&1 || { cat "$second/configure.log"; exit 1; }
cmake --build "$second" --target loader >"$second/build.log" 2>&1 || { cat "$second/build.log"; exit 1; }
if cmp "$built" "$second/bin/loader.exe"; then
  echo "loader.exe built twice is the same, $(stat -c %s "$built") bytes"
else
  echo "loader.exe differs between two builds of the same tree" >&2
  exit 1
fi
