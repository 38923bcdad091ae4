# Sourced by the scripts that run Windows programs: a virtual screen and a Wine prefix of their
# own, both stopped when the script exits.
#   headless_wine PREFIX_FOLDER
# sets `wine`, WINEPREFIX, DISPLAY and an EXIT trap that stops wineserver and Xvfb. The display
# is SETUP_TEST_DISPLAY when set, else a free one; a scratch file goes under TMPDIR (/tmp).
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
  # The display: SETUP_TEST_DISPLAY (":N") when set, else one Xvfb picks itself and writes to
  # its -displayfd. Xvfb takes the first display whose socket it can bind, which is atomic: two
  # runs on one machine never take the same display, where a check of lock files could.
  local display_file display=""
  display_file=$(mktemp --tmpdir headless-display-XXXXXX)
  Xvfb ${SETUP_TEST_DISPLAY:+":${SETUP_TEST_DISPLAY#:}"} -displayfd 3 -screen 0 1024x768x24 \
    -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
  headless_xvfb=$!
  trap 'timeout 30 /usr/lib/wine/wineserver -k 2>/dev/null || true
        kill -TERM "$headless_xvfb" 2>/dev/null || true
        wait "$headless_xvfb" 2>/dev/null || true' EXIT
  for _ in $(seq 150); do
    display=$(grep -x '[0-9]\+' "$display_file" || true)
    [ -n "$display" ] || ! kill -0 "$headless_xvfb" 2>/dev/null && break
    sleep 0.1
  done
  rm -f "$display_file"
  if [ -z "$display" ]; then
    echo "headless_wine: Xvfb did not come up${SETUP_TEST_DISPLAY:+ on :${SETUP_TEST_DISPLAY#:}}" >&2
    return 1
  fi
  export DISPLAY=":$display"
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
