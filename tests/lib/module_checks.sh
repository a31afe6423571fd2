# shellcheck shell=bash
# Sourced by the tests that check the module as it is installed: the
# scripts' helpers, and checks of a module file wherever it landed. The
# sourcing script sets $probe, the test suite's GTK 2 program, and
# $probe_gtk3, its GTK 3 one, for the checks that run them.

# shellcheck source=scripts/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib.sh"

# What each probe prints, chosen or left out, with no compositing manager
# (glass=no): the files of expected/, named PROBE.chosen and
# PROBE.left-out. The chosen GTK 2 and GTK 3 ones, for the sourcing
# scripts, and GTK 4's, which loads its module from its module folders with
# no variable.
expected_dir=$(dirname "${BASH_SOURCE[0]}")/expected
# shellcheck disable=SC2034 # for the sourcing scripts
selected_probe_output=$(<"$expected_dir/rgba_probe_gtk2.chosen")
# shellcheck disable=SC2034 # for the sourcing scripts
selected_gtk3_probe_output=$(<"$expected_dir/rgba_probe_gtk3.chosen")
selected_gtk4_probe_output=$(<"$expected_dir/rgba_probe_gtk4.chosen")
left_out_gtk4_probe_output=$(<"$expected_dir/rgba_probe_gtk4.left-out")

# gtk_path_for GTK2_MODULE GTK3_MODULE: a GTK_PATH, made in $work, where
# each toolkit finds its own module by the short name and never the
# other's: GTK looks in <dir>/<its binary version>/modules before
# <dir>/modules, which both toolkits read.
gtk_path_for() {
  mkdir -p "$work/gtk-path/2.10.0" "$work/gtk-path/3.0.0"
  ln -sfn "$(dirname "$1")" "$work/gtk-path/2.10.0/modules"
  ln -sfn "$(dirname "$2")" "$work/gtk-path/3.0.0/modules"
  echo "$work/gtk-path"
}

# probe_with_module ENV...: what the probe prints, stderr too, run with ENV
# and the module at $module (set by the sourcing script) in GTK2_MODULES.
probe_with_module() {
  # shellcheck disable=SC2154 # $module and $probe come from the sourcing script
  env -u GTK_MODULES GTK2_MODULES="$module" G_DEBUG=fatal-criticals "$@" "$probe" 2>&1 || true
}

# check_shared_object FILE [gtk3|gtk4]: what a host gets when it loads
# FILE, the GTK 2 module or, with gtk3 or gtk4, the GTK 3 or 4 one.
check_shared_object() {
  if [ "${2:-}" = gtk4 ]; then
    check_object "$1" gtk4 g_io_module_load g_io_module_unload
  else
    check_object "$1" "${2:-gtk2}" gtk_module_init
  fi
}

# check_object FILE TOOLKIT ENTRY...: what a host gets when it loads FILE,
# which belongs to TOOLKIT (gtk2, gtk3 or gtk4) and must export its ENTRY
# points alone.
check_object() {
  local file=$1 toolkit=$2 exports needed expected
  shift 2
  expected=$(printf '%s\n' "$@" | sort)
  exports=$(nm -D --defined-only "$file" | awk '{ print $3 }' | sort)
  check "$file exports $* alone (got: ${exports//$'\n'/ })" [ "$exports" = "$expected" ]
  needed=$(readelf -d "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
  if [ "$toolkit" != gtk2 ]; then
    if [ "$toolkit" = gtk3 ]; then
      check "$file links libgtk-3" grep -qx 'libgtk-3\.so\.0' <<<"$needed"
    else
      check "$file links libgtk-4" grep -qx 'libgtk-4\.so\.1' <<<"$needed"
    fi
    # GTK 3 unloads the modules of the gtk-modules setting when it changes,
    # GIO its modules right after loading them; these leave signal
    # handlers behind that must outlive that.
    check "$file is never unloaded (NODELETE)" \
      bash -c 'readelf -d "$1" | grep -q "FLAGS_1.*NODELETE"' _ "$file"
  else
    check "$file links libgtk-x11-2.0" grep -qx 'libgtk-x11-2\.0\.so\.0' <<<"$needed"
  fi
  check "$file needs no C++ runtime (needs: ${needed//$'\n'/ })" \
    bash -c '! grep -qE "^lib(stdc\+\+|gcc_s)\." <<<"$1"' _ "$needed"
  check "$file has no static constructors" bash -c '! nm "$1" 2>/dev/null | grep -q _GLOBAL__sub_I' _ "$file"
}

# check_stripped FILE: FILE has no symbol table left.
check_stripped() {
  check "$1 is stripped" bash -c '! readelf -S "$1" | grep -q "\.symtab"' _ "$1"
}

# loads_by_name KIT PROGRAM WHAT WHERE ENV...: PROGRAM, the probe of
# GTK KIT (2 or 3), run with ENV, finds WHAT, the module, by its short name
# through GTK<KIT>_MODULES and GTK_MODULES: chosen, it prints the notice and
# its chosen state; left out, nothing of the module's and its plain state.
loads_by_name() {
  local kit=$1 program=$2 what=$3 where=$4 name variable apps state out
  shift 4
  name=rgba_probe_gtk$kit
  for variable in "GTK${kit}_MODULES" GTK_MODULES; do
    for apps in "$name" "allbut:$name"; do
      state=chosen
      [ "$apps" = "$name" ] || state=left-out
      out=$(env -u GTK_MODULES -u "GTK${kit}_MODULES" -u GTK_PATH G_DEBUG=fatal-criticals "$@" \
        "$variable=rgba-colormap" GTK_RGBA_APPS="$apps" "$program" 2>&1) || true
      check "$variable=rgba-colormap GTK_RGBA_APPS=$apps: $what $where (got: ${out//$'\n'/\\n})" \
        [ "$out" = "$(<"$expected_dir/$name.$state")" ]
    done
  done
}

# check_loads_by_name WHERE ENV...: loads_by_name for the GTK 2 module.
check_loads_by_name() {
  # shellcheck disable=SC2154 # $probe comes from the sourcing script
  loads_by_name 2 "$probe" "the module" "$@"
}

# check_gtk3_loads_by_name WHERE ENV...: the same for the GTK 3 module.
check_gtk3_loads_by_name() {
  # shellcheck disable=SC2154 # $probe_gtk3 comes from the sourcing script
  loads_by_name 3 "$probe_gtk3" "the GTK 3 module" "$@"
}

# The engine's entry points, all it may export.
engine_entry_points=(theme_init theme_exit theme_create_rc_style)

# check_engine_object FILE: what GTK gets when it loads the engine at FILE.
check_engine_object() {
  check_object "$1" gtk2 "${engine_entry_points[@]}"
}

# check_gtk4_loads WHERE ENV...: a GTK 4 program, run with ENV, loads the
# GTK 4 module from its module folders: chosen, it prints the notice;
# left out, nothing of the module's.
check_gtk4_loads() {
  local where=$1 apps out expected
  shift
  for apps in rgba_probe_gtk4 allbut:rgba_probe_gtk4; do
    expected=$selected_gtk4_probe_output
    [ "$apps" = rgba_probe_gtk4 ] || expected=$left_out_gtk4_probe_output
    # shellcheck disable=SC2154 # $probe_gtk4 comes from the sourcing script
    out=$(env -u GTK_PATH G_DEBUG=fatal-criticals GTK_A11Y=none "$@" GTK_RGBA_APPS="$apps" \
      "$probe_gtk4" 2>&1) || true
    check "GTK_RGBA_APPS=$apps: the GTK 4 module $where (got: ${out//$'\n'/\\n})" \
      [ "$out" = "$expected" ]
  done
}

# check_theme_by_name WHERE ENV...: a GTK 2 program, run with ENV and told
# to use the theme named Frosted, draws with the rgba-glass engine, at the
# theme's opacities, and GTK says nothing.
check_theme_by_name() {
  local where=$1 out
  shift
  echo 'gtk-theme-name = "Frosted"' >"$work/pick-frosted"
  out=$(env -u GTK2_RC_FILES -u GTK_DATA_PREFIX -u GTK_PATH "$@" GTK2_RC_FILES="$work/pick-frosted" \
    "$probe" --style 2>&1 | sed -n '/^args=/d; /^widget=/d; p')
  check "GTK finds the example theme and its engine by name $where (got: ${out//$'\n'/\\n})" \
    [ "$out" = $'style=RgbaGlassStyle\nopacity=0.75 menu-opacity=0.9 bar-opacity=0.75 view-opacity=1' ]
}

# The lines the README gives a user for ~/.gtkrc-2.0, to set the opacity of
# the theme's glass without editing the theme.
user_gtkrc_lines='style "my-glass" { engine "rgba-glass" { opacity = 0.6 } }
class "GtkWidget" style "my-glass"'

# check_user_opacity_painted WHERE HOME DRAW_PROBE ENV...: the drawing
# probe, run with ENV and HOME as above on a private X server that picom
# composites, leaves the glass at the user's opacity (0.6: alpha 153) in
# the pixels of its RGBA window.
check_user_opacity_painted() {
  local where=$1 home=$2 draw_probe=$3 out
  shift 3
  mkdir -p "$home"
  { echo 'gtk-theme-name = "Frosted"'; echo "$user_gtkrc_lines"; } >"$home/.gtkrc-2.0"
  out=$(on_screen --compositor env -u GTK2_RC_FILES -u GTK_DATA_PREFIX -u GTK_PATH HOME="$home" "$@" \
    G_DEBUG=fatal-warnings "$draw_probe" 2>&1) || true
  rm "$home/.gtkrc-2.0"
  check "with the README's lines Frosted paints at their opacity $where (got: $out)" \
    [ "$out" = "composited=yes rgba-alpha=153" ]
}

# check_user_opacity WHERE HOME ENV...: a GTK 2 program, run with ENV and
# HOME, whose ~/.gtkrc-2.0 picks Frosted by name and holds the README's
# lines, draws at the user's opacity everywhere, and GTK says nothing.
check_user_opacity() {
  local where=$1 home=$2 out
  shift 2
  mkdir -p "$home"
  { echo 'gtk-theme-name = "Frosted"'; echo "$user_gtkrc_lines"; } >"$home/.gtkrc-2.0"
  out=$(env -u GTK2_RC_FILES -u GTK_DATA_PREFIX -u GTK_PATH HOME="$home" "$@" \
    "$probe" --style 2>&1 | sed -n '/^args=/d; /^widget=/d; p')
  rm "$home/.gtkrc-2.0"
  check "the README's lines in ~/.gtkrc-2.0 set the opacity of Frosted $where (got: ${out//$'\n'/\\n})" \
    [ "$out" = $'style=RgbaGlassStyle\nopacity=0.6 menu-opacity=0.6 bar-opacity=0.6 view-opacity=1' ]
}
