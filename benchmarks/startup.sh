#!/usr/bin/env bash
# Start-up cost under Wine: a package with a 300 KB engine run to the engine's end, against a
# minimal launcher that only starts the same engine and waits, RUNS times each (default 20),
# alternating. Prints the median times, their ratio, and the peak memory of both.
# Expects the host and windows builds (scripts/benchmark.sh makes them).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-20}
bin=build/windows/bin
work=build/benchmark
mkdir -p "$work"

# A 300 KB engine: the test engine with data behind it, half repetitive and half random, so that
# it compresses about as well as a real one.
python3 - "$bin/test_engine.exe" "$work/engine300.exe" <<'PY'
import random, sys
engine = open(sys.argv[1], "rb").read()
random.seed(300)
pad = bytearray()
while len(engine) + len(pad) < 300 * 1024:
    pad += bytes([random.randrange(4)]) * random.randrange(64) if random.random() < 0.5 \
        else bytes(random.randrange(256) for _ in range(random.randrange(64)))
open(sys.argv[2], "wb").write(engine + pad[:300 * 1024 - len(engine)])
PY
build/host/tools/pkgtool build --stub "$bin/loader.exe" --engine "$work/engine300.exe" \
  --app-name "Benchmark" --skip-prompt -o "$work/setup.exe" >/dev/null

# shellcheck source=../scripts/headless-wine.sh
. scripts/headless-wine.sh
headless_wine "$work/wineprefix"
# Keep one wineserver running, as on a desktop, so that neither side pays for starting it.
timeout 30 /usr/lib/wine/wineserver -p >/dev/null 2>&1 || true

# run_one COMMAND...: the run's wall time in seconds and its peak memory in KiB.
run_one() {
  local start end
  start=$EPOCHREALTIME
  /usr/bin/time -f "%M" -o "$work/peak.txt" timeout 60 "$@" >/dev/null 2>&1
  end=$EPOCHREALTIME
  echo "$(awk -v a="$start" -v b="$end" 'BEGIN {printf "%.4f", b - a}') $(cat "$work/peak.txt")"
}

median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }

engine="$(pwd)/$work/engine300.exe"
declare -A times peaks
names=(loader launcher launcher_queue)
commands_loader=("$wine" "$work/setup.exe")
commands_launcher=("$wine" "$bin/minimal_launcher.exe" "$engine")
commands_launcher_queue=("$wine" "$bin/minimal_launcher_queue.exe" "$engine")
for name in "${names[@]}"; do times[$name]=""; peaks[$name]=0; done
for i in $(seq $((runs + 2))); do
  for name in "${names[@]}"; do
    declare -n command="commands_$name"
    read -r t m < <(run_one "${command[@]}")
    if [ "$i" -gt 2 ]; then
      times[$name]+="$t "
      [ "$m" -gt "${peaks[$name]}" ] && peaks[$name]=$m
    fi
  done
done

# shellcheck disable=SC2086
lm=$(median ${times[loader]})
# shellcheck disable=SC2086
mm=$(median ${times[launcher]})
# shellcheck disable=SC2086
qm=$(median ${times[launcher_queue]})
echo "runs: $runs of each, alternating, after 2 warm-up runs"
echo "loader (check package, extract 300 KB engine, run, wait, delete): median ${lm}s"
echo "minimal launcher (run, wait):                                    median ${mm}s"
echo "minimal launcher serving its queue while it waits:               median ${qm}s"
awk -v a="$lm" -v b="$mm" 'BEGIN {printf "ratio loader / minimal launcher: %.2f (goal <= 1.2)\n", a / b}'
awk -v a="$lm" -v b="$qm" 'BEGIN {printf "ratio loader / launcher serving its queue: %.2f\n", a / b}'
echo "peak memory (resident, KiB): loader ${peaks[loader]}, minimal launcher ${peaks[launcher]}," \
  "launcher serving its queue ${peaks[launcher_queue]}"
