#!/usr/bin/env bash
# Times the survey over PROGRAMs against an earlier revision's survey, side
# by side in one run on this machine: each survey once, with the same
# number of jobs, one after the other, and again in the other order. It
# prints the seconds a program for each, the ratio of the two, and the
# verdicts of both, which must agree (the earlier survey's not-gtk2 is
# today's not-gtk). Installing and building come first and are not counted.
#
# usage: bash bench/measure-survey.sh [--against REV] [--jobs N] PROGRAM...
#   REV defaults to 8275900, the last survey before the Python harness.
#   RGBA_BUILD=DIR   the build to use (default: ./build, built when needed)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/lib.sh"
against=8275900 jobs=2
while [ $# -gt 0 ]; do
  case $1 in
    --against) against=$2 && shift 2 ;;
    --jobs) jobs=$2 && shift 2 ;;
    *) break ;;
  esac
done
if [ $# -eq 0 ]; then
  echo "usage: $0 [--against REV] [--jobs N] PROGRAM..." >&2
  exit 2
fi

# What the earlier survey ran besides: xwininfo, xprop, hsetroot, import.
bash "$root/scripts/install-deps.sh" survey x11-utils hsetroot imagemagick procps file >&2
begin_work
# Open to the users the surveys run the programs as, when they run as root:
# the earlier survey's module lies in here.
chmod 755 "$work"
git -C "$root" archive "$against" | tar -C "$work" --one-top-level=before -xf -
cmake -S "$work/before" -B "$work/build-before" -DBUILD_TESTING=OFF >/dev/null
cmake --build "$work/build-before" --target rgba-colormap rgba_composited rgba_see_through >/dev/null
build=${RGBA_BUILD:-$root/build}
build_targets "$build" rgba-colormap rgba_see_through

# survey before|now: runs one survey, its verdicts to $work/verdicts-WHICH, and prints
# its seconds.
survey() {
  local start end
  start=$(date +%s.%N)
  if [ "$1" = before ]; then
    RGBA_BUILD=$work/build-before "$work/before/scripts/rgba-colormap-survey" --jobs "$jobs" "${programs[@]}" \
      2>"$work/before.err" | awk '{ print $1, ($2 == "not-gtk2" ? "not-gtk" : $2) }' >"$work/verdicts-before"
  else
    RGBA_BUILD=$build "$root/scripts/rgba-colormap-survey" --jobs "$jobs" "${programs[@]}" \
      2>"$work/now.err" | awk '{ print $1, $2 }' >"$work/verdicts-now"
  fi
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.1f\n", e - s }'
}

programs=("$@")
before1=$(survey before) now1=$(survey now)
now2=$(survey now) before2=$(survey before)
echo "| survey | jobs | programs | seconds, first round | second round | seconds a program |"
echo "| --- | ---: | ---: | ---: | ---: | ---: |"
awk -v n=$# -v j="$jobs" -v a="$before1" -v b="$before2" -v c="$now1" -v d="$now2" -v rev="$against" 'BEGIN {
  printf "| %s | %d | %d | %.1f | %.1f | %.2f |\n", rev, j, n, a, b, (a + b) / 2 / n
  printf "| today | %d | %d | %.1f | %.1f | %.2f |\n", j, n, c, d, (c + d) / 2 / n
  printf "\ntoday takes %.0f%% of the time of %s\n", (c + d) * 100 / (a + b), rev }'
echo
if diff "$work/verdicts-before" "$work/verdicts-now" >/dev/null; then
  echo "the verdicts agree"
else
  echo "the verdicts differ (<: $against, >: today):"
  diff "$work/verdicts-before" "$work/verdicts-now" || true
fi
