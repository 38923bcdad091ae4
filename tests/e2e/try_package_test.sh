#!/usr/bin/env bash
# scripts/try-package.sh on a Japanese package in a Japanese folder, with the x86 stub and the
# test engine: answered No, it prints exit code 1602 with its meaning and saves the prompt's
# screenshot; answered Yes, the engine gets the tail, compared byte for byte for a table of tails
# (blanks, quotes, cmd's operators, percent signs, given as arguments or with --tail), and its
# exit code comes back whole; started where nobody sees it without /SP-, it prints the loader's
# standard-error line and its event, exactly as docs/packaging.md's example shows them. The first
# example of docs/packaging.md works from the build tree, and the launcher --unattended needs is
# built by the command try-package.sh names for it.
#   try_package_test.sh SOURCE_DIR HOST_BUILD WINDOWS_X86_BUILD
set -uo pipefail
source_dir=$1
pkgtool=$(realpath "$2")/tools/pkgtool
bin=$(realpath "$3")/bin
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

# The tail, byte for byte, as the engine received it, for each way of giving it: the arguments
# after the package (TAIL...), each row's expected tail first, then its arguments; or --tail.
quiet="$folder/静か.exe"
"$pkgtool" build --stub "$bin/loader.exe" --engine "$bin/test_engine.exe" --app-name "テスト" \
  --language ja --skip-prompt -o "$quiet" >/dev/null || fail "pkgtool build --skip-prompt"
export SETUP_TEST_ENGINE_EXIT=0
received() { # what the engine logged as its tail, or a line saying it logged none
  grep -a '^tail=' "$work/engine.log" 2>/dev/null || echo "(no tail logged)"
}
compare_tail() { # EXPECTED, then [--unattended] [--tail TEXT] and the arguments after the package
  local expected=$1
  shift
  rm -f "$work/engine.log"
  local options=()
  while [ $# -gt 0 ]; do
    case $1 in
    --unattended) options+=("$1"); shift ;;
    --tail) options+=("$1" "$2"); shift 2 ;;
    *) break ;;
    esac
  done
  run=$(try --out "$work/tail" "${options[@]}" "$quiet" "$@")
  got=$(received)
  if [ "$got" != "tail=$expected" ]; then
    echo "$run"
    printf 'expected: %s\n' "tail=$expected" | od -c | head -n 8
    printf 'received: %s\n' "$got" | od -c | head -n 8
    fail "the engine got another tail than '$expected'"
  fi
}
compare_tail '/A "b c"' /A 'b c'                                   # the last argument with a blank
compare_tail '"b c" /A' 'b c' /A
compare_tail '/DIR="C:\Program Files\My App" /S' '/DIR="C:\Program Files\My App"' /S
compare_tail '100% %PATH% %%' '100%' '%PATH%' '%%'                 # no variable is expanded
compare_tail 'a|b (c) ^d <e> f&g' 'a|b' '(c)' '^d' '<e>' 'f&g'     # cmd's operators are characters
compare_tail '/x ""' /x ''                                          # an empty argument
compare_tail '日本語 "の 引数"' 日本語 'の 引数'
compare_tail '' # no tail at all
compare_tail 'two  blanks, a "quote" & an open " one ' --tail 'two  blanks, a "quote" & an open " one '
compare_tail '/open"q ^ %TEMP%' --tail '/open"q ^ %TEMP%'
# Through the launcher, where nobody sees the run, alike.
compare_tail '/SP- "a b" 100% x&y' --unattended /SP- 'a b' '100%' 'x&y'
compare_tail '/SP- "q" ^ (r)' --unattended --tail '/SP- "q" ^ (r)'
# What cannot be passed on is refused, not changed.
for refused in ' /leading' $'/two\nlines'; do
  run=$(try --out "$work/tail" --tail "$refused" "$quiet")
  [ $? -eq 2 ] || fail "the tail '$refused' was not refused: $run"
done

out=$(try --unattended --out "$work/unattended" "$package")
echo "$out"
grep -q '^exit code: 1: the loader failed' <<<"$out" || fail "no exit code 1 where nobody could answer"
grep -q '^standard error: セットアップ.exe: error 205: .\+' <<<"$out" || fail "the standard-error line is not printed"
# 205: nobody can answer the prompt (src/errors/failure_ids.h).
grep -qx 'event log: Error, event ID 205' <<<"$out" ||
  fail "the event is not printed with its ID, 205"
grep -qx 'screenshots: none (the run showed no window)' <<<"$out" || fail "a window was shown"
# docs/packaging.md shows this very run: its example is the output, line for line (but for the
# lines about this machine: a locale made on the way, a font it lacks).
documented=$(sed -n '/<!-- the output of try_package_test.sh -->/,/^```$/p' "$source_dir/docs/packaging.md" |
  sed '1,2d;$d')
[ -n "$documented" ] || fail "docs/packaging.md has no example marked as this test's output"
shown=$(grep -v -e '^locale: made ' -e '^font: ' <<<"$out")
if [ "$documented" != "$shown" ]; then
  diff <(echo "$documented") <(echo "$shown")
  fail "docs/packaging.md's example of an unattended failure is not what the run prints (diff above: < the docs, > the run)"
fi

# docs/packaging.md's first example, as it stands, from the build tree (pkgtool finds the stub
# the Windows build beside it made).
first=$(sed -n '/^## Building a package/,/^```$/p' "$source_dir/docs/packaging.md" | sed -n '/^```sh$/,/^```$/p' | sed '1d;$d')
grep -q 'pkgtool build' <<<"$first" || fail "no first example in docs/packaging.md"
mkdir -p "$work/first"
cp "$bin/test_engine.exe" "$work/first/my_engine.exe"
python3 "$source_dir/src/loader/resources/make_icon.py" "$work/first/my.ico"
(cd "$work/first" && PATH="$(dirname "$pkgtool"):$PATH" && eval "$first") ||
  fail "docs/packaging.md's first example fails from the build tree: $first"
"$pkgtool" verify "$work/first/my-setup.exe" || fail "the first example's package is refused"

# Without a launcher, --unattended names the command that builds it; that command works.
copy="$work/tree"
mkdir -p "$copy/scripts"
cp "$source_dir/scripts/try-package.sh" "$source_dir/scripts/headless-wine.sh" "$copy/scripts/"
cp "$source_dir/CMakePresets.json" "$copy/"
hint=$(PKGTOOL=$pkgtool "$copy/scripts/try-package.sh" --check-only --unattended "$package" 2>&1)
echo "$hint"
command=$(sed -n 's/.*; build it: \(cmake --preset windows-x86 && cmake --build --preset windows-x86 --target [a-z_]*\)$/\1/p' <<<"$hint")
[ -n "$command" ] || fail "--unattended without a launcher names no command that builds it: $hint"
(cd "$source_dir" && eval "$command" >/dev/null) || fail "the command try-package.sh names does not build the launcher: $command"
grep -q -- "--target .*${command##* }" "$source_dir/scripts/demo.sh" ||
  fail "scripts/demo.sh does not build ${command##* }, which --unattended needs"
echo PASS
