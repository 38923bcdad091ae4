#!/usr/bin/env bash
# The one headless Wine set-up: a virtual screen and a Wine prefix of their own. The scripts
# source it; the C++ tests' WineSession runs it as a program. Every setting of the set-up (the
# Xvfb arguments, the environment, the boot and its time limit, the registry, the teardown) is
# here and nowhere else.
#
# Sourced:
#   headless_wine PREFIX_FOLDER
# sets `wine`, WINEPREFIX, DISPLAY, WINEDEBUG, WINEDLLOVERRIDES and an EXIT trap that calls
# headless_wine_stop, which stops wineserver and Xvfb (a script with a trap of its own calls
# headless_wine_stop from it).
#   "$(wine_for PROGRAM.exe)" PROGRAM.exe ...
# runs a 32-bit program with `wine` and a 64-bit one with `wine64`, which would hand a 32-bit
# program to start.exe (and cut its paths at 260 characters). The prefix is booted by `wine64`
# and serves both, once wine32 is installed: a prefix first booted without it has no 32-bit
# system, and every 32-bit program then fails with STATUS_DLL_NOT_FOUND.
#
# Run:
#   headless-wine.sh start PREFIX_FOLDER
# sets up as above, leaves Xvfb running and prints the environment to run Wine with, one
# NAME=VALUE a line (HEADLESS_XVFB_PID among them); the rest of what it says goes to standard
# error. Its exit code is not 0 when the set-up failed.
#   headless-wine.sh stop PREFIX_FOLDER XVFB_PID
# stops the prefix's wineserver and that Xvfb.
#
# The display is SETUP_TEST_DISPLAY when set, else a free one; scratch files go under TMPDIR
# (/tmp when unset). Every wait has a time limit.
wine_for() {
  local pe machine
  pe=$(od -An -tu4 -j60 -N4 "$1" | tr -d ' ')
  machine=$(od -An -tx2 -j $((pe + 4)) -N2 "$1" | tr -d ' ')
  if [ "$machine" = 014c ]; then echo /usr/lib/wine/wine; else echo /usr/lib/wine/wine64; fi
}

# headless_wine_run LIMIT COMMAND...: runs COMMAND within LIMIT seconds, silent unless it fails,
# when what it printed goes to standard error.
headless_wine_run() {
  local limit=$1 log status=0
  shift
  log=$(mktemp --tmpdir headless-wine-XXXXXX)
  timeout "$limit" "$@" >"$log" 2>&1 || status=$?
  if [ $status -ne 0 ]; then
    echo "headless_wine: '$*' failed (exit code $status, time limit $limit s):" >&2
    head -c 8000 "$log" >&2
  fi
  rm -f "$log"
  return $status
}

# headless_wine_up PREFIX_FOLDER: the set-up itself; sets headless_xvfb to Xvfb's process id.
headless_wine_up() {
  wine=/usr/lib/wine/wine64
  export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  WINEPREFIX=$(realpath -m "$1")
  # The display: SETUP_TEST_DISPLAY (":N") when set, else one Xvfb picks itself and writes to
  # its -displayfd. Xvfb takes the first display whose socket it can bind, which is atomic: two
  # runs on one machine never take the same display, where a check of lock files could.
  local display_file xvfb_log display=""
  display_file=$(mktemp --tmpdir headless-display-XXXXXX)
  xvfb_log=$(mktemp --tmpdir headless-xvfb-XXXXXX)
  Xvfb ${SETUP_TEST_DISPLAY:+":${SETUP_TEST_DISPLAY#:}"} -displayfd 3 -screen 0 1024x768x24 \
    -nolisten tcp 3>"$display_file" </dev/null >"$xvfb_log" 2>&1 &
  headless_xvfb=$!
  for _ in $(seq 150); do
    display=$(grep -x '[0-9]\+' "$display_file" || true)
    [ -n "$display" ] || ! kill -0 "$headless_xvfb" 2>/dev/null && break
    sleep 0.1
  done
  rm -f "$display_file"
  if [ -z "$display" ]; then
    echo "headless_wine: Xvfb did not come up${SETUP_TEST_DISPLAY:+ on :${SETUP_TEST_DISPLAY#:}}:" >&2
    head -c 8000 "$xvfb_log" >&2
    rm -f "$xvfb_log"
    return 1
  fi
  rm -f "$xvfb_log" # Xvfb's later words go to the removed file
  export DISPLAY=":$display"
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "Preparing a Wine prefix in $WINEPREFIX (once)..."
    headless_wine_run 180 "$wine" wineboot -i || return 1
    # wineboot can return while the prefix is still being filled (reg.exe not there yet, seen
    # under load); the server ends a few seconds after its last program, when all of it is done.
    headless_wine_run 60 /usr/lib/wine/wineserver -w || return 1
  fi
  if [ ! -d "$WINEPREFIX/drive_c/windows/syswow64" ]; then
    echo "warning: $WINEPREFIX has no 32-bit system (booted before wine32 was installed);" \
      "32-bit programs fail in it until it is removed and booted again" >&2
  fi
  # Without a window manager Wine waits after each box unless its windows are unmanaged.
  headless_wine_run 60 "$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ \
    /d N /f || return 1
  # A program that crashes ends with its exception's code at once, instead of waiting behind
  # Wine's crash dialog until a time limit stops it and tells nothing of the crash.
  headless_wine_run 60 "$wine" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog \
    /t REG_DWORD /d 0 /f || return 1
}

# headless_wine_stop [PREFIX_FOLDER XVFB_PID]: stops the prefix's wineserver and Xvfb, each
# within its limit (by default those of the last headless_wine).
headless_wine_stop() {
  local prefix=${1:-${WINEPREFIX:-}} xvfb=${2:-${headless_xvfb:-}}
  if [ -n "$prefix" ]; then
    WINEPREFIX=$prefix timeout 30 /usr/lib/wine/wineserver -k >/dev/null 2>&1 || true
  fi
  if [ -n "$xvfb" ] && kill -TERM "$xvfb" 2>/dev/null; then
    for _ in $(seq 50); do
      kill -0 "$xvfb" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true # reaps it when it is this shell's child
  fi
  return 0
}

headless_wine() {
  headless_xvfb=""
  trap 'headless_wine_stop' EXIT
  headless_wine_up "$1"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  case "${1:-} $#" in
  "start 2")
    trap 'headless_wine_stop' EXIT # the set-up failed: nothing is left running
    headless_wine_up "$2" >&2
    trap - EXIT
    printf '%s=%s\n' WINEPREFIX "$WINEPREFIX" DISPLAY "$DISPLAY" WINEDEBUG "$WINEDEBUG" \
      WINEDLLOVERRIDES "$WINEDLLOVERRIDES" HEADLESS_XVFB_PID "$headless_xvfb"
    ;;
  "stop 3") headless_wine_stop "$(realpath -m "$2")" "$3" ;;
  *)
    echo "usage: $0 start PREFIX_FOLDER | stop PREFIX_FOLDER XVFB_PID" >&2
    exit 2
    ;;
  esac
fi
