#!/usr/bin/env bash
# Checks a built loader stub, as Windows will read it:
# - it imports no DLL other than the system DLLs every Windows has, which are always taken from
#   the system folder, never from the folder the program was started from;
# - it is hardened: ASLR (DYNAMIC_BASE) with its base relocations kept, NX_COMPAT and
#   TERMINAL_SERVER_AWARE, and HIGH_ENTROPY_VA when it is a 64-bit program;
# - its manifest names the architecture it was built for;
# - it is lean: at most 262,144 bytes, and without the C++ library's verbose terminate handler
#   (which would bring the demangler).
#   check_imports.sh LOADER.exe
set -euo pipefail
program=$1
fail() { echo "$program: $*" >&2; status=1; }
status=0
# This objdump reads 32-bit and 64-bit programs alike.
headers=$(x86_64-w64-mingw32-objdump -p "$program")

allowed="KERNEL32.dll ADVAPI32.dll USER32.dll msvcrt.dll"
imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers")
[ -n "$imports" ] || { echo "no import table found in $program" >&2; exit 1; }
for dll in $imports; do
  case " ${allowed,,} " in
    *" ${dll,,} "*) echo "ok: imports $dll" ;;
    *) fail "imports $dll, not a system DLL every Windows has" ;;
  esac
done

case $(awk '$1 == "Magic" {print $2}' <<<"$headers") in
  010b) arch=x86 manifest_arch=x86 ;;
  020b) arch=x64 manifest_arch=amd64 ;;
  *) echo "$program: neither PE32 nor PE32+" >&2; exit 1 ;;
esac
flags=$((16#$(awk '$1 == "DllCharacteristics" {print $2}' <<<"$headers")))
characteristics=$(($(awk '$1 == "Characteristics" {print $2; exit}' <<<"$headers")))
want_flag() { # NAME BIT
  if (((flags & $2) != 0)); then echo "ok: $1"; else fail "$1 is not set"; fi
}
want_flag DYNAMIC_BASE 0x40
want_flag NX_COMPAT 0x100
want_flag TERMINAL_SERVER_AWARE 0x8000
if [ "$arch" = x64 ]; then want_flag HIGH_ENTROPY_VA 0x20; fi
# ASLR needs the base relocations: not stripped, and a directory that holds some.
(((characteristics & 0x1) == 0)) || fail "its relocations are stripped (RELOCS_STRIPPED)"
relocations=$(awk '$1 == "Entry" && $2 == "5" {print $4}' <<<"$headers")
if [ -n "$relocations" ] && ((16#$relocations > 0)); then
  echo "ok: base relocations, 0x$relocations bytes"
else
  fail "has no base relocations"
fi

manifest=$(wrestool -x --raw --type=24 "$program" | tr -d '\r\n')
own=$(grep -o '<assemblyIdentity[^>]*>' <<<"$manifest" | sed -n 1p)
if grep -q "processorArchitecture=\"$manifest_arch\"" <<<"$own"; then
  echo "ok: the manifest names $manifest_arch"
else
  fail "the manifest's processorArchitecture is not $manifest_arch: $own"
fi
size=$(stat -c %s "$program")
if [ "$size" -le 262144 ]; then echo "ok: $size bytes"; else fail "$size bytes, over 262144"; fi
if grep -q "terminate called after throwing" "$program"; then
  fail "holds the C++ library's verbose terminate handler"
else
  echo "ok: no verbose terminate handler"
fi
[ $status -eq 0 ] && echo "$program: a lean, hardened $arch stub importing system DLLs only"
exit $status
