#!/usr/bin/env bash
# The theme engine's paint time against GTK's own drawing and Murrine's,
# side by side in one run: bench/engine_paint_benchmark (a window with a
# menu bar, a tool bar, a notebook, buttons, an entry and a status bar)
# redraws itself REDRAWS times, chosen by the module under picom, so the
# engines take their translucent paths, with
#   gtk     Frosted without its engine section: GTK's own drawing
#   glass   Frosted: rgba-glass
#   murrine Frosted as it was, drawn by Murrine (bench/frosted-murrine.gtkrc)
# and, in the window with a list and a text view added (--views),
#   views-opaque  Frosted, its views opaque
#   views-glass   Frosted with view-opacity = 0.8, its views glass
# The three take turns, ROUNDS times; each round gives a median time of a
# full redraw, and the table shows the median of those, in microseconds.
#
# usage: bash bench/measure-engine.sh [REDRAWS [ROUNDS]]   (default 400 7)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/lib.sh"
redraws=${1:-400} rounds=${2:-7}

bash "$root/scripts/install-deps.sh" bench-engine >&2
need_screen --compositor "$@"
build=${RGBA_BUILD:-$root/build}
build_targets "$build" rgba-colormap rgba-glass engine_paint_benchmark
build=$(cd "$build" && pwd)

begin_work

frosted=$root/themes/Frosted/gtk-2.0/gtkrc
sed '/^\tengine "rgba-glass"$/,/^\t}$/d' "$frosted" >"$work/gtk.gtkrc"
printf 'include "%s"\nstyle "views" { engine "rgba-glass" { view-opacity = 0.8 } }\n%s\n' \
  "$frosted" 'class "GtkWidget" style "views"' >"$work/views.gtkrc"
declare -A rc=([gtk]=$work/gtk.gtkrc [glass]=$frosted [murrine]=$root/bench/frosted-murrine.gtkrc
  [views-opaque]=$frosted [views-glass]=$work/views.gtkrc)
declare -A style=([gtk]=GtkStyle [glass]=RgbaGlassStyle [murrine]=MurrineStyle
  [views-opaque]=RgbaGlassStyle [views-glass]=RgbaGlassStyle)
declare -A with_views=([views-opaque]=yes [views-glass]=yes)
names=(gtk glass murrine views-opaque views-glass)

for round in $(seq "$rounds"); do
  for name in "${names[@]}"; do
    args=()
    [ -z "${with_views[$name]:-}" ] || args=(--views)
    out=$(env -u GTK_MODULES GTK2_RC_FILES="${rc[$name]}" GTK_PATH="$build/gtk-2.0" \
      GTK2_MODULES="$build/librgba-colormap.so" GTK_RGBA_APPS=engine_paint_benchmark \
      "$build/bench/engine_paint_benchmark" "${args[@]}" "$redraws" 2>"$work/err" | grep '^depth=')
    if [ -s "$work/err" ] || [[ "$out" != "depth=32 composited=yes style=${style[$name]} "* ]]; then
      echo "measure-engine.sh: $name did not take the translucent path: $out" >&2
      cat "$work/err" >&2
      exit 1
    fi
    sed -n 's/.*median_us=\([0-9]*\).*/\1/p' <<<"$out" >>"$work/$name"
    echo "round $round, $name: $out" >&2
  done
done

echo "| drawing | engine's style | full redraw, median µs |"
echo "| --- | --- | ---: |"
for name in "${names[@]}"; do
  echo "| $name | ${style[$name]} | $(sort -n "$work/$name" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }') |"
done
