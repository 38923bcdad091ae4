#!/usr/bin/env bash
# scripts/try-package.sh --check-only, which runs nothing: the language is read by pkgtool's own
# table (every name build --language takes, refused with pkgtool's words), and the font advice
# is given only where fontconfig lists no font for the language's script. Fontconfig is real:
# it is pointed at a font folder of the test's own, empty or holding one system font that covers
# Arabic and Hebrew (DejaVu Sans) and no Thai, Japanese or Chinese.
#   try_package_check_test.sh SOURCE_DIR HOST_BUILD
set -uo pipefail
source_dir=$1
export PKGTOOL=$2/tools/pkgtool
work=$(mktemp -d /tmp/setup-try-check-XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# Enough of a Windows program for the script: "MZ", the PE header's place, "PE" and x86.
package="$work/setup.exe"
printf 'MZ' >"$package"
head -c 58 /dev/zero >>"$package"
printf '\x40\x00\x00\x00PE\x00\x00\x4c\x01' >>"$package"
check() { "$source_dir/scripts/try-package.sh" --check-only "$@" "$package" 2>&1; }

# Every name pkgtool takes, with its code page; the locale of the language's own region, or
# the one given.
while read -r name locale codepage; do
  out=$(check --language "$name")
  [ $? -eq 0 ] || fail "--language $name is refused: $out"
  grep -qE "^locale: $locale( is not installed|, ANSI code page $codepage$)" <<<"$out" ||
    fail "--language $name: not the locale $locale with code page $codepage: $out"
done <<'NAMES'
japanese ja_JP.UTF-8 932
JA-jp ja_JP.UTF-8 932
ja_JP.UTF-8 ja_JP.UTF-8 932
tradchinese zh_TW.UTF-8 950
zh-Hant zh_TW.UTF-8 950
zh-CHS zh_CN.UTF-8 936
brazilian pt_BR.UTF-8 1252
nb nb_NO.UTF-8 1252
no nb_NO.UTF-8 1252
greek el_GR.UTF-8 1253
de_AT de_AT.UTF-8 1252
ca_ES ca_ES.UTF-8 as Wine derives it from the locale
NAMES
while IFS='|' read -r name refusal; do
  out=$(check --language "$name")
  [ $? -eq 2 ] || fail "--language '$name' is taken: $out"
  [ "$out" = "try-package.sh: $refusal" ] || fail "--language '$name': $out"
done <<'REFUSED'
jpn|--language 'jpn' is not a language pkgtool has; did you mean japanese (ja-JP)? pkgtool languages lists them
|--language '' names no language; give a name or a tag (german, de, ja-JP, ...): pkgtool languages lists them, and without --language the texts are English
klingon|--language 'klingon' is not a language pkgtool has; pkgtool languages lists them
REFUSED

# The font advice, with fontconfig given only the test's own folder.
fonts="$work/fonts"
mkdir -p "$fonts"
cat >"$work/fonts.conf" <<CONF
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig><dir>$fonts</dir><cachedir>$work/cache</cachedir></fontconfig>
CONF
dejavu=$(fc-match -f '%{file}' 'DejaVu Sans:lang=ar')
case $dejavu in */DejaVuSans.ttf) ;; *) fail "no DejaVu Sans here (fonts-dejavu-core): '$dejavu'" ;; esac
advice() { FONTCONFIG_FILE="$work/fonts.conf" check --language "$1" | grep '^font: ' || true; }
expect() { # LANGUAGE, then the advice expected (nothing: none)
  local got
  got=$(advice "$1")
  [ "$got" = "${2:-}" ] || fail "--language $1 with $3: expected '${2:-no advice}', got '$got'"
}
needs() { echo "font: no font here covers the script of $1 (fc-list :lang=$2 lists none), so the boxes show empty squares; install one: sudo apt-get install $3"; }
for round in empty dejavu; do
  if [ $round = dejavu ]; then
    cp "$dejavu" "$fonts/"
    FONTCONFIG_FILE="$work/fonts.conf" fc-cache -f >/dev/null 2>&1
  fi
  if [ $round = empty ]; then
    expect ar "$(needs ar-SA ar fonts-noto-core)" "no font"
    expect hebrew "$(needs he-IL he fonts-noto-core)" "no font"
  else
    expect ar "" "DejaVu Sans"
    expect hebrew "" "DejaVu Sans"
  fi
  expect th "$(needs th-TH th fonts-noto-core)" "$round fonts"
  expect ja "$(needs ja-JP ja fonts-noto-cjk)" "$round fonts"
  expect zh-TW "$(needs zh-TW zh-tw fonts-noto-cjk)" "$round fonts"
  # Wine's own fonts cover the Latin, Greek and Cyrillic scripts, whatever the system has.
  for own in de ru el pl tr vi; do expect $own "" "$round fonts"; done
done
echo PASS
