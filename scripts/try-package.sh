#!/usr/bin/env bash
# Runs a package under Wine as its users would see it: headless, on a virtual screen, in the
# language (locale and ANSI code page) of their Windows, with the command tail given. It answers
# the startup prompt as told, saves a screenshot of every window the run shows, and prints the
# exit code with what it means, the standard-error line and the event-log entry the run wrote.
# With --unattended the package is started where nobody can see it, as a deployment tool starts
# it (the project's hidden_station_launcher.exe: a window station of its own).
#
#   try-package.sh [OPTIONS] PACKAGE [TAIL...]
#
# Options:
#   --language L   the users' language: any name pkgtool build --language takes (japanese, ja,
#                  ja-JP, zh-TW, ...; pkgtool languages lists them) or a glibc locale (ja_JP,
#                  ja_JP.UTF-8, de_AT). Default: en (en_US.UTF-8, code page 1252)
#   --answer A     how to answer the startup prompt: yes (default), no, or an xdotool key name
#   --unattended   start the package on a window station nobody sees (give /SP- in the tail)
#   --tail TEXT    the command tail exactly as the engine is to see it, in place of TAIL...
#   --out DIR      where the screenshots and the run's logs go (default: ./try-NAME, NAME the
#                  package's file name)
#   --prefix DIR   the Wine prefix (default: ~/.cache/setup_loader/wineprefix, made on first use)
#   --timeout S    stop the run after S seconds (default 120)
#   --check-only   say what a run needs and lacks (locale, font, launcher), run nothing
# The TAIL reaches the package as its command tail, byte for byte: the arguments joined by one
# blank each, an argument that holds a blank (or is empty) and no double quote put in double
# quotes, one that holds a double quote taken as written ('/DIR="C:\Program Files\App"').
# --tail TEXT gives it whole instead, blanks and quotes as they are. Nothing in it is read by cmd
# (no %NAME% is expanded, & and | are characters); only a line break, and blanks in front of
# the tail (which Wine's cmd drops), cannot be passed on, and are refused.
#
# Exit code: 0 when the run ended (whatever the package's exit code), 2 for a usage error or a
# locale that cannot be made, 3 when Wine could not run it or it did not end in time.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
project=setup_loader
die() { echo "try-package.sh: $*" >&2; exit "${2:-2}"; }
usage() { sed -n '/^#   try-package.sh/,/^# Exit code/p' "$0" | sed 's/^# \{0,1\}//'; }

language=en answer=yes unattended=0 out="" limit=120 check_only=0 tail_text="" tail_given=0
prefix="${XDG_CACHE_HOME:-$HOME/.cache}/$project/wineprefix"
while [ $# -gt 0 ]; do
  case $1 in
  --language) [ $# -ge 2 ] || die "--language takes a language"; language=$2; shift 2 ;;
  --answer) answer=${2:?--answer takes yes, no or a key}; shift 2 ;;
  --unattended) unattended=1; shift ;;
  --tail) [ $# -ge 2 ] || die "--tail takes the command tail"; tail_text=$2; tail_given=1; shift 2 ;;
  --out) out=${2:?--out takes a folder}; shift 2 ;;
  --prefix) prefix=${2:?--prefix takes a folder}; shift 2 ;;
  --timeout) limit=${2:?--timeout takes seconds}; shift 2 ;;
  --check-only) check_only=1; shift ;;
  -h | --help) usage; exit 0 ;;
  --) shift; break ;;
  -*) die "unknown option $1 (see try-package.sh --help)" ;;
  *) break ;;
  esac
done
[ $# -ge 1 ] || die "name the package to run (see try-package.sh --help)"
package=$(realpath -- "$1" 2>/dev/null) && [ -f "$package" ] || die "'$1' is not a file"
shift
case $limit in '' | *[!0-9]*) die "--timeout takes a number of seconds, not '$limit'" ;; esac

# The language, read by pkgtool's own table (the names build --language takes): its tag and its
# code page. pkgtool is the one beside this script (an install), the host build's, or on PATH.
find_pkgtool() {
  local candidate
  for candidate in "${PKGTOOL:-}" "$here/pkgtool" "$here/../build/host/tools/pkgtool"; do
    [ -n "$candidate" ] && [ -x "$candidate" ] && { echo "$candidate"; return 0; }
  done
  command -v pkgtool
}
pkgtool=$(find_pkgtool) ||
  die "pkgtool reads --language, and there is none beside $0, in build/host or on PATH; build it: cmake --preset host && cmake --build --preset host --target pkgtool"
name=${language%%.*}
if found=$("$pkgtool" languages "$name" --json 2>"${TMPDIR:-/tmp}/try-package-$$.err"); then
  read -r tag codepage <<<"$(python3 -c 'import json, sys; o = json.load(sys.stdin); print(o["tag"], o["codePage"])' <<<"$found")"
  # A locale of the language's own region, unless the name given has a region glibc knows.
  base=${tag/-/_}
  given=${name/-/_}
  case $given in
  [a-z][a-z]_[A-Z][A-Z] | [a-z][a-z][a-z]_[A-Z][A-Z]) [ -f "/usr/share/i18n/locales/$given" ] && base=$given ;;
  esac
else
  refusal=$(sed 's/^pkgtool: //' "${TMPDIR:-/tmp}/try-package-$$.err")
  # A glibc locale of a language pkgtool has no texts of is still a Windows to try a package in.
  case $name in
  [a-z][a-z]_[A-Z][A-Z] | [a-z][a-z][a-z]_[A-Z][A-Z])
    [ -f "/usr/share/i18n/locales/$name" ] || { rm -f "${TMPDIR:-/tmp}/try-package-$$.err"; die "$refusal"; }
    base=$name tag=${name/_/-} codepage='?' ;;
  *) rm -f "${TMPDIR:-/tmp}/try-package-$$.err"; die "$refusal" ;;
  esac
fi
rm -f "${TMPDIR:-/tmp}/try-package-$$.err"
locale_name="$base.UTF-8"

# Wine takes the ANSI code page from the locale, and glibc knows only a locale that is
# installed: without it the programs run in the C locale (code page 1252), non-ASCII paths
# fail and arguments arrive as mojibake. So the locale is made when it is missing.
has_locale() { locale -a 2>/dev/null | grep -qix "$base.utf-\{0,1\}8"; }
make=(localedef -i "$base" -c -f UTF-8 -A /usr/share/locale/locale.alias "$locale_name")
if ! has_locale && [ $check_only -eq 1 ]; then
  echo "locale: $locale_name is not installed; a run makes it (as root: ${make[*]})"
elif ! has_locale; then
  [ -f "/usr/share/i18n/locales/$base" ] ||
    die "the locale $locale_name is not installed and there is no $base source to make it from (Debian's locales package)"
  if [ "$(id -u)" -eq 0 ]; then
    "${make[@]}" >/dev/null 2>&1
  elif sudo -n true 2>/dev/null; then
    sudo "${make[@]}" >/dev/null 2>&1
  fi
  has_locale || die "the locale $locale_name is not installed; make it as root: ${make[*]}"
  echo "locale: made $locale_name (it was not installed)"
fi
has_locale && echo "locale: $locale_name, ANSI code page ${codepage/\?/as Wine derives it from the locale}"

# Wine's own fonts cover the Latin, Greek and Cyrillic scripts (the code pages 1250 to 1254,
# 1257 and 1258); for any other script Wine draws with a font of the system's, which fontconfig
# lists by the languages it covers. Advice only where none covers the language.
font_advice() { # TAG CODE_PAGE
  case $2 in 125[0-4] | 1257 | 1258) return 0 ;; esac
  local lang package=fonts-noto-core
  lang=$(tr '[:upper:]_' '[:lower:]-' <<<"$1")
  case $lang in
  zh-tw | zh-hk | zh-mo | zh-hant*) lang=zh-tw ;;
  zh*) lang=zh-cn ;;
  *) lang=${lang%%-*} ;;
  esac
  case $lang in ja | ko | zh-*) package=fonts-noto-cjk ;; esac
  if ! command -v fc-list >/dev/null; then
    echo "font: cannot tell whether a font here covers the script of $1: fc-list is missing (sudo apt-get install fontconfig)"
  elif [ -z "$(fc-list ":lang=$lang" family 2>/dev/null | head -n 1)" ]; then
    echo "font: no font here covers the script of $1 (fc-list :lang=$lang lists none), so the boxes show empty squares; install one: sudo apt-get install $package"
  fi
}
font_advice "$tag" "$codepage"

# The tail, as one text: the arguments joined by blanks, or --tail as it is.
if [ $tail_given -eq 1 ]; then
  [ $# -eq 0 ] || die "give the tail either with --tail or after the package, not both"
else
  tail_text=""
  for a in "$@"; do
    case $a in
    *\"*) ;;
    '' | *[[:space:]]*) a="\"$a\"" ;;
    esac
    tail_text+="${tail_text:+ }$a"
  done
fi
case $tail_text in *$'\n'* | *$'\r'*) die "the tail holds a line break, which no command line can pass on" ;; esac
# Wine's cmd starts a program with one blank between its name and the rest of the line, however
# many the line holds: a tail that begins with blanks would arrive without them.
case $tail_text in [[:space:]]*) die "the tail begins with a blank, which Wine's cmd (which starts the package) drops; give it without the leading blanks" ;; esac


launcher=""
if [ $unattended -eq 1 ]; then
  # The launcher of the stub's architecture: installed beside the stubs, or in the build tree.
  machine=$(od -An -tx2 -j $(($(od -An -tu4 -j60 -N4 "$package" | tr -d ' ') + 4)) -N2 "$package" | tr -d ' ')
  arch=x64 preset=windows
  [ "$machine" = 014c ] && arch=x86 preset=windows-x86
  for candidate in "$here/../share/$project/$arch/hidden_station_launcher.exe" \
    "$here/../build/$preset/bin/hidden_station_launcher.exe"; do
    [ -f "$candidate" ] && launcher=$(realpath "$candidate") && break
  done
  if [ -z "$launcher" ]; then
    if [ -f "$here/../CMakePresets.json" ]; then
      die "no hidden_station_launcher.exe for $arch in build/$preset/bin; build it: cmake --preset $preset && cmake --build --preset $preset --target hidden_station_launcher"
    fi
    die "no hidden_station_launcher.exe for $arch beside the installed stubs ($here/../share/$project/$arch); install pkgtool with its Windows builds (cmake --install of the $preset build)"
  fi
fi
[ $check_only -eq 1 ] && exit 0

base_name=$(basename "$package")
out=${out:-try-${base_name%.*}}
mkdir -p "$out" || die "cannot make the folder '$out'"
out=$(cd "$out" && pwd)
rm -f "$out"/box-*.png "$out/stderr.txt" "$out/wine.log" "$out/exit.txt" "$out/try-package.cmd"
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

# shellcheck source=headless-wine.sh
for helper in "$here/headless-wine.sh" "$here/../share/$project/headless-wine.sh"; do
  [ -f "$helper" ] && . "$helper" && break
done
declare -F headless_wine >/dev/null || die "headless-wine.sh is missing beside $0" 3
# (bash itself may not load a locale made while it runs; the programs it starts do.)
{ export LC_ALL=$locale_name; } 2>/dev/null
mkdir -p "$(dirname "$prefix")" || die "cannot make the folder of '$prefix'"
cd "$(dirname "$prefix")" && headless_wine "$(basename "$prefix")" >/dev/null
# The event log: Wine prints each event it is given (the ID in a FIXME of advapi, each string as
# an error of the eventlog channel).
export WINEDEBUG=-all,err+eventlog,fixme+advapi

# cmd starts the package (it alone reads a whole 32-bit exit code under Wine), from a batch file
# in the output folder that takes the paths and the tail from the environment, so that no
# character of theirs is read as the batch file's code page would read it. A batch line reads
# %NAME% and, outside double quotes, & | < > ^ ( ) as cmd's own: each % is doubled and each of
# those given a caret, so the package sees the tail as it was given.
for_cmd() {
  local text=$1 out="" c quoted=0 i
  for ((i = 0; i < ${#text}; i++)); do
    c=${text:i:1}
    case $c in
    %) out+=%% ;;
    \") quoted=$((1 - quoted)); out+=$c ;;
    [\&\|\<\>^\(\)]) if [ $quoted -eq 0 ]; then out+="^$c"; else out+=$c; fi ;;
    *) out+=$c ;;
    esac
  done
  printf '%s' "$out"
}
export TRY_PACKAGE TRY_OUT TRY_TAIL TRY_LAUNCHER
TRY_PACKAGE=$(for_cmd "$(windows_path "$package")")
TRY_OUT=$(for_cmd "$(windows_path "$out")")
TRY_TAIL=$(for_cmd "$tail_text")
if [ -n "$launcher" ]; then
  TRY_LAUNCHER=$(for_cmd "$(windows_path "$launcher")")
  run_line='@"%TRY_LAUNCHER%" --stderr stderr.txt "%TRY_PACKAGE%" %TRY_TAIL%' redirect=''
else
  run_line='@"%TRY_PACKAGE%" %TRY_TAIL%' redirect=' 2>stderr.txt'
fi
printf '%s\r\n' '@cd /d "%TRY_OUT%"' "@call :run$redirect" '@echo try-package-exit=%ERRORLEVEL%' \
  '@exit /b' ':run' "$run_line" >"$out/try-package.cmd"
wine_program=$(wine_for "$package")

echo "running $base_name under Wine${launcher:+ on a window station nobody sees}..."
"$wine_program" cmd /c "$(windows_path "$out")\\try-package.cmd" >"$out/exit.txt" 2>"$out/wine.log" &
run=$!

case $answer in yes) first_key=y ;; no) first_key=n ;; *) first_key=$answer ;; esac
shots=0 deadline=$((SECONDS + limit))
declare -A keyed # window id: when its key was sent
press() { xdotool windowactivate --sync "$1" >/dev/null 2>&1 || true; xdotool key "$2" 2>/dev/null || true; }
while kill -0 "$run" 2>/dev/null && [ $SECONDS -lt $deadline ]; do
  for id in $(xdotool search --onlyvisible --name '.' 2>/dev/null || true); do
    if [ -n "${keyed[$id]:-}" ]; then
      # Still open well after its key: the key was none of its buttons (an OK box given "n").
      [ $((SECONDS - keyed[$id])) -ge 4 ] && press "$id" Return && keyed[$id]=$SECONDS
      continue
    fi
    sleep 0.7 # let the window paint itself
    shots=$((shots + 1))
    import -window "$id" "$out/box-$shots.png" 2>/dev/null || echo "warning: no screenshot of window $id" >&2
    key=Return
    [ $shots -eq 1 ] && key=$first_key
    press "$id" "$key"
    keyed[$id]=$SECONDS
  done
  sleep 0.3
done
if kill -0 "$run" 2>/dev/null; then
  kill "$run" 2>/dev/null
  die "the run did not end within $limit seconds (--timeout); the screenshots are in $out" 3
fi
wait "$run"

code=$(tr -d '\r' <"$out/exit.txt" | sed -n 's/^try-package-exit=//p' | tail -1)
[ -n "$code" ] || die "Wine did not run the package: $(head -c 2000 "$out/wine.log")" 3
meaning() {
  case $1 in
  0) echo "the engine ran and ended with 0, success for most engines" ;;
  1) echo "the loader failed and ran no engine, or could not read the engine's exit code; an engine may end with 1 as well. See the standard-error line and the event" ;;
  1602) echo "the prompt was answered No and no engine ran; an engine may end with 1602 as well, cancelled" ;;
  3010) echo "the engine's own, usually success with a restart required" ;;
  *)
    if [ -n "$launcher" ] && [ "$1" = 124 ]; then
      echo "the launcher stopped the run after 30 seconds: a window was waiting where nobody could answer it"
    elif [ -n "$launcher" ] && [ "$1" = 125 ]; then
      echo "the launcher could not start the package (see wine.log)"
    elif [ "$1" -ge 3221225472 ] 2>/dev/null; then
      printf 'the engine ended by an exception, NTSTATUS 0x%08X\n' "$1"
    else
      echo "the engine's own exit code"
    fi ;;
  esac
}
echo "exit code: $code: $(meaning "$code")"
if [ -s "$out/stderr.txt" ]; then
  tr -d '\r' <"$out/stderr.txt" | sed 's/^/standard error: /'
else
  echo "standard error: (nothing)"
fi
# Wine writes each string with escapes (\30a8 for a character past ASCII, \n, \"); they are
# shown as the text.
events=$(grep -E ':(fixme:advapi|err:eventlog):ReportEventW' "$out/wine.log" | python3 -c '
import re, sys
for line in sys.stdin:
    found = re.search(r"ReportEventW \(([^,]*),(0x[0-9a-f]+),(0x[0-9a-f]+),(0x[0-9a-f]+)", line)
    if found:
        kind = {1: "Error", 2: "Warning", 4: "Information"}.get(int(found.group(2), 16), found.group(2))
        print("event log: %s, event ID %d" % (kind, int(found.group(4), 16)))
        continue
    found = re.search(r"ReportEventW L\"(.*)\"\s*$", line)
    if found:
        named = {"n": "\n", "r": "\r", "t": "\t"}
        text = re.sub(r"\\([0-9a-f]{4}|.)",
                      lambda m: chr(int(m.group(1), 16)) if len(m.group(1)) == 4
                      else named.get(m.group(1), m.group(1)), found.group(1))
        print("  " + text)
')
echo "${events:-event log: (nothing)}"
if [ $shots -gt 0 ]; then
  echo "screenshots:"
  for i in $(seq "$shots"); do echo "  $out/box-$i.png"; done
else
  echo "screenshots: none (the run showed no window)"
fi
