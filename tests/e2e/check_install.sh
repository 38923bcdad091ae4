#!/usr/bin/env bash
# Installs the host and the windows build into prefixes of their own, checks the layout, makes
# a package with each installed pkgtool without --stub or --messages (pkgtool.exe under Wine),
# and makes the archive of each preset with cpack.
#   check_install.sh SOURCE_DIR HOST_BUILD WINDOWS_BUILD PROJECT_NAME
set -euo pipefail
source_dir=$1
host_build=$2
windows_build=$3
project=$4
work=$(mktemp -d /tmp/setup-install-XXXXXX)
# shellcheck source=../../scripts/headless-wine.sh
. "$source_dir/scripts/headless-wine.sh"
cd "$work"
headless_wine wineprefix >/dev/null
# headless_wine's own clean-up, then the work folder's.
trap 'timeout 30 /usr/lib/wine/wineserver -k 2>/dev/null || true
      kill -TERM "$headless_xvfb" 2>/dev/null || true
      wait "$headless_xvfb" 2>/dev/null || true
      rm -rf "$work"' EXIT

fail() { echo "$*" >&2; exit 1; }
expect_files() {
  for f in "$@"; do [ -f "$f" ] || fail "missing after install: $f"; done
}

cmake --install "$host_build" --prefix "$work/host" >/dev/null
expect_files "$work/host/bin/pkgtool" "$work/host/share/$project/loader.exe" \
  "$work/host/share/$project/default.txt"
cmp "$work/host/share/$project/loader.exe" "$windows_build/bin/loader.exe"
mkdir -p "$work/out/host" "$work/out/windows"
"$work/host/bin/pkgtool" build --engine "$windows_build/bin/test_engine.exe" \
  --app-name "Installed App" -o "$work/out/host/setup.exe" >/dev/null
"$work/host/bin/pkgtool" verify "$work/out/host/setup.exe"
# Read in full first: grep -q would stop reading early and end the pipe with SIGPIPE.
report=$("$work/host/bin/pkgtool" inspect "$work/out/host/setup.exe")
grep -q 'ProductName: "Installed App"' <<<"$report" ||
  fail "the installed pkgtool did not take the installed stub"

cmake --install "$windows_build" --prefix "$work/windows" >/dev/null
expect_files "$work/windows/bin/pkgtool.exe" "$work/windows/share/$project/loader.exe" \
  "$work/windows/share/$project/default.txt"
(cd "$work/out/windows" && timeout 120 "$wine" "$work/windows/bin/pkgtool.exe" build \
  --engine "Z:${windows_build//\//\\}\\bin\\test_engine.exe" --app-name "Installed App" \
  -o setup.exe >/dev/null)
"$work/host/bin/pkgtool" verify "$work/out/windows/setup.exe"
# Both installed tools took the same stub and messages, so the packages are the same bytes.
cmp "$work/out/host/setup.exe" "$work/out/windows/setup.exe"

for build in "$host_build" "$windows_build"; do
  (cd "$build" && cpack -B "$work/packages" >/dev/null)
done
for archive in "$work/packages/$project"-*-Linux-*.tar.gz "$work/packages/$project"-*-windows-x86_64.zip; do
  [ -f "$archive" ] || fail "cpack made no archive $archive"
  listing=$(cmake -E tar tf "$archive")
  grep -q "share/$project/loader.exe" <<<"$listing" || fail "$archive holds no loader.exe"
  grep -q "bin/pkgtool" <<<"$listing" || fail "$archive holds no pkgtool"
  echo "$(basename "$archive"): $(wc -l <<<"$listing") entries"
done
echo "installed and packaged: host and windows"
