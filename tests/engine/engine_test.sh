#!/usr/bin/env bash
# The rgba-glass engine as GTK 2 meets it, from the build tree: what it
# exports; the theme picked by name draws with it at the theme's
# opacities; the user's lines in ~/.gtkrc-2.0, as the README and the
# manual page give them, set the opacity, also with a refinement, and so
# does an rc file that includes the theme; bad values there get GTK's own
# warning form, FILE:LINE: message, keep what the theme set, and the rest
# of the file is still read; and drawing with hostile arguments neither
# crashes nor warns, with and without a compositing manager, leaving the
# glass's alpha only where there is one.
#
# usage: engine_test.sh BUILD_DIR PROBE DRAW_PROBE
set -euo pipefail

build=$1 probe=$2 draw_probe=$3
# shellcheck source=tests/lib/module_checks.sh
source "$(dirname "$0")/../lib/module_checks.sh"
need_screen "$@"

begin_work

engines=$build/gtk-2.0
engine=$(find "$engines" -name librgba-glass.so)
check_engine_object "$engine"

# The theme as an install has it, in a data prefix of its own.
mkdir -p "$work/share/themes/Frosted/gtk-2.0"
cp "$lib_root/themes/Frosted/gtk-2.0/gtkrc" "$work/share/themes/Frosted/gtk-2.0/"
found=(GTK_DATA_PREFIX="$work" GTK_PATH="$engines")
check_theme_by_name "from the build tree" "${found[@]}"
check_user_opacity "from the build tree" "$work/home" "${found[@]}"
check_user_opacity_painted "from the build tree" "$work/home" "$draw_probe" "${found[@]}"

# probe_in_home GTKRC: what the probe says of its style, stderr first, with
# GTKRC as ~/.gtkrc-2.0 after the line that picks Frosted by name.
probe_in_home() {
  { echo 'gtk-theme-name = "Frosted"'; printf '%s\n' "$1"; } >"$work/home/.gtkrc-2.0"
  env -u GTK2_RC_FILES HOME="$work/home" "${found[@]}" "$probe" --style 2>&1 |
    sed -n '/^args=/d; /^widget=/d; p'
}

out=$(probe_in_home 'style "my-glass" { engine "rgba-glass" { opacity = 0.6 menu-opacity = 0.95 view-opacity = 0.9 } }
class "GtkWidget" style "my-glass"')
check "a refinement and the views' opacity beside the user's opacity hold for their surfaces (got: ${out//$'\n'/\\n})" \
  [ "$out" = $'style=RgbaGlassStyle\nopacity=0.6 menu-opacity=0.95 bar-opacity=0.6 view-opacity=0.9' ]

# Bad values, one a line, then a good one and a style after the section:
# each bad one warned about with its file and line, the theme's values
# kept, and the rest read on.
gtkrc=$work/home/.gtkrc-2.0
out=$(probe_in_home 'style "my-glass" {
  engine "rgba-glass" {
    opacity = 1.5
    opacity = -0.25
    menu-opacity = lots
    opacity =
    sparkle = 3
    bar-opacity = 0.5
    view-opacity = 2
  }
}
class "GtkWidget" style "my-glass"
style "later" { engine "rgba-glass" { menu-opacity = 0.8 } }
class "GtkWindow" style "later"')
expected="$gtkrc:4: rgba-glass: 'opacity = 1.5' is outside 0 to 1; ignored
$gtkrc:5: rgba-glass: 'opacity = -0.25' is negative, outside 0 to 1; ignored
$gtkrc:6: rgba-glass: 'menu-opacity' takes a number from 0 to 1, not 'lots'; ignored
$gtkrc:7: rgba-glass: no value after 'opacity ='; ignored
$gtkrc:8: rgba-glass: unknown option 'sparkle'; ignored
$gtkrc:10: rgba-glass: 'view-opacity = 2' is outside 0 to 1; ignored
style=RgbaGlassStyle
opacity=0.75 menu-opacity=0.8 bar-opacity=0.5 view-opacity=1"
check "bad values in ~/.gtkrc-2.0 warn with file and line, keep the theme's, and parsing goes on (got: ${out//$'\n'/\\n})" \
  [ "$out" = "$expected" ]

# A file that includes the theme and sets the opacity: how to run one
# program with Frosted at an opacity of one's choosing.
printf 'include "%s"\n%s\n' "$lib_root/themes/Frosted/gtk-2.0/gtkrc" \
  "${user_gtkrc_lines/0.6/0.4}" >"$work/frosted-at-0.4"
out=$(env -u GTK_DATA_PREFIX GTK2_RC_FILES="$work/frosted-at-0.4" GTK_PATH="$engines" \
  "$probe" --style 2>&1 | sed -n '/^args=/d; /^widget=/d; p')
check "an rc file including the theme sets the opacity (got: ${out//$'\n'/\\n})" \
  [ "$out" = $'style=RgbaGlassStyle\nopacity=0.4 menu-opacity=0.4 bar-opacity=0.4 view-opacity=1' ]

# draw RCFILE: what the drawing probe prints, stderr too, any warning fatal.
draw() {
  env -u GTK_DATA_PREFIX G_DEBUG=fatal-warnings GTK2_RC_FILES="$1" GTK_PATH="$engines" \
    "$draw_probe" 2>&1 || echo "exit status $?"
}
frosted=$lib_root/themes/Frosted/gtk-2.0/gtkrc
out=$(draw "$frosted")
check "hostile drawing without a compositing manager: no crash, no warning, opaque (got: $out)" \
  [ "$out" = "composited=no rgba-alpha=255" ]

# The same on a private X server that picom composites.
draw() {
  on_screen --compositor env -u GTK_DATA_PREFIX G_DEBUG=fatal-warnings GTK2_RC_FILES="$1" \
    GTK_PATH="$engines" "$draw_probe" 2>&1 || echo "exit status $?"
}
out=$(draw "$frosted")
check "hostile drawing under a compositing manager: no crash, no warning, the glass at 0.75 (got: $out)" \
  [ "$out" = "composited=yes rgba-alpha=191" ]
out=$(draw "$work/frosted-at-0.4")
check "drawn at the opacity an rc file sets, 0.4 (got: $out)" \
  [ "$out" = "composited=yes rgba-alpha=102" ]
printf 'include "%s"\nstyle "views" { engine "rgba-glass" { view-opacity = 0.5 } }\n%s\n' "$frosted" \
  'class "GtkWidget" style "views"' >"$work/frosted-views"
out=$(draw "$work/frosted-views")
check "hostile drawing with glass views: no crash, no warning, the window's glass kept (got: $out)" \
  [ "$out" = "composited=yes rgba-alpha=191" ]

# The lines checked above are the ones the README and the manual page give.
while IFS= read -r line; do
  check "README.md gives the line: $line" grep -qxF "$line" "$lib_root/README.md"
  check "rgba-colormap(7) gives the line: $line" grep -qxF "$line" "$lib_root/docs/rgba-colormap.7"
done <<<"$user_gtkrc_lines"

echo "$failures failed"
[ "$failures" -eq 0 ]
