#!/usr/bin/env bash
# The loader under Wine, for each stub (x86 and x64), run to its engine's end (prompt skipped)
# against, built for the same architecture and run with the same engine:
# - the inflating launcher: inflates the package's own engine stream into a temporary file,
#   runs it, waits and deletes it (the least a launcher of a compressed engine can do);
# - an NSIS installer of Debian's nsis: its zlib stub of the same architecture, silent, with its
#   CRC check on, which extracts the engine into its plug-ins folder ($PLUGINSDIR in the
#   temporary folder), runs it with ExecWait, passes its exit code on and removes the folder;
# and, with the smallest engine only, where start-up is all there is to measure:
# - the inflating launcher with one of the loader's costs added: its private folder (ADVAPI32,
#   the token, a new folder with a random name), or its manifest (the activation context);
# - a launcher that only runs the engine, already written, and waits (the floor of starting a
#   program at all), and the same serving a message queue, as a program that has shown a box must.
# RUNS runs of each (default 21), all programs and both stubs interleaved run by run, after 2
# warm-up runs, for each engine size in MiB (default "1 64 256"). Prints, as Markdown tables,
# the median time, the spread (the middle half of the runs, first to third quartile), the peak
# memory and the ratios, then the sizes of the files. Expects the host and both windows builds
# and makensis (scripts/benchmark.sh provides them).
#   startup.sh [RUNS] [SIZES]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-21}
sizes=${2:-1 64 256}
work=build/benchmark
mkdir -p "$work"
declare -A bins=([x86]=build/windows-x86/bin [x64]=build/windows/bin)
declare -A nsis_targets=([x86]=x86-unicode [x64]=amd64-unicode)
declare -A nsis_stubs=([x86]=zlib-x86-unicode [x64]=zlib-amd64-unicode)
arches=(x86 x64)
main_names=(loader inflating nsis)
startup_names=(folder manifest minimal queue)
# shellcheck disable=SC2086 # the sizes are words
smallest=$(printf '%s\n' $sizes | sort -n | head -1)

# Data of SIZE MiB to put behind an engine, half repetitive and half random, so that the engine
# compresses about as well as a real one; made once for both stubs.
make_padding() {
  local size=$1 pad=$work/padding-$1m.bin
  if [ -f "$pad" ]; then return; fi
  python3 - "$pad" "$size" <<'PY'
import random, sys
size = int(sys.argv[2]) * 1024 * 1024
random.seed(size)
pad = bytearray()
while len(pad) < size:
    pad += bytes([random.randrange(4)]) * random.randrange(64) if random.random() < 0.5 \
        else random.randbytes(random.randrange(64))
open(sys.argv[1], "wb").write(pad[:size])
PY
}

# The engine of SIZE MiB for ARCH (its test engine with the padding behind it); the package made
# from it; the package's own engine stream, cut out of it, for the inflating launcher; and the
# NSIS installer of the same engine.
make_inputs() {
  local arch=$1 size=$2 dir=$work/$1-$2m
  mkdir -p "$dir"
  make_padding "$size"
  local engine_size
  engine_size=$(stat -c %s "${bins[$arch]}/test_engine.exe")
  { cat "${bins[$arch]}/test_engine.exe"
    head -c $((size * 1024 * 1024 - engine_size)) "$work/padding-${size}m.bin"; } >"$dir/engine.exe"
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
  cat >"$dir/nsis.nsi" <<NSI
Unicode true
Target ${nsis_targets[$arch]}
SetCompressor zlib
CRCCheck on
SilentInstall silent
RequestExecutionLevel user
Name "Benchmark"
OutFile "nsis-setup.exe"
Section
  InitPluginsDir
  SetOutPath \$PLUGINSDIR
  File "/oname=engine.exe" "engine.exe"
  ClearErrors
  ExecWait '"\$PLUGINSDIR\\engine.exe"' \$0
  IfErrors 0 +2
    StrCpy \$0 1
  SetErrorLevel \$0
  ; Out of the plug-ins folder, so that it can be removed.
  SetOutPath \$TEMP
SectionEnd
NSI
  (cd "$dir" && makensis -V1 nsis.nsi)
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
  /usr/bin/time -f "%M" -o "$work/peak.txt" timeout 300 "$@" >/dev/null 2>&1
  end=$EPOCHREALTIME
  echo "$(awk -v a="$start" -v b="$end" 'BEGIN {printf "%.4f", b - a}') $(cat "$work/peak.txt")"
}

# quantiles TIMES...: the first quartile, the median and the third quartile, in ms.
quantiles() {
  printf '%s\n' "$@" | sort -g | awk '
    function at(p,  h, i) { h = (NR - 1) * p + 1; i = int(h); return a[i] + (h - i) * (a[i + 1] - a[i]) }
    { a[NR] = $1 * 1000 } END { a[NR + 1] = a[NR]; printf "%.1f %.1f %.1f\n", at(0.25), at(0.5), at(0.75) }'
}

# command_of ARCH SIZE NAME: the command line of one run, in the array `command`.
command_of() {
  local bin=${bins[$1]} dir=$work/$1-$2m
  local wine
  wine=$(wine_for "$bin/loader.exe")
  case $3 in
    loader) command=("$wine" "$dir/setup.exe") ;;
    nsis) command=("$wine" "$dir/nsis-setup.exe") ;;
    inflating) command=("$wine" "$bin/inflating_launcher.exe" "$(pwd)/$dir/engine.zlib") ;;
    folder) command=("$wine" "$bin/inflating_launcher_folder.exe" "$(pwd)/$dir/engine.zlib") ;;
    manifest) command=("$wine" "$bin/inflating_launcher_manifest.exe" "$(pwd)/$dir/engine.zlib") ;;
    minimal) command=("$wine" "$bin/minimal_launcher.exe" "$(pwd)/$dir/engine.exe") ;;
    queue) command=("$wine" "$bin/minimal_launcher_queue.exe" "$(pwd)/$dir/engine.exe") ;;
  esac
}

mib() { awk -v k="$1" 'BEGIN {printf "%.1f", k / 1024}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }

declare -A median=() spread=() peak=()
for size in $sizes; do
  names=("${main_names[@]}")
  if [ "$size" = "$smallest" ]; then names+=("${startup_names[@]}"); fi
  declare -A times=()
  for arch in "${arches[@]}"; do
    make_inputs "$arch" "$size"
    for name in "${names[@]}"; do times[$arch.$name]=""; peak[$size.$arch.$name]=0; done
  done
  echo "engine of $size MiB: $runs runs of each, interleaved, after 2 warm-up runs" \
    "(load average $(cut -d' ' -f1 /proc/loadavg) at the start)" >&2
  for i in $(seq $((runs + 2))); do
    for arch in "${arches[@]}"; do
      for name in "${names[@]}"; do
        command_of "$arch" "$size" "$name"
        read -r t m < <(run_one "${command[@]}")
        if [ "$i" -gt 2 ]; then
          times[$arch.$name]+="$t "
          if [ "$m" -gt "${peak[$size.$arch.$name]}" ]; then peak[$size.$arch.$name]=$m; fi
        fi
      done
    done
  done
  for arch in "${arches[@]}"; do
    for name in "${names[@]}"; do
      # shellcheck disable=SC2086
      read -r q1 q2 q3 < <(quantiles ${times[$arch.$name]})
      median[$size.$arch.$name]=$q2
      spread[$size.$arch.$name]="$q1 to $q3"
    done
  done
  unset times
done

echo
echo "| engine | stub | loader | inflating launcher | NSIS | loader / inflating | loader / NSIS | peak memory: loader / inflating / NSIS |"
echo "| --- | --- | ---: | ---: | ---: | ---: | ---: | --- |"
for size in $sizes; do
  for arch in "${arches[@]}"; do
    row="| $size MiB | $arch"
    for name in "${main_names[@]}"; do
      row+=" | ${median[$size.$arch.$name]} ms (${spread[$size.$arch.$name]})"
    done
    row+=" | **$(ratio "${median[$size.$arch.loader]}" "${median[$size.$arch.inflating]}")**"
    row+=" | **$(ratio "${median[$size.$arch.loader]}" "${median[$size.$arch.nsis]}")**"
    row+=" | $(mib "${peak[$size.$arch.loader]}") / $(mib "${peak[$size.$arch.inflating]}") /"
    row+=" $(mib "${peak[$size.$arch.nsis]}") MiB |"
    echo "$row"
  done
done

echo
echo "Start-up yardsticks, engine of $smallest MiB (median, first to third quartile; peak memory):"
echo
echo "| stub | inflating + private folder | inflating + manifest | minimal launcher | queue launcher |"
echo "| --- | ---: | ---: | ---: | ---: |"
for arch in "${arches[@]}"; do
  row="| $arch"
  for name in "${startup_names[@]}"; do
    row+=" | ${median[$smallest.$arch.$name]} ms (${spread[$smallest.$arch.$name]}),"
    row+=" $(mib "${peak[$smallest.$arch.$name]}") MiB"
  done
  echo "$row |"
done

echo
echo "| file | x86 | x64 |"
echo "| --- | ---: | ---: |"
echo "| stub: loader.exe / NSIS zlib stub | $(stat -c %s "${bins[x86]}/loader.exe") / $(stat -c %s "/usr/share/nsis/Stubs/${nsis_stubs[x86]}") | $(stat -c %s "${bins[x64]}/loader.exe") / $(stat -c %s "/usr/share/nsis/Stubs/${nsis_stubs[x64]}") |"
for size in $sizes; do
  row="| $size MiB engine: setup.exe / NSIS installer"
  for arch in "${arches[@]}"; do
    row+=" | $(stat -c %s "$work/$arch-${size}m/setup.exe") / $(stat -c %s "$work/$arch-${size}m/nsis-setup.exe")"
  done
  echo "$row |"
done
