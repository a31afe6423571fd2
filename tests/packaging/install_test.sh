#!/usr/bin/env bash
# Checks the modules and the engine as a host and an installer see them:
# what each shared object exports and makes its host load; that a build
# configured with no prefix installs beside GTK 2, 3 and 4, with its
# session script under /etc, and without GTK 2 all the same less GTK 2's
# files; that --prefix puts every file under the
# prefix, where the command finds its own files; that the per-user install
# goes where each GTK looks; and that
# each of these loads the modules by their short name and offers the
# example theme, drawn by the engine, by its name.
#
# usage: install_test.sh MODULE ENGINE PROBE GTK3_MODULE PROBE_GTK3 GTK4_MODULE PROBE_GTK4
set -euo pipefail

module=$1 engine=$2 probe=$3 gtk3_module=$4 probe_gtk3=$5 gtk4_module=$6 probe_gtk4=$7
# shellcheck source=tests/lib/module_checks.sh
source "$(dirname "$0")/../lib/module_checks.sh"
need_screen "$@"

begin_work

check_shared_object "$module"
check_engine_object "$engine"
check_shared_object "$gtk3_module" gtk3
check_shared_object "$gtk4_module" gtk4

# A build configured with nothing said takes GTK's prefix.
cmake -S "$lib_root" -B "$work/build" -DBUILD_TESTING=OFF >/dev/null
cmake --build "$work/build" >/dev/null
gtk_modules=$(pkg-config --variable=libdir gtk+-2.0)/gtk-2.0/modules
gtk_engines=$(pkg-config --variable=libdir gtk+-2.0)/gtk-2.0/$(pkg-config --variable=gtk_binary_version gtk+-2.0)/engines

DESTDIR=$work/stage cmake --install "$work/build" >/dev/null
check "a plain install puts the module in GTK's module folder, $gtk_modules" \
  test -f "$work/stage$gtk_modules/librgba-colormap.so"
check "a plain install puts the engine in GTK's engine folder, $gtk_engines" \
  test -f "$work/stage$gtk_engines/librgba-glass.so"
check "a plain install puts the session script in /etc/X11/Xsession.d" \
  test -f "$work/stage/etc/X11/Xsession.d/60rgba-colormap"
gtk_themes=$(pkg-config --variable=prefix gtk+-2.0)/share/themes
check "a plain install puts the example theme in GTK's theme folder, $gtk_themes" \
  test -f "$work/stage$gtk_themes/Frosted/gtk-2.0/gtkrc"
check_loads_by_name "from a staged install" GTK_PATH="$work/stage$gtk_modules/.."
check_theme_by_name "in a staged install" GTK_PATH="$work/stage$gtk_modules/.." \
  GTK_DATA_PREFIX="$work/stage$(pkg-config --variable=prefix gtk+-2.0)"
gtk3_modules=$(pkg-config --variable=libdir gtk+-3.0)/gtk-3.0/modules
check "a plain install puts the GTK 3 module in GTK 3's module folder, $gtk3_modules" \
  test -f "$work/stage$gtk3_modules/librgba-colormap.so"
check_gtk3_loads_by_name "from a staged install" GTK_PATH="$work/stage$gtk3_modules/.."
glass=$(pkg-config --variable=prefix gtk+-3.0)/share/rgba-colormap/gtk-3.0/glass.css
check "a plain install puts the stylesheet in $glass" test -f "$work/stage$glass"
gtk4_modules=$(pkg-config --variable=libdir gtk4)/gtk-4.0/$(pkg-config --variable=gtk_binary_version gtk4)/immodules
check "a plain install puts the GTK 4 module in GTK 4's module folder, $gtk4_modules" \
  test -f "$work/stage$gtk4_modules/librgba-colormap.so"
caches=$(find "$work/stage" -name giomodule.cache)
check "a plain install writes no giomodule.cache, which GTK 4's package keeps${caches:+ (got: $caches)}" [ -z "$caches" ]
check_gtk4_loads "from a staged install" GTK_PATH="$work/stage$(dirname "$(dirname "$gtk4_modules")")"

# Built without GTK 2 (RGBA_GTK2=OFF, Debian's nogtk2 profile), the same
# install less GTK 2's module, the engine and the theme, with the same
# session scripts: the package that has them serves both builds.
cmake -S "$lib_root" -B "$work/build-nogtk2" -DBUILD_TESTING=OFF -DRGBA_GTK2=OFF >/dev/null
cmake --build "$work/build-nogtk2" >/dev/null
DESTDIR=$work/stage-nogtk2 cmake --install "$work/build-nogtk2" >/dev/null
with=$(cd "$work/stage" && find . ! -type d | grep -vE '/gtk-2\.0/|/themes/' | sort)
without=$(cd "$work/stage-nogtk2" && find . ! -type d | sort)
check "without GTK 2 the install has every file but GTK 2's (differ: $(comm -3 <(echo "$with") <(echo "$without") | paste -sd' ' -))" \
  [ "$with" = "$without" ]
for file in etc/X11/Xsession.d/60rgba-colormap usr/libexec/rgba-colormap/user-environment-generator; do
  check "without GTK 2, /$file is the same" cmp -s "$work/stage/$file" "$work/stage-nogtk2/$file"
done

cmake --install "$work/build" --prefix "$work/prefix" --strip >/dev/null
outside=$(grep -v "^$work/prefix/" "$work/build/install_manifest.txt" || true)
check "--prefix puts every file under the prefix (outside: ${outside//$'\n'/ })" [ -z "$outside" ]
libdir=$(awk -F= '/^CMAKE_INSTALL_LIBDIR:/ { print $2 }' "$work/build/CMakeCache.txt")
prefix_module=$(find "$work/prefix" -path '*/gtk-2.0/*' -name librgba-colormap.so)
check "--prefix puts the module in <prefix>/<libdir>/gtk-2.0/modules (got: $prefix_module)" \
  [ "$(dirname "$prefix_module")" = "$work/prefix/$libdir/gtk-2.0/modules" ]
check_stripped "$prefix_module"
check_shared_object "$prefix_module"
prefix_gtk=$(dirname "$(dirname "$prefix_module")")
prefix_engine=$(find "$work/prefix" -name librgba-glass.so)
check "--prefix puts the engine in <prefix>/<libdir>/gtk-2.0/<binary version>/engines (got: $prefix_engine)" \
  [ "$(dirname "$(dirname "$(dirname "$prefix_engine")")")" = "$prefix_gtk" ]
check_stripped "$prefix_engine"
check_engine_object "$prefix_engine"
check_loads_by_name "from a prefix, with GTK_PATH" GTK_PATH="$prefix_gtk"
prefix_gtk3_module=$(find "$work/prefix" -path '*/gtk-3.0/*' -name librgba-colormap.so)
check "--prefix puts the GTK 3 module in <prefix>/<libdir>/gtk-3.0/modules (got: $prefix_gtk3_module)" \
  [ "$(dirname "$prefix_gtk3_module")" = "$work/prefix/$libdir/gtk-3.0/modules" ]
check_stripped "$prefix_gtk3_module"
check_shared_object "$prefix_gtk3_module" gtk3
check_gtk3_loads_by_name "from a prefix, with GTK_PATH" \
  GTK_PATH="$(dirname "$(dirname "$prefix_gtk3_module")")"
prefix_gtk4_module=$(find "$work/prefix" -path '*/gtk-4.0/*' -name librgba-colormap.so)
check "--prefix puts the GTK 4 module in <prefix>/<libdir>/gtk-4.0/<binary version>/immodules (got: $prefix_gtk4_module)" \
  [ "$prefix_gtk4_module" = "$work/prefix/$libdir/gtk-4.0/4.0.0/immodules/librgba-colormap.so" ]
check_stripped "$prefix_gtk4_module"
check_shared_object "$prefix_gtk4_module" gtk4
check_gtk4_loads "from a prefix, with GTK_PATH" GTK_PATH="$work/prefix/$libdir/gtk-4.0"
# One GTK_PATH for both, as a session sets it: each toolkit takes its own.
both=$(gtk_path_for "$prefix_module" "$prefix_gtk3_module")
check_loads_by_name "from a prefix, with one GTK_PATH for both toolkits" GTK_PATH="$both"
check_gtk3_loads_by_name "from a prefix, with one GTK_PATH for both toolkits" GTK_PATH="$both"
check_theme_by_name "in a prefix, with GTK_DATA_PREFIX and GTK_PATH" GTK_DATA_PREFIX="$work/prefix" \
  GTK_PATH="$prefix_gtk"
# Outside GTK's module folders, the session script and the generator name
# the modules by their paths, so that a session turned on by them loads
# them with no GTK_PATH.
mkdir -p "$work/home"
for pair in "rgba_probe_gtk2:$probe:$selected_probe_output" "rgba_probe_gtk3:$probe_gtk3:$selected_gtk3_probe_output"; do
  IFS=: read -r name program expected <<<"$pair"
  expected=${pair#"$name:$program:"}
  out=$(env -i PATH=/usr/bin:/bin HOME="$work/home" DISPLAY="$DISPLAY" GTK_RGBA_APPS="$name" \
    sh -e -c '. "$1"; exec "$2"' _ "$work/prefix/etc/X11/Xsession.d/60rgba-colormap" \
    "$program" 2>&1)
  check "a session turned on by the script under --prefix loads the module into $name (got: ${out//$'\n'/\\n})" \
    [ "$out" = "$expected" ]
done
out=$(env -i GTK_RGBA_APPS=rgba_probe_gtk2 "$work/prefix/lib/systemd/user-environment-generators/60rgba-colormap")
check "the generator under --prefix names the modules by their paths (got: ${out//$'\n'/ })" \
  [ "$out" = "GTK2_MODULES='$prefix_module'"$'\n'"GTK3_MODULES='$prefix_gtk3_module'" ]

# The command under --prefix runs from there, with its Python package and
# tables, and imports the prefix's stylesheets.
mkdir -p "$work/command-home"
command_out=$(env -i PATH=/usr/bin:/bin HOME="$work/command-home" "$work/prefix/bin/rgba-colormap" choose gerbv 2>&1 ||
  true)
check "the command under --prefix reads its tables: it refuses gerbv, which breaks (got: ${command_out//$'\n'/ })" \
  grep -q breaks <<<"$command_out"
env -i PATH=/usr/bin:/bin HOME="$work/command-home" "$work/prefix/bin/rgba-colormap" amount 0.5 >/dev/null
check "the command under --prefix imports the prefix's stylesheet" \
  grep -qF "@import url(\"file://$work/prefix/share/rgba-colormap/gtk-3.0/glass.css\");" \
  "$work/command-home/.config/gtk-3.0/gtk.css"

mkdir -p "$work/home"
HOME=$work/home cmake --install "$work/build" --component user >/dev/null
user_files=$(sort "$work/build/install_manifest_user.txt")
binary_version=$(pkg-config --variable=gtk_binary_version gtk+-2.0)
expected=$(printf '%s\n' "$work/home/.gtk-2.0/modules/librgba-colormap.so" \
  "$work/home/.gtk-2.0/$binary_version/engines/librgba-glass.so" \
  "$work/home/.local/lib/gtk-3.0/3.0.0/modules/librgba-colormap.so" \
  "$work/home/.local/lib/gtk-4.0/4.0.0/immodules/librgba-colormap.so" \
  "$work/home/.local/share/rgba-colormap/gtk-3.0/glass.css" \
  "$work/home/.local/share/rgba-colormap/gtk-4.0/glass.css" \
  "$work/home/.themes/Frosted/gtk-2.0/gtkrc" | sort)
check "the user install writes the GTK 2 module to ~/.gtk-2.0/modules, the engine to ~/.gtk-2.0/$binary_version/engines, the GTK 3 and 4 modules under ~/.local/lib/gtk-3.0 and gtk-4.0, the stylesheets under ~/.local/share and the theme to ~/.themes (got: ${user_files//$'\n'/ })" \
  [ "$user_files" = "$expected" ]
# GTK 3 has no module folder in the home: GTK_PATH names it, and GTK 2,
# which reads GTK_PATH too, must pass over the GTK 3 module there.
check_loads_by_name "from the home folder" HOME="$work/home"
check_loads_by_name "from the home folder, with GTK_PATH for GTK 3 set" HOME="$work/home" \
  GTK_PATH="$work/home/.local/lib/gtk-3.0"
check_gtk3_loads_by_name "from the home folder, with GTK_PATH" HOME="$work/home" \
  GTK_PATH="$work/home/.local/lib/gtk-3.0"
check_gtk4_loads "from the home folder, with GTK_PATH" HOME="$work/home" \
  GTK_PATH="$work/home/.local/lib/gtk-4.0"
check_theme_by_name "in the home folder" HOME="$work/home"
check_user_opacity "in the home folder" "$work/home"

echo "$failures failed"
[ "$failures" -eq 0 ]
