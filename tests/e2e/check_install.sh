#!/usr/bin/env bash
# Installs the host build and both windows builds into prefixes of their own and checks the
# layout (both stubs under share/PROJECT/x86 and x64, stripped programs), makes a package with
# each installed pkgtool (pkgtool.exe under Wine, 32-bit and 64-bit), installs the host build as
# if no windows build had been made, and makes the archive of each preset with cpack.
#   check_install.sh SOURCE_DIR HOST_BUILD WINDOWS_BUILD WINDOWS_X86_BUILD PROJECT_NAME
set -euo pipefail
source_dir=$1
host_build=$2
windows_build=$3
windows_x86_build=$4
project=$5
work=$(mktemp -d --tmpdir setup-install-XXXXXX)
# shellcheck source=../../scripts/headless-wine.sh
. "$source_dir/scripts/headless-wine.sh"
cd "$work"
headless_wine wineprefix >/dev/null
# headless_wine's own clean-up, then the work folder's.
trap 'headless_wine_stop; rm -rf "$work"' EXIT

fail() { echo "$*" >&2; exit 1; }
share=share/$project
# expect_install PREFIX PKGTOOL: the layout every install has.
expect_install() {
  for f in "$1/bin/$2" "$1/$share/x86/loader.exe" "$1/$share/x64/loader.exe" \
    "$1/$share/x86/hidden_station_launcher.exe" "$1/$share/x64/hidden_station_launcher.exe" \
    "$1/$share/default.txt" "$1/$share/japanese.txt" "$1/include/setup_engine.h" \
    "$1/$share/x86/libsetup_engine.a" "$1/$share/x64/libsetup_engine.a" \
    "$1/$share/x86/setup_engine.pc" "$1/$share/x64/setup_engine.pc" \
    "$1/lib/cmake/setup_engine/setup_engine-config.cmake" \
    "$1/lib/cmake/setup_engine/setup_engine-config-version.cmake" \
    "$1/$share/kit-source/CMakeLists.txt" "$1/$share/kit-source/sources.cmake" \
    "$1/$share/kit-source/kit/setup_engine.h"; do
    [ -f "$f" ] || fail "missing after install: $f"
  done
  # The engine's kit: each architecture's library as its build made it, and every source the
  # installed build names.
  cmp "$1/$share/x86/libsetup_engine.a" "$windows_x86_build/bin/libsetup_engine.a"
  cmp "$1/$share/x64/libsetup_engine.a" "$windows_build/bin/libsetup_engine.a"
  cmp "$1/include/setup_engine.h" "$source_dir/src/kit/setup_engine.h"
  local source
  for source in $(sed -n 's/^  \([a-z0-9_/]*\.cpp\)$/\1/p' "$1/$share/kit-source/sources.cmake"); do
    cmp "$1/$share/kit-source/$source" "$source_dir/src/$source"
  done
  [ "$(x86_64-w64-mingw32-objdump -f "$1/$share/x64/libsetup_engine.a" | grep -c 'x86-64')" -gt 0 ] ||
    fail "the x64 kit is not for x64"
  [ "$(i686-w64-mingw32-objdump -f "$1/$share/x86/libsetup_engine.a" | grep -c 'i386')" -gt 0 ] ||
    fail "the x86 kit is not for x86"
  local arch libs
  for arch in x86 x64; do
    libs=$(PKG_CONFIG_PATH=$1/$share/$arch pkg-config --libs setup_engine)
    grep -q -- "-lsetup_engine" <<<"$libs" && grep -q -- "$share/$arch" <<<"$libs" ||
      fail "the $arch pkg-config file does not name its kit: $libs"
  done
  cmp "$1/$share/x86/loader.exe" "$windows_x86_build/bin/loader.exe"
  cmp "$1/$share/x64/loader.exe" "$windows_build/bin/loader.exe"
}
expect_stripped_elf() {
  local sections
  sections=$(readelf -S "$1")
  if grep -qE '\.symtab|\.debug_' <<<"$sections"; then fail "not stripped: $1"; fi
}
expect_stripped_pe() {
  local sections symbols
  sections=$(x86_64-w64-mingw32-objdump -h "$1")
  symbols=$(x86_64-w64-mingw32-objdump -t "$1")
  if grep -q '\.debug_' <<<"$sections" || grep -q '^\[' <<<"$symbols"; then
    fail "not stripped: $1"
  fi
}
engine=$windows_build/bin/test_engine.exe
mkdir -p "$work/out/host" "$work/out/windows" "$work/out/windows-x86"

cmake --install "$host_build" --prefix "$work/host" >/dev/null
expect_install "$work/host" pkgtool
expect_stripped_elf "$work/host/bin/pkgtool"
# try-package.sh beside pkgtool, with the Wine set-up it shares, answers from where it lies.
[ -f "$work/host/$share/headless-wine.sh" ] || fail "missing after install: $share/headless-wine.sh"
help=$("$work/host/bin/try-package.sh" --help) || fail "the installed try-package.sh does not run"
grep -q 'try-package.sh \[OPTIONS\] PACKAGE' <<<"$help" ||
  fail "the installed try-package.sh does not run"
"$work/host/bin/pkgtool" build --engine "$engine" --payload "$engine" \
  --app-name "Installed App" -o "$work/out/host/setup.exe" >/dev/null
"$work/host/bin/pkgtool" verify "$work/out/host/setup.exe"
# Read in full first: grep -q would stop reading early and end the pipe with SIGPIPE.
report=$("$work/host/bin/pkgtool" inspect "$work/out/host/setup.exe")
grep -q 'ProductName: "Installed App"' <<<"$report" ||
  fail "the installed pkgtool did not take the installed messages and stub"
grep -q 'stub architecture: x86' <<<"$report" ||
  fail "the installed pkgtool did not take the x86 stub by default"
"$work/host/bin/pkgtool" build --arch x64 --engine "$engine" --app-name "Installed App" \
  -o "$work/out/host/setup-x64.exe" >/dev/null
grep -q 'stub architecture: x64' <<<"$("$work/host/bin/pkgtool" inspect "$work/out/host/setup-x64.exe")" ||
  fail "--arch x64 did not take the installed x64 stub"

# Each windows build installs its own pkgtool.exe and both stubs; each pkgtool.exe, run under
# the Wine loader of its architecture, writes the same bytes as the host's (its payload record's
# SHA-256, from the system's CNG, included), and checks the host's package with that SHA-256.
windows_engine="Z:${engine//\//\\}"
for preset in windows windows-x86; do
  build=$windows_build
  [ "$preset" = windows ] || build=$windows_x86_build
  cmake --install "$build" --prefix "$work/$preset" >/dev/null
  expect_install "$work/$preset" pkgtool.exe
  expect_stripped_pe "$work/$preset/bin/pkgtool.exe"
  tool=$work/$preset/bin/pkgtool.exe
  (cd "$work/out/$preset" && timeout 120 "$(wine_for "$tool")" "$tool" build \
    --engine "$windows_engine" --payload "$windows_engine" --app-name "Installed App" \
    -o setup.exe >/dev/null)
  cmp "$work/out/host/setup.exe" "$work/out/$preset/setup.exe"
  (cd "$work/out/$preset" && timeout 120 "$(wine_for "$tool")" "$tool" verify setup.exe >/dev/null) ||
    fail "$preset's pkgtool.exe did not verify the package"
done

# Without any windows build the host install still installs pkgtool and the messages, and says
# which stub was not built, instead of stopping half-way. The stub folders are pointed at an
# empty folder, as a host-only build tree has them.
mkdir "$work/no-windows-build"
said=$(cmake -DCMAKE_INSTALL_PREFIX="$work/host-only" -DSETUP_STUB_DIR_x86="$work/no-windows-build" \
  -DSETUP_STUB_DIR_x64="$work/no-windows-build" -P "$host_build/cmake_install.cmake" 2>&1) ||
  fail "the host-only install failed: $said"
for arch in x86 x64; do
  grep -q "No $arch loader stub was built" <<<"$said" || fail "the install did not say: $said"
  [ ! -e "$work/host-only/$share/$arch" ] || fail "a $arch stub folder was installed anyway"
done
[ -f "$work/host-only/bin/pkgtool" ] && [ -f "$work/host-only/$share/default.txt" ] ||
  fail "the host-only install left out pkgtool or the messages"
expect_stripped_elf "$work/host-only/bin/pkgtool"
missing=$("$work/host-only/bin/pkgtool" build --engine "$engine" --app-name "Installed App" \
  -o "$work/out/host-only.exe" 2>&1) && fail "a build without an installed stub succeeded"
grep -q "$share/x86/loader.exe" <<<"$missing" || fail "the missing stub was not named: $missing"
"$work/host-only/bin/pkgtool" build --stub "$windows_build/bin/loader.exe" --engine "$engine" \
  --app-name "Installed App" -o "$work/out/host-only.exe" >/dev/null
"$work/host-only/bin/pkgtool" verify "$work/out/host-only.exe"

for build in "$host_build" "$windows_build" "$windows_x86_build"; do
  (cd "$build" && cpack -B "$work/packages" >/dev/null)
done
for archive in "$work/packages/$project"-*-Linux-x86_64.tar.gz \
  "$work/packages/$project"-*-windows-x64.zip "$work/packages/$project"-*-windows-x86.zip; do
  [ -f "$archive" ] || fail "cpack made no archive $archive"
  listing=$(cmake -E tar tf "$archive")
  for f in "$share/x86/loader.exe" "$share/x64/loader.exe" bin/pkgtool include/setup_engine.h \
    "$share/x86/libsetup_engine.a" "$share/x64/libsetup_engine.a" "$share/x64/setup_engine.pc" \
    lib/cmake/setup_engine/setup_engine-config.cmake "$share/kit-source/CMakeLists.txt"; do
    grep -q "$f" <<<"$listing" || fail "$archive holds no $f"
  done
  echo "$(basename "$archive"): $(wc -l <<<"$listing") entries"
done
echo "installed and packaged: host, windows and windows-x86; the host alone"
