#!/usr/bin/env bash
# Checks the module and the engine as a host and an installer see them:
# what the shared objects export and make their host load; that a build
# configured with no prefix installs beside GTK, with its session script
# under /etc; that --prefix puts every file under the prefix; that the
# per-user install goes where GTK looks in the home folder; and that each
# of these loads the module by its short name and offers the example theme,
# drawn by the engine, by its name.
#
# usage: install_test.sh MODULE ENGINE PROBE
set -euo pipefail

module=$1 engine=$2 probe=$3
# shellcheck source=tests/module_checks.sh
source "$(dirname "$0")/module_checks.sh"
need_screen "$@"

begin_work

check_shared_object "$module"
check_engine_object "$engine"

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
  test -f "$work/stage/etc/X11/Xsession.d/60rgba-colormap-gtk2-module"
gtk_themes=$(pkg-config --variable=prefix gtk+-2.0)/share/themes
check "a plain install puts the example theme in GTK's theme folder, $gtk_themes" \
  test -f "$work/stage$gtk_themes/Frosted/gtk-2.0/gtkrc"
check_loads_by_name "from a staged install" GTK_PATH="$work/stage$gtk_modules/.."
check_theme_by_name "in a staged install" GTK_PATH="$work/stage$gtk_modules/.." \
  GTK_DATA_PREFIX="$work/stage$(pkg-config --variable=prefix gtk+-2.0)"

cmake --install "$work/build" --prefix "$work/prefix" --strip >/dev/null
outside=$(grep -v "^$work/prefix/" "$work/build/install_manifest.txt" || true)
check "--prefix puts every file under the prefix (outside: ${outside//$'\n'/ })" [ -z "$outside" ]
prefix_module=$(find "$work/prefix" -name librgba-colormap.so)
check "--prefix puts the module in <prefix>/<libdir>/gtk-2.0/modules (got: $prefix_module)" \
  [ "$(dirname "$prefix_module")" = "$work/prefix/$(awk -F= '/^CMAKE_INSTALL_LIBDIR:/ { print $2 }' \
    "$work/build/CMakeCache.txt")/gtk-2.0/modules" ]
check_stripped "$prefix_module"
check_shared_object "$prefix_module"
prefix_gtk=$(dirname "$(dirname "$prefix_module")")
prefix_engine=$(find "$work/prefix" -name librgba-glass.so)
check "--prefix puts the engine in <prefix>/<libdir>/gtk-2.0/<binary version>/engines (got: $prefix_engine)" \
  [ "$(dirname "$(dirname "$(dirname "$prefix_engine")")")" = "$prefix_gtk" ]
check_stripped "$prefix_engine"
check_engine_object "$prefix_engine"
check_loads_by_name "from a prefix, with GTK_PATH" GTK_PATH="$prefix_gtk"
check_theme_by_name "in a prefix, with GTK_DATA_PREFIX and GTK_PATH" GTK_DATA_PREFIX="$work/prefix" \
  GTK_PATH="$prefix_gtk"

mkdir "$work/home"
HOME=$work/home cmake --install "$work/build" --component user >/dev/null
user_files=$(sort "$work/build/install_manifest_user.txt")
binary_version=$(pkg-config --variable=gtk_binary_version gtk+-2.0)
check "the user install writes the module to ~/.gtk-2.0/modules, the engine to ~/.gtk-2.0/$binary_version/engines and the theme to ~/.themes (got: ${user_files//$'\n'/ })" \
  [ "$user_files" = "$work/home/.gtk-2.0/$binary_version/engines/librgba-glass.so"$'\n'"$work/home/.gtk-2.0/modules/librgba-colormap.so"$'\n'"$work/home/.themes/Frosted/gtk-2.0/gtkrc" ]
check_loads_by_name "from the home folder" HOME="$work/home"
check_theme_by_name "in the home folder" HOME="$work/home"
check_user_opacity "in the home folder" "$work/home"

echo "$failures failed"
[ "$failures" -eq 0 ]
