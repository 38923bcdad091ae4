# Sourced by the scripts that run Windows programs: a virtual screen and a Wine prefix of their
# own, both stopped when the script exits.
#   headless_wine PREFIX_FOLDER
# sets `wine`, WINEPREFIX, DISPLAY and an EXIT trap that stops wineserver and Xvfb.
#   "$(wine_for PROGRAM.exe)" PROGRAM.exe ...
# runs a 32-bit program with `wine` and a 64-bit one with `wine64`, which would hand a 32-bit
# program to start.exe (and cut its paths at 260 characters). The prefix is booted by `wine64`
# and serves both, once wine32 is installed: a prefix first booted without it has no 32-bit
# system, and every 32-bit program then fails with STATUS_DLL_NOT_FOUND.
wine_for() {
  local pe machine
  pe=$(od -An -tu4 -j60 -N4 "$1" | tr -d ' ')
  machine=$(od -An -tx2 -j $((pe + 4)) -N2 "$1" | tr -d ' ')
  if [ "$machine" = 014c ]; then echo /usr/lib/wine/wine; else echo /usr/lib/wine/wine64; fi
}
headless_wine() {
  wine=/usr/lib/wine/wine64
  export WINEPREFIX="$PWD/$1" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  local display=97
  while [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
  export DISPLAY=":$display"
  Xvfb "$DISPLAY" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  headless_xvfb=$!
  trap 'timeout 30 /usr/lib/wine/wineserver -k 2>/dev/null || true
        kill -TERM "$headless_xvfb" 2>/dev/null || true
        wait "$headless_xvfb" 2>/dev/null || true' EXIT
  for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "Preparing a Wine prefix in $WINEPREFIX (once)..."
    timeout 180 "$wine" wineboot -i >/dev/null 2>&1
  fi
  if [ ! -d "$WINEPREFIX/drive_c/windows/syswow64" ]; then
    echo "warning: $WINEPREFIX has no 32-bit system (booted before wine32 was installed);" \
      "32-bit programs fail in it until it is removed and booted again" >&2
  fi
  # Without a window manager Wine waits after each box unless its windows are unmanaged.
  timeout 60 "$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f \
    >/dev/null 2>&1
}
