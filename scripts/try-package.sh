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
#   --language L   the users' language: a tag (ja, ru, el, ar, zh-CN, zh-TW, ko, de, ...) or a
#                  glibc locale (ja_JP, ja_JP.UTF-8). Default: en (en_US.UTF-8, code page 1252)
#   --answer A     how to answer the startup prompt: yes (default), no, or an xdotool key name
#   --unattended   start the package on a window station nobody sees (give /SP- in the tail)
#   --out DIR      where the screenshots and the run's logs go (default: ./try-NAME, NAME the
#                  package's file name)
#   --prefix DIR   the Wine prefix (default: ~/.cache/setup_loader/wineprefix, made on first use)
#   --timeout S    stop the run after S seconds (default 120)
# The TAIL reaches the package as its command tail: the arguments joined by blanks, an argument
# with a blank in double quotes. cmd starts the package (it alone reads a whole 32-bit exit code
# under Wine), so %NAME% of a set variable is expanded as cmd would, and an argument holding a
# double quote is refused.
#
# Exit code: 0 when the run ended (whatever the package's exit code), 2 for a usage error or a
# locale that cannot be made, 3 when Wine could not run it or it did not end in time.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
project=setup_loader
die() { echo "try-package.sh: $*" >&2; exit "${2:-2}"; }
usage() { sed -n '/^#   try-package.sh/,/^# Exit code/p' "$0" | sed 's/^# \{0,1\}//'; }

language=en answer=yes unattended=0 out="" limit=120
prefix="${XDG_CACHE_HOME:-$HOME/.cache}/$project/wineprefix"
while [ $# -gt 0 ]; do
  case $1 in
  --language) language=${2:?--language takes a language}; shift 2 ;;
  --answer) answer=${2:?--answer takes yes, no or a key}; shift 2 ;;
  --unattended) unattended=1; shift ;;
  --out) out=${2:?--out takes a folder}; shift 2 ;;
  --prefix) prefix=${2:?--prefix takes a folder}; shift 2 ;;
  --timeout) limit=${2:?--timeout takes seconds}; shift 2 ;;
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

# The locale of each language, the ANSI code page Wine takes from it, and the Debian package
# with a font for its script where Wine's own fonts have none.
locale_row() {
  local tag
  tag=$(echo "$1" | tr '[:upper:]_' '[:lower:]-')
  case $tag in
  ja | ja-jp) echo "ja_JP 932 fonts-noto-cjk" ;;
  ko | ko-kr) echo "ko_KR 949 fonts-noto-cjk" ;;
  zh | zh-cn | zh-hans | zh-sg) echo "zh_CN 936 fonts-noto-cjk" ;;
  zh-tw | zh-hant | zh-hk) echo "zh_TW 950 fonts-noto-cjk" ;;
  ar | ar-*) echo "ar_SA 1256 fonts-noto-core" ;;
  he | he-il) echo "he_IL 1255 fonts-noto-core" ;;
  th | th-th) echo "th_TH 874 fonts-noto-core" ;;
  ru | ru-ru) echo "ru_RU 1251 -" ;;
  uk | uk-ua) echo "uk_UA 1251 -" ;;
  bg | bg-bg) echo "bg_BG 1251 -" ;;
  el | el-gr) echo "el_GR 1253 -" ;;
  tr | tr-tr) echo "tr_TR 1254 -" ;;
  vi | vi-vn) echo "vi_VN 1258 -" ;;
  et | et-ee) echo "et_EE 1257 -" ;;
  lv | lv-lv) echo "lv_LV 1257 -" ;;
  lt | lt-lt) echo "lt_LT 1257 -" ;;
  pl | cs | hu | sk | ro | hr | sl | sq)
    local country=${tag^^}
    case $tag in cs) country=CZ ;; sl) country=SI ;; sq) country=AL ;; esac
    echo "${tag}_$country 1250 -" ;;
  en | en-us) echo "en_US 1252 -" ;;
  en-gb) echo "en_GB 1252 -" ;;
  pt-br) echo "pt_BR 1252 -" ;;
  pt | pt-pt) echo "pt_PT 1252 -" ;;
  nb | no | nb-no) echo "nb_NO 1252 -" ;;
  da) echo "da_DK 1252 -" ;;
  sv) echo "sv_SE 1252 -" ;;
  de | fr | es | it | nl | fi) echo "${tag}_${tag^^} 1252 -" ;;
  [a-z][a-z]-[a-z][a-z] | [a-z][a-z][a-z]-[a-z][a-z])
    echo "${tag%-*}_$(echo "${tag#*-}" | tr '[:lower:]' '[:upper:]') ? -" ;;
  *) return 1 ;;
  esac
}
name=${language%.*}
row=$(locale_row "$name") || die "unknown language '$language': give a tag (ja, ru, zh-TW, ...) or a locale (ja_JP)"
read -r base codepage font <<<"$row"
locale_name="$base.UTF-8"

# Wine takes the ANSI code page from the locale, and glibc knows only a locale that is
# installed: without it the programs run in the C locale (code page 1252), non-ASCII paths
# fail and arguments arrive as mojibake. So the locale is made when it is missing.
has_locale() { locale -a 2>/dev/null | grep -qix "$base.utf-\{0,1\}8"; }
if ! has_locale; then
  make=(localedef -i "$base" -c -f UTF-8 -A /usr/share/locale/locale.alias "$locale_name")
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
echo "locale: $locale_name, ANSI code page ${codepage/\?/as Wine derives it from the locale}"
if [ "$font" != - ]; then
  if dpkg-query -W -f='${Status}' "$font" 2>/dev/null | grep -q "install ok installed"; then
    echo "font: $font (installed), for the script of $language"
  else
    echo "font: the boxes need $font for the script of $language, and it is not installed" \
      "(sudo apt-get install $font): they show empty squares without it"
  fi
fi

# The tail, as one command line: an argument with a blank in double quotes. A double quote
# inside an argument would upset cmd's reading of the line.
tail_args=("$@")
for a in "${tail_args[@]}"; do
  case $a in *\"*) die "the tail argument '$a' holds a double quote, which cmd cannot pass on" ;; esac
done

base_name=$(basename "$package")
out=${out:-try-${base_name%.*}}
mkdir -p "$out" || die "cannot make the folder '$out'"
out=$(cd "$out" && pwd)
rm -f "$out"/box-*.png "$out/stderr.txt" "$out/wine.log" "$out/exit.txt"
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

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
  [ -n "$launcher" ] || die "no hidden_station_launcher.exe for $arch: install pkgtool with the Windows builds, or build the $preset preset"
fi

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

# cmd starts the program from the output folder, its standard error going to a file there, and
# prints the exit code; the operator is fastened to the last argument where that one needs no
# quotes, so the package sees exactly the tail.
# Wine puts an argument with a blank in double quotes, where cmd takes & | < > ^ as they are;
# elsewhere a caret keeps cmd from reading them as its operators.
for_cmd() {
  case $1 in *[[:space:]]*) printf '%s' "$1" ;; *) printf '%s' "$1" | sed 's/[&|<>^()]/^&/g' ;; esac
}
escaped=()
for a in "${tail_args[@]}"; do escaped+=("$(for_cmd "$a")"); done
packaged=$(for_cmd "$(windows_path "$package")")
if [ -n "$launcher" ]; then
  line=("$(for_cmd "$(windows_path "$launcher")")" --stderr stderr.txt "$packaged" "${escaped[@]}")
else
  line=("$packaged" '2>stderr.txt' "${escaped[@]}")
fi
last=${line[-1]}
case $last in
*[[:space:]]* | *\>*) line+=("&call") ;;
*) line[-1]="$last&call" ;;
esac
line+=(echo 'try-package-exit=%^ERRORLEVEL%')
wine_program=$(wine_for "$package")

echo "running $base_name under Wine${launcher:+ on a window station nobody sees}..."
"$wine_program" cmd /c cd /d "$(windows_path "$out")" '&' "${line[@]}" >"$out/exit.txt" 2>"$out/wine.log" &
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
