#!/usr/bin/env bash
# The README's front page says where the loader stands against NSIS with the benchmark's own
# figures: every "X ms against Y ms" it quotes is a row of docs/performance.md's table of the
# loader against NSIS (loader X, NSIS Y), its peak memory is that table's, and its link leads to
# that section.
#   readme_figures_test.sh SOURCE_DIR
set -uo pipefail
readme=$1/README.md
performance=$1/docs/performance.md
fail() { echo "FAIL: $*"; exit 1; }

line=$(sed -n '/^\*\*Against the installer users would pick instead\*\*/,/^$/p' "$readme" | tr '\n' ' ')
[ -n "$line" ] || fail "the README says nowhere where the loader stands against NSIS"
table=$(grep -E '^\| [0-9]+ MiB \| x(86|64) \|' "$performance")
[ -n "$table" ] || fail "docs/performance.md has no table of the loader against NSIS"
pairs=$(grep -oE '[0-9.]+ ms against [0-9.]+ ms' <<<"$line")
[ "$(wc -l <<<"$pairs")" -ge 3 ] || fail "the README quotes fewer than three times: $line"
while read -r loader _ _ nsis _; do
  grep -qE "^\| [0-9]+ MiB \| x(86|64) \| $loader ms \(.*\| $nsis ms \(" <<<"$table" ||
    fail "'$loader ms against $nsis ms' is no row of docs/performance.md's table"
done <<<"$pairs"
memory=$(grep -oE '[0-9.]+ against [0-9.]+ MiB' <<<"$line") || fail "the README quotes no peak memory"
read -r loader _ nsis _ <<<"$memory"
grep -qE "\| $loader / [0-9.]+ / $nsis MiB \|" <<<"$table" ||
  fail "the peak memory '$memory' is not docs/performance.md's"
anchor=$(grep -oE 'performance\.md#[a-z0-9-]+' <<<"$line") || fail "the line has no link to the benchmark"
heading=$(grep -E '^## ' "$performance" | sed 's/^## //' | tr '[:upper:]' '[:lower:]' | tr ' ' '-' | tr -cd 'a-z0-9-\n')
grep -qx "${anchor#*#}" <<<"$heading" || fail "the link $anchor leads to no section of docs/performance.md"
echo PASS
