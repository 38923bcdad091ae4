# Sourced by the scripts that run Windows programs: a virtual screen and a Wine prefix of their
# own, both stopped when the script exits.
#   headless_wine PREFIX_FOLDER
# sets `wine`, WINEPREFIX, DISPLAY and an EXIT trap that stops wineserver and Xvfb.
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
  # Without a window manager Wine waits after each box unless its windows are unmanaged.
  timeout 60 "$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f \
    >/dev/null 2>&1
}
