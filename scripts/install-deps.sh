#!/usr/bin/env bash
# Installs what building, testing and the demo need on Debian, as root or through sudo, and the
# packages named as arguments (what the benchmarks add). Installs only what is missing, so a
# second run costs nothing. `install-deps.sh --list` prints the packages instead
# (scripts/check-deps.sh checks that they cover everything the builds and tests use).
#   install-deps.sh [--list | PACKAGE...]
set -euo pipefail

# The fuzz build takes clang 14 with its own archiver (llvm-14) and runtime (libclang-rt-14-dev).
# Both stubs are built (x86 with the i686 MinGW, x64 with x86-64) and run under Wine: wine64
# for 64-bit programs, wine32 (from the i386 architecture) for 32-bit ones. try-package.sh makes
# the locale of a language from the locales package's sources; its test tries a Japanese package,
# whose boxes need a CJK font. pkgtool's SHA-256 on the host is nettle's.
packages=(
  cmake ninja-build g++ pkg-config
  libgtest-dev zlib1g-dev libbenchmark-dev libcli11-dev nlohmann-json3-dev nettle-dev
  gcc-mingw-w64-x86-64 g++-mingw-w64-x86-64 gcc-mingw-w64-i686 g++-mingw-w64-i686
  libz-mingw-w64-dev
  wine64 wine32:i386 xvfb xdotool x11-apps imagemagick
  valgrind clang-14 llvm-14 libclang-rt-14-dev osslsigncode openssl time python3 icoutils
  locales fonts-noto-cjk fonts-dejavu-core fontconfig
)

if [ "${1:-}" = --list ]; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi
packages+=("$@")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  echo "Adding the i386 architecture (for wine32)"
  $sudo dpkg --add-architecture i386
fi
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
