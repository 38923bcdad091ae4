#!/usr/bin/env bash
# Start-up cost under Wine, for each stub (x86 and x64): a package run to its engine's end
# (prompt skipped), against launchers built for the same architecture that
# - inflate the same engine stream into a temporary file, run it, wait and delete it (the floor
#   for a compressed engine),
# - do the same with one of the loader's costs added: its private folder (ADVAPI32, the token,
#   a new folder with a random name), or its manifest (the activation context it asks for),
# - only run the engine, already written, and wait (the floor of starting a program at all),
# - do that while serving a message queue, as a program that has shown a box must.
# RUNS runs of each (default 20), all programs and architectures interleaved, after 2 warm-up
# runs, for each engine size in MiB (default "1 64"). Prints the medians, their ratios and the
# peak memory. Expects the host and both windows builds (scripts/benchmark.sh makes them).
#   startup.sh [RUNS] [SIZES]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-20}
sizes=${2:-1 64}
work=build/benchmark
mkdir -p "$work"
declare -A bins=([x86]=build/windows-x86/bin [x64]=build/windows/bin)
arches=(x86 x64)
names=(loader inflating folder manifest minimal queue)

# The engine of SIZE MiB for ARCH: its test engine with data behind it, half repetitive and half
# random, so that it compresses about as well as a real one; the package made from it; and the
# package's own engine stream, cut out of it, for the inflating launcher.
make_inputs() {
  local arch=$1 size=$2 dir=$work/$1-$2m
  mkdir -p "$dir"
  python3 - "${bins[$arch]}/test_engine.exe" "$dir/engine.exe" "$size" <<'PY'
import random, sys
engine = open(sys.argv[1], "rb").read()
size = int(sys.argv[3]) * 1024 * 1024
random.seed(size)
pad = bytearray()
while len(engine) + len(pad) < size:
    pad += bytes([random.randrange(4)]) * random.randrange(64) if random.random() < 0.5 \
        else random.randbytes(random.randrange(64))
open(sys.argv[2], "wb").write(engine + pad[:size - len(engine)])
PY
  build/host/tools/pkgtool build --stub "${bins[$arch]}/loader.exe" --engine "$dir/engine.exe" \
    --app-name "Benchmark" --skip-prompt -o "$dir/setup.exe" >/dev/null
  python3 - "$dir/setup.exe" "$dir/engine.zlib" <<'PY'
import struct, sys
package = open(sys.argv[1], "rb").read()
table = package[-44:]
assert table[:8] == b"zUmBaW02"
_, offset, compressed = struct.unpack("<III", table[12:24])
open(sys.argv[2], "wb").write(package[offset:offset + compressed])
PY
}

# shellcheck source=../scripts/headless-wine.sh
. scripts/headless-wine.sh
headless_wine "$work/wineprefix"
# Keep one wineserver running, as on a desktop, so that no run pays for starting it.
timeout 30 /usr/lib/wine/wineserver -p >/dev/null 2>&1 || true

# run_one COMMAND...: the run's wall time in seconds and its peak memory in KiB.
run_one() {
  local start end
  start=$EPOCHREALTIME
  /usr/bin/time -f "%M" -o "$work/peak.txt" timeout 120 "$@" >/dev/null 2>&1
  end=$EPOCHREALTIME
  echo "$(awk -v a="$start" -v b="$end" 'BEGIN {printf "%.4f", b - a}') $(cat "$work/peak.txt")"
}

median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }

# command_of ARCH SIZE NAME: the command line of one run, in the array `command`.
command_of() {
  local bin=${bins[$1]} dir=$work/$1-$2m
  local wine
  wine=$(wine_for "$bin/loader.exe")
  case $3 in
    loader) command=("$wine" "$dir/setup.exe") ;;
    inflating) command=("$wine" "$bin/inflating_launcher.exe" "$(pwd)/$dir/engine.zlib") ;;
    folder) command=("$wine" "$bin/inflating_launcher_folder.exe" "$(pwd)/$dir/engine.zlib") ;;
    manifest) command=("$wine" "$bin/inflating_launcher_manifest.exe" "$(pwd)/$dir/engine.zlib") ;;
    minimal) command=("$wine" "$bin/minimal_launcher.exe" "$(pwd)/$dir/engine.exe") ;;
    queue) command=("$wine" "$bin/minimal_launcher_queue.exe" "$(pwd)/$dir/engine.exe") ;;
  esac
}

for size in $sizes; do
  declare -A times=() peaks=()
  for arch in "${arches[@]}"; do
    make_inputs "$arch" "$size"
    for name in "${names[@]}"; do times[$arch.$name]=""; peaks[$arch.$name]=0; done
  done
  for i in $(seq $((runs + 2))); do
    for arch in "${arches[@]}"; do
      for name in "${names[@]}"; do
        command_of "$arch" "$size" "$name"
        read -r t m < <(run_one "${command[@]}")
        if [ "$i" -gt 2 ]; then
          times[$arch.$name]+="$t "
          [ "$m" -gt "${peaks[$arch.$name]}" ] && peaks[$arch.$name]=$m
        fi
      done
    done
  done
  echo "engine of $size MiB: $runs runs of each, interleaved, after 2 warm-up runs"
  for arch in "${arches[@]}"; do
    declare -A med=()
    for name in "${names[@]}"; do
      # shellcheck disable=SC2086
      med[$name]=$(median ${times[$arch.$name]})
    done
    printf '  %s: loader %.1f ms, inflating launcher %.1f ms, minimal launcher %.1f ms, ' "$arch" \
      "$(awk -v t="${med[loader]}" 'BEGIN {print t * 1000}')" \
      "$(awk -v t="${med[inflating]}" 'BEGIN {print t * 1000}')" \
      "$(awk -v t="${med[minimal]}" 'BEGIN {print t * 1000}')"
    printf 'launcher serving its queue %.1f ms\n' "$(awk -v t="${med[queue]}" 'BEGIN {print t * 1000}')"
    printf '  %s: inflating launcher with the private folder %.1f ms, with the manifest %.1f ms\n' \
      "$arch" "$(awk -v t="${med[folder]}" 'BEGIN {print t * 1000}')" \
      "$(awk -v t="${med[manifest]}" 'BEGIN {print t * 1000}')"
    awk -v a="${med[loader]}" -v b="${med[inflating]}" -v c="${med[minimal]}" -v arch="$arch" \
      'BEGIN {printf "  %s: ratio loader / inflating launcher %.2f, loader / minimal launcher %.2f\n", arch, a / b, a / c}'
    echo "  $arch: peak memory (resident, KiB): loader ${peaks[$arch.loader]}," \
      "inflating launcher ${peaks[$arch.inflating]}, minimal launcher ${peaks[$arch.minimal]}," \
      "launcher serving its queue ${peaks[$arch.queue]}"
  done
done
