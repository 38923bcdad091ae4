#!/usr/bin/env bash
# Fails when the program imports a DLL other than the system DLLs every Windows has, which are
# always taken from the system folder, never from the folder the program was started from.
set -euo pipefail
program=$1
allowed="KERNEL32.dll ADVAPI32.dll USER32.dll msvcrt.dll"
imports=$(x86_64-w64-mingw32-objdump -p "$program" | sed -n 's/^[[:space:]]*DLL Name: //p')
[ -n "$imports" ] || { echo "no import table found in $program" >&2; exit 1; }
status=0
for dll in $imports; do
  case " ${allowed,,} " in
    *" ${dll,,} "*) echo "ok: $dll" ;;
    *) echo "not a system DLL every Windows has: $dll" >&2; status=1 ;;
  esac
done
exit $status
