#!/usr/bin/env bash
# scripts/try-package.sh on a Japanese package in a Japanese folder, with the x86 stub and the
# test engine: answered No, it prints exit code 1602 with its meaning and saves the prompt's
# screenshot; answered Yes, the engine gets the tail and its exit code comes back whole; started
# where nobody sees it without /SP-, it prints the loader's standard-error line and its event.
#   try_package_test.sh SOURCE_DIR HOST_BUILD WINDOWS_X86_BUILD
set -uo pipefail
source_dir=$1
pkgtool=$2/tools/pkgtool
bin=$3/bin
work=$(mktemp -d --tmpdir setup-try-XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

folder="$work/インストーラー"
mkdir -p "$folder"
package="$folder/セットアップ.exe"
"$pkgtool" build --stub "$bin/loader.exe" --engine "$bin/test_engine.exe" --app-name "テストアプリ" \
  --language japanese -o "$package" >/dev/null || fail "pkgtool build"
try() { "$source_dir/scripts/try-package.sh" --language ja --prefix "$work/prefix" "$@" 2>&1; }

out=$(try --answer no --out "$work/no" "$package")
echo "$out"
grep -qx 'locale: ja_JP.UTF-8, ANSI code page 932' <<<"$out" || fail "the locale is not named"
grep -qx 'exit code: 1602: the prompt was answered No and no engine ran; an engine may end with 1602 as well, cancelled' <<<"$out" ||
  fail "no exit code line for No"
grep -qx "  $work/no/box-1.png" <<<"$out" || fail "the screenshot is not listed"
size=$(identify -format '%w %h' "$work/no/box-1.png" 2>/dev/null) || fail "box-1.png is no image"
read -r width height <<<"$size"
[ "$width" -ge 200 ] && [ "$height" -ge 80 ] || fail "box-1.png is $size, too small for the prompt"
# The prompt is drawn: more than a handful of colours (text and buttons on the face colour).
colours=$(identify -format '%k' "$work/no/box-1.png")
[ "$colours" -ge 8 ] || fail "box-1.png has $colours colours: nothing drawn in it"

export SETUP_TEST_ENGINE_EXIT=3010 SETUP_TEST_ENGINE_LOG="Z:${work//\//\\}\\engine.log"
out=$(try --answer yes --out "$work/yes" "$package" /x "日本語 の" 'a&b')
echo "$out"
grep -qx 'exit code: 3010: the engine.s own, usually success with a restart required' <<<"$out" ||
  fail "the engine's exit code did not come back whole"
grep -qx 'tail=/x "日本語 の" a&b' "$work/engine.log" || fail "the engine got another tail: $(grep '^tail=' "$work/engine.log")"

out=$(try --unattended --out "$work/unattended" "$package")
echo "$out"
grep -q '^exit code: 1: the loader failed' <<<"$out" || fail "no exit code 1 where nobody could answer"
grep -q '^standard error: .\+' <<<"$out" || fail "the standard-error line is not printed"
# 205: nobody can answer the prompt (src/errors/failure_ids.h).
grep -qx 'event log: Error, event ID 205' <<<"$out" ||
  fail "the event is not printed with its ID, 205"
grep -qx 'screenshots: none (the run showed no window)' <<<"$out" || fail "a window was shown"
echo PASS
