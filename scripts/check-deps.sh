#!/usr/bin/env bash
# Checks that scripts/install-deps.sh brings onto a new Debian machine everything that the builds,
# the tests and the demo use. A machine that already has a package hides its absence from the
# list, so this looks at what was really used:
#   - every file from the system that a build read or ran: the headers in ninja's dependency
#     log of each build folder, the libraries and programs named in its build rules;
#   - every program that the scripts and tests start (the list below).
# Each must belong to a package that install-deps.sh installs, to one of the packages those
# depend on, or to a package every Debian system has. A file under /usr that no package owns
# (installed by hand) fails too.
#   scripts/check-deps.sh [BUILD_DIR...]   (default: every build/*/ with a build.ninja)
# Prints each missing package with one file or program that needs it and exits 1; exits 0 when
# everything is covered.
set -uo pipefail
cd "$(dirname "$0")/.."

# The programs the scripts and tests start, each with the package that provides it (named when
# the program is missing altogether). Compilers and build tools appear in the build rules.
programs=(
  cmake:cmake ctest:cmake cpack:cmake ninja:ninja-build
  /usr/lib/wine/wine:wine32 /usr/lib/wine/wine64:wine64 /usr/lib/wine/wineserver:wine64
  Xvfb:xvfb xdotool:xdotool import:imagemagick
  wrestool:icoutils icotool:icoutils osslsigncode:osslsigncode openssl:openssl
  x86_64-w64-mingw32-objdump:binutils-mingw-w64-x86-64 readelf:binutils
  valgrind:valgrind clang-14:clang-14 python3:python3 /usr/bin/time:time
  dpkg-query:dpkg apt-cache:apt timeout:coreutils cmp:diffutils od:coreutils
  identify:imagemagick localedef:libc-bin locale:libc-bin
)

dirs=("$@")
if [ ${#dirs[@]} -eq 0 ]; then
  for d in build/*/; do [ -f "$d/build.ninja" ] && dirs+=("${d%/}"); done
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# What a new machine has after install-deps.sh: its packages, all they depend on, and the
# packages Debian marks essential or required. Names without their architecture: dpkg's lists
# name a package of one architecture only without it (wine32's is wine32.list).
scripts/install-deps.sh --list >"$tmp/named"
apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks \
  --no-replaces --no-enhances $(cat "$tmp/named") 2>/dev/null | sed -n '/^[^ ]/p' | tr -d '<>' \
  >"$tmp/closure"
cat "$tmp/named" >>"$tmp/closure"
dpkg-query -W -f='${Package}:${Architecture} ${Essential} ${Priority}\n' |
  awk '$2 == "yes" || $3 == "required" {print $1}' >>"$tmp/closure"
sed 's/:.*//' "$tmp/closure" | sort -u >"$tmp/covered"

# Every file below /usr that the builds used, as named and with its links resolved (a link and
# its target may come from two packages), each with the build folder that used it.
for d in "${dirs[@]}"; do
  {
    ninja -C "$d" -t deps 2>/dev/null | awk '$1 ~ /^\/usr\// {print $1}'
    ninja -C "$d" -t commands 2>/dev/null | tr ' ' '\n' | sed 's/^-[IL]//; s/[";]$//' |
      grep -E '^/usr/'
  } | sort -u | while read -r f; do
    [ -e "$f" ] || continue
    printf '%s %s\n' "$(realpath -s "$f")" "$d"
    printf '%s %s\n' "$(readlink -f "$f")" "$d"
  done
done | sort -u -k1,1 >"$tmp/used"

# The programs, resolved the same way; one that is missing altogether is named with its package.
# They are looked for where a new machine has them, not in a PATH of this user's own.
system_path=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
for entry in "${programs[@]}"; do
  program=${entry%%:*} package=${entry##*:}
  if path=$(PATH=$system_path command -v "$program"); then
    printf '%s program\n%s program\n' "$(realpath -s "$path")" "$(readlink -f "$path")" >>"$tmp/used"
  else
    echo "missing: $package   (the program $program is not installed)" >>"$tmp/missing"
  fi
done
sort -u -k1,1 -o "$tmp/used" "$tmp/used"

# Owners from dpkg's own file lists, one pass for all files. Debian keeps /lib, /bin and /sbin
# as links into /usr, and some lists still name the old place: each file is looked up in both.
cut -d' ' -f1 "$tmp/used" | sort -u >"$tmp/files"
sed -n 's#^/usr/\(lib\|lib32\|lib64\|bin\|sbin\)/#/\1/#p' "$tmp/files" >>"$tmp/files"
grep -F -x -f "$tmp/files" /var/lib/dpkg/info/*.list 2>/dev/null |
  sed 's#^/var/lib/dpkg/info/##; s#\.list:# #' |
  awk '{ f = $2; sub(/^\/(lib|lib32|lib64|bin|sbin)\//, "/usr/&", f); sub(/^\/usr\/\//, "/usr/", f); print f, $1 }' |
  sed 's/:[^ ]*$//' | sort -u >"$tmp/owners"

# A file is covered when one of its owners is; a file below /usr that nobody owns is covered
# only when it is a link (alternatives and merged /usr make links that no list names).
awk -v owners="$tmp/owners" -v covered="$tmp/covered" '
  BEGIN {
    while ((getline line < covered) > 0) ok[line] = 1
    while ((getline line < owners) > 0) { split(line, w, " "); owner[w[1]] = owner[w[1]] " " w[2] }
  }
  {
    file = $1; user = $2
    if (!(file in owner)) {
      if (system("test -L \"" file "\"") != 0)
        print "missing: no Debian package owns " file ", which " (user == "program" ? "the scripts or tests start" : "the build in " user " used") ": installed by hand?"
      next
    }
    n = split(owner[file], list, " "); good = 0
    for (i = 1; i <= n; i++) if (list[i] in ok) good = 1
    if (!good && !(list[1] in told)) {
      told[list[1]] = 1
      print "missing: " list[1] "   (for example " file ", " (user == "program" ? "started by the scripts or tests" : "used by the build in " user) ")"
    }
  }' "$tmp/used" >>"$tmp/missing"

if [ -s "$tmp/missing" ]; then
  cat "$tmp/missing"
  echo "Add the missing packages to scripts/install-deps.sh." >&2
  exit 1
fi
echo "check-deps: every system file the builds used ($(wc -l <"$tmp/files") files in" \
  "${#dirs[@]} build folders) and every program the tests start comes from scripts/install-deps.sh"
