#!/usr/bin/env bash
# What the engine's kit costs an engine: the size it adds (engine_with_kit, docs/engine-kit.md's
# engine that reads everything, against engine_without_kit, the smallest engine), and the time
# to read a 64 MiB payload through its stream (with the stream's SHA-256 check) against a plain
# read of the same bytes, in one run under Wine (kit_read_benchmark). Build the host, windows
# and windows-x86 presets first.
#   benchmarks/kit.sh [SOURCE_DIR]
set -euo pipefail
source_dir=$(cd "${1:-$(dirname "$0")/..}" && pwd)
work=$(mktemp -d --tmpdir setup-kit-bench-XXXXXX)
# shellcheck source=../scripts/headless-wine.sh
. "$source_dir/scripts/headless-wine.sh"
cd "$work"
headless_wine wineprefix >/dev/null
trap 'headless_wine_stop; rm -rf "$work"' EXIT
pkgtool=$source_dir/build/host/tools/pkgtool
for preset in windows-x86 windows; do
  bin=$source_dir/build/$preset/bin
  without=$(stat -c %s "$bin/engine_without_kit.exe")
  with=$(stat -c %s "$bin/engine_with_kit.exe")
  echo "$preset: an engine without the kit $without bytes, with it $with bytes: the kit adds $((with - without)) bytes"
done
head -c $((64 << 20)) /dev/urandom >payload.bin
for preset in windows-x86 windows; do
  bin=$source_dir/build/$preset/bin
  "$pkgtool" build --stub "$bin/loader.exe" --engine "$bin/engine_without_kit.exe" \
    --app-name Benchmark --payload payload.bin -o "setup-$preset.exe" >/dev/null
  echo "$preset:"
  WINEDEBUG=-all timeout 600 "$(wine_for "$bin/kit_read_benchmark.exe")" \
    "$bin/kit_read_benchmark.exe" "Z:${work//\//\\}\\setup-$preset.exe"
done
