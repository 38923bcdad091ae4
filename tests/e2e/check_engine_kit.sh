#!/usr/bin/env bash
# The engine's kit as an engine writer uses it: installs the host build (with both windows
# builds' kits) into a prefix, builds tests/kit/consumer against that prefix alone
# (find_package, x86 and x64; with clang for MinGW-w64 too where it links), packages each engine
# with the installed pkgtool in Japanese with setup data and a payload, runs the package
# through the loader under Wine, and compares every field, message and byte the engine read
# back. Then the same package with one payload byte changed: the kit says damaged, the engine
# reports message 110 the loader's way (its event, and its standard-error line when run by the
# line pkgtool would have the loader give it) and exits 1603.
#   check_engine_kit.sh SOURCE_DIR HOST_BUILD PROJECT_NAME [clang]   (clang: clang-14 is there)
set -euo pipefail
source_dir=$1
host_build=$2
project=$3
clang=${4:-}
work=$(mktemp -d --tmpdir setup-kit-XXXXXX)
# shellcheck source=../../scripts/headless-wine.sh
. "$source_dir/scripts/headless-wine.sh"
cd "$work"
headless_wine wineprefix >/dev/null
trap 'headless_wine_stop; rm -rf "$work"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }
windows_path() { echo "Z:${1//\//\\}"; }

prefix=$work/prefix
cmake --install "$host_build" --prefix "$prefix" >/dev/null
pkgtool=$prefix/bin/pkgtool
for f in include/setup_engine.h lib/cmake/setup_engine/setup_engine-config.cmake \
  share/$project/x86/libsetup_engine.a share/$project/x64/libsetup_engine.a \
  share/$project/x86/setup_engine.pc share/$project/x64/setup_engine.pc \
  share/$project/kit-source/CMakeLists.txt; do
  [ -f "$prefix/$f" ] || fail "missing after install: $f"
done

# The inputs: setup data and a payload of bytes of every value, an application name in Japanese.
head -c 5000 /dev/urandom >"$work/setup-data.bin"
head -c 300000 /dev/urandom >"$work/payload.bin"
app_name=$'\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e App'
fixed=$(python3 -c 'print(bytes(range(53)).hex())')

# build_consumer NAME TOOLCHAIN: the consumer engine, configured with the installed prefix only.
build_consumer() {
  cmake -S "$source_dir/tests/kit/consumer" -B "$work/$1" -G Ninja --toolchain "$2" \
    -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=MinSizeRel >"$work/$1.log" 2>&1 ||
    { cat "$work/$1.log"; fail "$1: the consumer does not configure against the installed kit"; }
  cmake --build "$work/$1" >>"$work/$1.log" 2>&1 ||
    { cat "$work/$1.log"; fail "$1: the consumer does not build against the installed kit"; }
}

# check_run NAME ARCH: packages the consumer NAME for ARCH and checks what it read back.
check_run() {
  local name=$1 arch=$2 dir=$work/run-$1
  mkdir -p "$dir/out" "$dir/damaged-out"
  # The loader starts the engine in its own current folder: a DLL planted there.
  cp "$work/$name/kit_planted.dll" "$dir/"
  "$pkgtool" build --arch "$arch" --engine "$work/$name/consumer_engine.exe" \
    --app-name "$app_name" --language japanese --header-string "3=third" \
    --header-fixed "$fixed" --setup-data "$work/setup-data.bin" --payload "$work/payload.bin" -o "$dir/setup.exe" >/dev/null
  local json
  json=$("$pkgtool" build --arch "$arch" --engine "$work/$name/consumer_engine.exe" \
    --app-name "$app_name" --language japanese --header-string "3=third" \
    --header-fixed "$fixed" --setup-data "$work/setup-data.bin" --payload "$work/payload.bin" -o "$dir/setup.exe" --json)
  "$pkgtool" messages decompile "$dir/setup.exe" -o "$dir/messages.txt" >/dev/null
  local out
  out=$(windows_path "$dir/out")
  local code=0
  (cd "$dir" && WINEDEBUG=-all timeout 120 "$(wine_for "$dir/setup.exe")" "$dir/setup.exe" \
    /SP- "/OUT=$out" "two words") >"$dir/wine.log" 2>&1 || code=$?
  local report=$dir/out/report.txt
  [ -f "$report" ] || { cat "$dir/wine.log"; fail "$name: the engine wrote no report (exit $code)"; }
  [ "$code" = 0 ] || { cat "$report"; fail "$name: the loader exited $code"; }
  expect() { grep -qxF -- "$1" "$report" || { cat "$report"; fail "$name: the report lacks: $1"; }; }
  expect "hardened=0 planted=1 0"
  expect "package=$(windows_path "$dir/setup.exe")"
  local offsets
  offsets=$(python3 -c 'import json,sys; t=json.load(sys.stdin)["offsetTable"]; print(t["offsetMessages"], t["offsetSetupData"], t["offsetPayload"])' <<<"$json")
  expect "offsets=$offsets"
  # Wine quotes the arguments that hold a blank.
  expect "tail=/SP- /OUT=$out \"two words\""
  expect "arg0=/SP-"
  expect "arg1=/OUT=$out"
  expect "arg2=two words"
  expect "sp=1"
  expect "codepage=932"
  expect "language=0411"
  expect "recorded=1"
  expect "payload_recorded=1"
  expect "sizes=300000 5000"
  expect "header0=$app_name"
  expect "header2=third"
  expect "facts=1 0 1"
  expect "setup_data_stream=0"
  expect "payload_stream=0"
  expect "payload_check=0 "
  expect "done=0"
  expect "fixed=$fixed"
  # Every message, as pkgtool reads the package's messages back.
  grep -v '^#' "$dir/messages.txt" | grep -v '^$' >"$dir/expected-messages.txt"
  grep -E '^[0-9]+=' "$report" >"$dir/read-messages.txt"
  diff "$dir/expected-messages.txt" "$dir/read-messages.txt" ||
    fail "$name: the messages read back differ from pkgtool's"
  [ "$(wc -l <"$dir/read-messages.txt")" = 145 ] || fail "$name: not 145 messages"
  local prompt
  prompt=$(grep '^113=' "$dir/read-messages.txt" | cut -d= -f2-)
  expect "prompt=${prompt//%1/$app_name}"
  cmp "$work/setup-data.bin" "$dir/out/setup-data.bin" || fail "$name: the setup data differs"
  cmp "$work/payload.bin" "$dir/out/payload.bin" || fail "$name: the payload differs"

  # One payload byte changed: damaged, reported the loader's way, exit 1603.
  local payload_offset
  payload_offset=$(cut -d' ' -f3 <<<"$offsets")
  cp "$dir/setup.exe" "$dir/damaged.exe"
  printf '\x00' | dd of="$dir/damaged.exe" bs=1 seek=$((payload_offset + 123456)) conv=notrunc \
    status=none
  out=$(windows_path "$dir/damaged-out")
  code=0
  (cd "$dir" && WINEDEBUG=err+eventlog timeout 120 "$(wine_for "$dir/damaged.exe")" \
    "$dir/damaged.exe" /SP- "/OUT=$out") >"$dir/damaged-wine.log" 2>&1 || code=$?
  report=$dir/damaged-out/report.txt
  # Wine hands the exit code on to Linux, which keeps its low 8 bits: 1603 is 67.
  [ "$code" = $((1603 & 255)) ] || { cat "$dir/damaged-wine.log" "$report"; fail "$name: exit $code, not 1603"; }
  expect "done=1603"
  expect "payload_stream=7"
  grep -q '^payload_check=7 the payload is damaged: its SHA-256 is ' "$report" ||
    { cat "$report"; fail "$name: the one-call check did not say damaged"; }
  local corrupt
  corrupt=$(grep '^110=' "$dir/read-messages.txt" | cut -d= -f2-)
  grep -qF "err:eventlog:ReportEventW L\"damaged.exe\"" "$dir/damaged-wine.log" ||
    { cat "$dir/damaged-wine.log"; fail "$name: no event named the package"; }
  # Started by hand, by the line the loader would give it, with its standard error in a file:
  # the loader's line form. The line holds box text, read in the system's ANSI code page as the
  # loader reads its own: a Japanese system's (Wine takes it from LC_ALL).
  local engine_line zk package_arg m s p
  engine_line=$("$pkgtool" engine-line --package-path "$(windows_path "$dir/damaged.exe")" 2>/dev/null \
    "$dir/damaged.exe" "/OUT=$out")
  read -r _ zk package_arg m s p _ <<<"$engine_line"
  [ "$zk" = /ZK2 ] || fail "$name: engine-line printed: $engine_line"
  code=0
  (cd "$dir" && LC_ALL=ja_JP.UTF-8 WINEDEBUG=-all timeout 120 \
    "$(wine_for "$work/$name/consumer_engine.exe")" \
    "$work/$name/consumer_engine.exe" /ZK2 "$package_arg" "$m" "$s" "$p" "/OUT=$out") \
    2>"$dir/stderr.txt" >/dev/null || code=$?
  [ "$code" = $((1603 & 255)) ] || fail "$name: by hand, exit $code, not 1603"
  # The package's text 110 in code page 932, as the loader writes it: UTF-8 on standard error.
  grep -qF "damaged.exe: error 110: $corrupt" "$dir/stderr.txt" ||
    { cat "$dir/stderr.txt"; fail "$name: no standard-error line in the loader's form"; }
  echo "$name ($arch): every field, message and byte read back; a changed payload is damaged"
}

# The installed sources build the kit with the toolchain given (another compiler's, say).
build_kit_source() {
  cmake -S "$prefix/share/$project/kit-source" -B "$work/kit-$1" -G Ninja --toolchain "$2" \
    -DCMAKE_BUILD_TYPE=MinSizeRel >"$work/kit-$1.log" 2>&1 &&
    cmake --build "$work/kit-$1" >>"$work/kit-$1.log" 2>&1 ||
    { cat "$work/kit-$1.log"; fail "$1: the installed sources do not build the kit"; }
  [ -f "$work/kit-$1/libsetup_engine.a" ] || fail "$1: no libsetup_engine.a from the sources"
  echo "$1: the installed sources build the kit"
}

build_kit_source gcc-x86 "$source_dir/tests/kit/consumer/toolchain-i686.cmake"
build_consumer gcc-x64 "$source_dir/tests/kit/consumer/toolchain-x86_64.cmake"
build_consumer gcc-x86 "$source_dir/tests/kit/consumer/toolchain-i686.cmake"
check_run gcc-x64 x64
check_run gcc-x86 x86
if [ -n "$clang" ]; then
  build_kit_source clang-x64 "$source_dir/tests/kit/consumer/toolchain-clang-x86_64.cmake"
  build_consumer clang-x64 "$source_dir/tests/kit/consumer/toolchain-clang-x86_64.cmake"
  check_run clang-x64 x64
fi
echo "the installed kit serves engines of both architectures"
