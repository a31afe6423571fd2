#!/usr/bin/env bash
# Times the census of each RELEASE (default: trixie and bookworm) with an
# empty cache, so that it fetches the indexes and packages, and again with
# that cache, in wall-clock seconds, and checks that both runs printed the
# same records. Needs Debian's archive; the cache is thrown away after.
#
# usage: bash bench/measure-census.sh [--toolkit gtk2|gtk3] [RELEASE...]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
options=()
if [ "${1:-}" = --toolkit ]; then
  options=(--toolkit "$2")
  shift 2
fi
[ $# -gt 0 ] || set -- trixie bookworm
bash "$root/scripts/install-deps.sh" survey >&2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "| release | cache | seconds | records |"
echo "| --- | --- | ---: | ---: |"
for release in "$@"; do
  for run in empty kept; do
    start=$(date +%s.%N)
    /usr/bin/python3 "$root/scripts/census.py" "${options[@]}" --cache "$work/cache" "$release" \
      >"$work/$release.$run" 2>"$work/$release.$run.err"
    end=$(date +%s.%N)
    awk -v r="$release" -v c="$run" -v s="$start" -v e="$end" -v n="$(wc -l <"$work/$release.$run")" \
      'BEGIN { printf "| %s | %s | %.1f | %d |\n", r, c, e - s, n }'
  done
  if ! cmp -s "$work/$release.empty" "$work/$release.kept"; then
    echo "measure-census.sh: $release: the two runs printed different records" >&2
    exit 1
  fi
done
