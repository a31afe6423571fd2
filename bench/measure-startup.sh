#!/usr/bin/env bash
# Counts what loading a GTK module costs a program's start-up, in
# instructions (valgrind's callgrind: nearly the same count on a busy
# machine as on an idle one). For GTK 2 the program is the test suite's
# rgba_probe_gtk2: gtk_init, one realised window, exit; for GTK 3 its
# rgba_probe_gtk3: gtk_init, six realised windows (a toplevel with bars, a
# notebook and views, a popup, a dialog, a menu, a subclass's and one with
# a visual of its own), exit; for GTK 4 its rgba_probe_gtk4: gtk_init, a
# window, a dialog and a subclass's, exit. Each runs bare, with a module that does
# nothing (the floor any module of its toolkit pays, mostly the dynamic
# loader's walk over GTK's libraries; for GTK 4 a GIO module in a folder
# GTK 4 scans, as the module's is), and with rgba-colormap not selected
# and selected; GTK 2 also with three modules Debian ships for other jobs.
# Each count is the median of five runs: GTK 3's start-up wobbles by some
# 100,000 instructions from run to run (the spread column), GTK 2's by a
# few thousand.
#
# Then the work done in the modules' own code, which does not wobble:
# gtk_module_init with all it calls, and for GTK 3 also the realize handler
# without the realize it chains to; for GTK 4 g_io_module_load and the
# handlers it connects.
#
# usage: bash bench/measure-startup.sh     (prints Markdown tables)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-hardened
source "$root/scripts/lib.sh"

bash "$root/scripts/install-deps.sh" build screen dpkg-dev libgtest-dev \
  libgail-common libcanberra-gtk-module appmenu-gtk2-module dbus-daemon valgrind >&2
need_screen "$@"

# Built as the Debian package builds it, with Debian's hardening flags:
# among them -z now, which has the loader resolve all of a module's imports
# when it loads the module. CMake does not read CPPFLAGS, so they go along
# with the compiler flags, as debhelper passes them.
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
export CFLAGS="$CFLAGS $CPPFLAGS" CXXFLAGS="$CXXFLAGS $CPPFLAGS"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=None -DBUILD_TESTING=ON >/dev/null
build_targets "$build" rgba-colormap rgba-colormap-gtk3 rgba-colormap-gtk4 rgba_probe_gtk2 rgba_probe_gtk3 \
  rgba_probe_gtk4 rgba_empty_module rgba_empty_module_gtk3 rgba_empty_module_gtk4

begin_work

probe=$build/tests/probes/rgba_probe_gtk2
probe_gtk3=$build/tests/probes/rgba_probe_gtk3
ours=$build/librgba-colormap.so
ours_gtk3=$build/gtk-3.0/librgba-colormap.so
empty=$build/bench/librgba_empty_module.so
empty_gtk3=$build/bench/librgba_empty_module_gtk3.so
probe_gtk4=$build/tests/probes/rgba_probe_gtk4
# GTK_PATH entries: GTK 4 looks in <entry>/4.0.0/immodules.
ours_gtk4=$build/gtk-4.0
empty_gtk4=$build/bench/gtk-4.0

# callgrind PROGRAM OPTIONS [VARIABLE=VALUE...]: callgrind's messages for a
# run of PROGRAM with the VARIABLEs, OPTIONS (one word, blank-separated)
# passed to valgrind. Each run gets a session bus of its own, as on a
# desktop: without one the appmenu module gives up early and looks cheaper
# than no module at all.
callgrind() {
  local program=$1 options=$2
  shift 2
  # shellcheck disable=SC2086 # OPTIONS are words
  env -i PATH="$PATH" HOME="$work" DISPLAY="$DISPLAY" "$@" \
    dbus-run-session -- valgrind --tool=callgrind $options "$program" >/dev/null 2>"$work/callgrind.err"
  cat "$work/callgrind.err"
}

# instructions PROGRAM [VARIABLE=VALUE...]: "MEDIAN SPREAD" of five runs'
# total instruction counts.
instructions() {
  local program=$1
  shift
  for _ in 1 2 3 4 5; do
    callgrind "$program" --callgrind-out-file=/dev/null "$@" | sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
  done | sort -n | awk '{ n[NR] = $1 } END { print n[3], n[5] - n[1] }'
}

# table NAME=COUNT...: the Markdown table of the counts, the first the bare
# program's and the second the floor.
table() {
  local bare floor
  bare=$(cut -d' ' -f1 <<<"${1#*=}") floor=$(cut -d' ' -f1 <<<"${2#*=}")
  echo "| start-up with | instructions | spread | over no module | vs. floor |"
  echo "| --- | ---: | ---: | ---: | ---: |"
  for row in "$@"; do
    awk -v name="${row%%=*}" -v counts="${row#*=}" -v bare="$bare" -v floor="$floor" 'BEGIN {
      split(counts, c, " ")
      printf "| %s | %.2f M | %.2f M | %+.2f M | %+.3f%% |\n",
        name, c[1] / 1e6, c[2] / 1e6, (c[1] - bare) / 1e6, (c[1] - floor) * 100 / floor }'
  done
}

gtk2=(
  "no module=$(instructions "$probe")"
  "empty GTK 2 module (floor)=$(instructions "$probe" GTK_MODULES="$empty")"
  "rgba-colormap, not selected=$(instructions "$probe" GTK_MODULES="$ours" GTK_RGBA_APPS=editor)"
  "rgba-colormap, selected=$(instructions "$probe" GTK_MODULES="$ours" GTK_RGBA_APPS=rgba_probe_gtk2)"
  "libgail.so=$(instructions "$probe" GTK_MODULES=gail)"
  "libcanberra-gtk-module.so=$(instructions "$probe" GTK_MODULES=canberra-gtk-module)"
  "libappmenu-gtk-module.so=$(instructions "$probe" GTK_MODULES=appmenu-gtk-module)"
)
gtk3=(
  "no module=$(instructions "$probe_gtk3")"
  "empty GTK 3 module (floor)=$(instructions "$probe_gtk3" GTK_MODULES="$empty_gtk3")"
  "rgba-colormap, not selected=$(instructions "$probe_gtk3" GTK_MODULES="$ours_gtk3" GTK_RGBA_APPS=editor)"
  "rgba-colormap, selected=$(instructions "$probe_gtk3" GTK_MODULES="$ours_gtk3" GTK_RGBA_APPS=rgba_probe_gtk3)"
)
# Without the accessibility bus, which no session bus of ours offers.
gtk4=(
  "no module=$(instructions "$probe_gtk4" GTK_A11Y=none)"
  "empty GIO module (floor)=$(instructions "$probe_gtk4" GTK_A11Y=none GTK_PATH="$empty_gtk4")"
  "rgba-colormap, not selected=$(instructions "$probe_gtk4" GTK_A11Y=none GTK_PATH="$ours_gtk4" GTK_RGBA_APPS=editor)"
  "rgba-colormap, selected=$(instructions "$probe_gtk4" GTK_A11Y=none GTK_PATH="$ours_gtk4" GTK_RGBA_APPS=rgba_probe_gtk4)"
)

echo "GTK 2 (rgba_probe_gtk2):"
echo
table "${gtk2[@]}"
echo
echo "GTK 3 (rgba_probe_gtk3):"
echo
table "${gtk3[@]}"
echo
echo "GTK 4 (rgba_probe_gtk4):"
echo
table "${gtk4[@]}"
echo

# own PROGRAM TOGGLES [VARIABLE=VALUE...]: the instructions run in the
# functions TOGGLES names (and what they call), less what the GTK 3
# module's gtk_module_init spends creating GtkWidget's class and
# registering GtkWindow's type, which the program does anyway with its
# first window: "TOTAL AHEAD".
own() {
  local program=$1 toggles=$2 out
  shift 2
  callgrind "$program" "--collect-atstart=no $toggles --callgrind-out-file=$work/own.out" "$@" >/dev/null
  out=$(callgrind_annotate --inclusive=yes --tree=calling "$work/own.out" 2>/dev/null)
  awk '/PROGRAM TOTALS/ { gsub(",", "", $1); total = $1 }
    /\* .*:gtk_module_init / { inside = 1; next }
    inside && / > / && /g_type_class_ref|gtk_widget_get_type|gtk_window_get_type/ {
      gsub(",", "", $1); ahead += $1; next }
    inside && !/ > / { inside = 0 }
    END { print total, ahead + 0 }' <<<"$out"
}
gtk3_toggles="--toggle-collect=gtk_module_init --toggle-collect=*::window_realize(*
  --toggle-collect=g_signal_chain_from_overridden_handler"
gtk3_toggles=${gtk3_toggles//$'\n'/}
echo "| own code, instructions | not selected | selected | of it, ahead of the program's first window |"
echo "| --- | ---: | ---: | ---: |"
read -r gtk2_not _ < <(own "$probe" --toggle-collect=gtk_module_init GTK_MODULES="$ours" GTK_RGBA_APPS=editor)
read -r gtk2_sel _ < <(own "$probe" --toggle-collect=gtk_module_init GTK_MODULES="$ours" GTK_RGBA_APPS=rgba_probe_gtk2)
read -r gtk3_not _ < <(own "$probe_gtk3" "$gtk3_toggles" GTK_MODULES="$ours_gtk3" GTK_RGBA_APPS=editor)
read -r gtk3_sel gtk3_ahead < <(own "$probe_gtk3" "$gtk3_toggles" GTK_MODULES="$ours_gtk3" GTK_RGBA_APPS=rgba_probe_gtk3)
printf '| GTK 2 module | %d | %d | 0 |\n' "$gtk2_not" "$gtk2_sel"
printf '| GTK 3 module | %d | %d | %d |\n' "$gtk3_not" "$gtk3_sel" "$gtk3_ahead"
gtk4_toggles="--toggle-collect=g_io_module_load --toggle-collect=*display_opened*
  --toggle-collect=*toplevels_changed*"
gtk4_toggles=${gtk4_toggles//$'\n'/}
read -r gtk4_not _ < <(own "$probe_gtk4" "$gtk4_toggles" GTK_A11Y=none GTK_PATH="$ours_gtk4" GTK_RGBA_APPS=editor)
read -r gtk4_sel _ < <(own "$probe_gtk4" "$gtk4_toggles" GTK_A11Y=none GTK_PATH="$ours_gtk4" \
  GTK_RGBA_APPS=rgba_probe_gtk4)
printf '| GTK 4 module | %d | %d | 0 |\n' "$gtk4_not" "$gtk4_sel"

# The budget: 1% over the floor for each module, selected or not; and the
# GTK 3 module no more over its floor, in proportion, than the GTK 2 module
# over its own.
status=0
ratio() { awk -v n="${1%% *}" -v floor="${2%% *}" 'BEGIN { printf "%.6f", (n - floor) / floor }'; }
for i in 2 3; do
  for toolkit in gtk2 gtk3 gtk4; do
    declare -n rows=$toolkit
    over=$(ratio "${rows[$i]#*=}" "${rows[1]#*=}")
    if ! awk -v r="$over" 'BEGIN { exit !(r <= 0.01) }'; then
      echo "over budget: $toolkit ${rows[$i]%%=*} costs more than 1% over the floor" >&2
      status=1
    fi
  done
  gtk2_over=$(ratio "${gtk2[$i]#*=}" "${gtk2[1]#*=}") gtk3_over=$(ratio "${gtk3[$i]#*=}" "${gtk3[1]#*=}")
  if ! awk -v a="$gtk3_over" -v b="$gtk2_over" 'BEGIN { exit !(a <= b || a <= 0) }'; then
    echo "over budget: the GTK 3 module, ${gtk3[$i]%%=*}, costs more over its floor than the GTK 2 module" >&2
    status=1
  fi
done
exit $status
