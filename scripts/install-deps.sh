#!/usr/bin/env bash
# Installs what building and testing need on Debian, as root or through sudo. Installs only
# what is missing, so a second run costs nothing.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  libgtest-dev zlib1g-dev libbenchmark-dev
  g++-mingw-w64-x86-64 libz-mingw-w64-dev
  wine64 xvfb xdotool x11-apps imagemagick
  valgrind clang-14 libclang-rt-14-dev osslsigncode openssl time python3 icoutils
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
