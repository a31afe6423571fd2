#!/usr/bin/env bash
# Builds the Debian package from a copy of the checkout, as a packager
# would (dpkg-buildpackage -us -uc -b), and checks what comes out: lintian
# finds nothing, each module and the theme engine is hardened, stripped and
# in the multiarch folder its toolkit looks in, with their debug symbols in
# the -dbgsym package, the package is Multi-Arch: same with Depends worked
# out from them and no Murrine, and a second build in another folder gives
# the same bytes.
#
# usage: package_test.sh PROBE PROBE_GTK3
set -euo pipefail

probe=$1 probe_gtk3=$2
# shellcheck source=tests/module_checks.sh
source "$(dirname "$0")/module_checks.sh"
need_screen "$@"

begin_work

# build_package DIR: copies the checkout, without its build trees, to
# DIR/src and builds the binary packages there; they land in DIR.
build_package() {
  mkdir -p "$1/src"
  tar -C "$lib_root" --exclude=./.git --exclude='./build*' --exclude='./obj-*' -cf - . |
    tar -C "$1/src" -xf -
  # Fresh times, as in a clone of its own.
  find "$1/src" -exec touch {} +
  (cd "$1/src" && dpkg-buildpackage -us -uc -b) >"$1/build.log" 2>&1 || {
    tail -n 30 "$1/build.log" >&2
    return 1
  }
}

build_package "$work/one"
build_package "$work/two/elsewhere"

package=rgba-colormap-gtk2-module
deb=$(ls "$work"/one/"${package}"_*.deb)
dbgsym=$(ls "$work"/one/"${package}"-dbgsym_*.deb)
survey_deb=$(ls "$work"/one/rgba-colormap-survey_*.deb)

tags=$(lintian --pedantic -I -E --show-overrides "$work"/one/*.changes 2>/dev/null)
check "lintian --pedantic -I -E --show-overrides reports nothing (got: ${tags//$'\n'/; })" \
  [ -z "$tags" ]

check "the package is Multi-Arch: same" [ "$(dpkg-deb -f "$deb" Multi-Arch)" = same ]
depends=$(dpkg-deb -f "$deb" Depends)
check "Depends, worked out from the module, has libgtk2.0-0 (libgtk2.0-0t64 since Debian 13) with a version (got: $depends)" \
  grep -qE '(^|, )libgtk2\.0-0(t64)? \(>= [0-9.]+\)' <<<"$depends"
check "Depends, worked out from the GTK 3 module, has libgtk-3-0 (libgtk-3-0t64 since Debian 13) with a version (got: $depends)" \
  grep -qE '(^|, )libgtk-3-0(t64)? \(>= [0-9.]+\)' <<<"$depends"
check "Depends names no C++ runtime" bash -c '! grep -qE "libstdc\+\+|libgcc-s" <<<"$1"' _ "$depends"
check "the package neither needs nor recommends Murrine" \
  bash -c '! dpkg-deb -f "$1" Depends Recommends Suggests | grep -qi murrine' _ "$deb"

dpkg-deb -x "$deb" "$work/unpacked"
dpkg-deb -x "$dbgsym" "$work/unpacked-dbgsym"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
module=$work/unpacked/usr/lib/$multiarch/gtk-2.0/modules/librgba-colormap.so
gtk3_module=$work/unpacked/usr/lib/$multiarch/gtk-3.0/modules/librgba-colormap.so
check "the module is in /usr/lib/$multiarch/gtk-2.0/modules" test -f "$module"
engine=$work/unpacked/usr/lib/$multiarch/gtk-2.0/$(pkg-config --variable=gtk_binary_version gtk+-2.0)/engines/librgba-glass.so
check "the engine is in ${engine#"$work"/unpacked}" test -f "$engine"
check "the GTK 3 module is in /usr/lib/$multiarch/gtk-3.0/modules" test -f "$gtk3_module"
for object in "$module" "$gtk3_module" "$engine"; do
  check_stripped "$object"
  build_id=$(readelf -n "$object" | awk '/Build ID:/ { print $3 }')
  check "the -dbgsym package has ${object#"$work"/unpacked}'s debug symbols (build ID $build_id)" \
    test -f "$work/unpacked-dbgsym/usr/lib/debug/.build-id/${build_id:0:2}/${build_id:2}.debug"
  hardening=$(hardening-check "$object" || true)
  for feature in "Read-only relocations" "Immediate binding"; do
    check "hardening-check ${object#"$work"/unpacked}: $feature: yes" grep -q "^ $feature: yes" <<<"$hardening"
  done
  # The engine calls no libc function that has a fortified form.
  check "hardening-check ${object#"$work"/unpacked}: Fortify Source functions: yes, or none to fortify" \
    grep -qE "^ Fortify Source functions: (yes|unknown, no protectable libc functions used)" <<<"$hardening"
done
for object in "$module" "$gtk3_module"; do
  check "${object#"$work"/unpacked} uses fortified functions" \
    grep -q "^ Fortify Source functions: yes" <<<"$(hardening-check "$object" || true)"
done
check "the package has the stylesheet for GTK 3" \
  test -f "$work/unpacked/usr/share/rgba-colormap/gtk-3.0/glass.css"
check "the session script is a conffile" \
  bash -c 'dpkg-deb --ctrl-tarfile "$1" | tar -xOf - ./conffiles | grep -qx /etc/X11/Xsession.d/60rgba-colormap-gtk2-module' \
  _ "$deb"
check "the package has the manual page, where man rgba-colormap finds it" \
  test -f "$work/unpacked/usr/share/man/man7/rgba-colormap.7.gz"

# The survey comes in a package of its own, for any architecture's module.
check "the survey's package is Multi-Arch: foreign" [ "$(dpkg-deb -f "$survey_deb" Multi-Arch)" = foreign ]
check "the survey's package needs the module of the same version" \
  grep -qE "(^|, )$package \\(= $(dpkg-deb -f "$deb" Version)\\)" <<<"$(dpkg-deb -f "$survey_deb" Depends)"
dpkg-deb -x "$survey_deb" "$work/unpacked-survey"
for file in usr/bin/rgba-colormap-survey usr/libexec/rgba-colormap/rgba_see_through \
  usr/share/rgba-colormap/python/rgba_colormap/survey.py usr/share/man/man1/rgba-colormap-survey.1.gz; do
  check "the survey's package has /$file" test -f "$work/unpacked-survey/$file"
done
# dpkg refuses to unpack a package with a file another installed package has.
shared=$(comm -12 <(cd "$work/unpacked" && find . ! -type d | sort) \
  <(cd "$work/unpacked-survey" && find . ! -type d | sort))
check "the two packages have no file in common${shared:+ (both have: ${shared//$'\n'/ })}" [ -z "$shared" ]
check_shared_object "$module"
check_shared_object "$gtk3_module" gtk3
check_engine_object "$engine"
check_loads_by_name "from the package" GTK_PATH="$(dirname "$(dirname "$module")")"
check_gtk3_loads_by_name "from the package" GTK_PATH="$(dirname "$(dirname "$gtk3_module")")"
check_theme_by_name "in the package" GTK_DATA_PREFIX="$work/unpacked/usr" \
  GTK_PATH="$(dirname "$(dirname "$module")")"

for file in "$work"/one/*.deb; do
  check "$(basename "$file") is the same, byte for byte, when built in another folder" \
    cmp -s "$file" "$work/two/elsewhere/$(basename "$file")"
done

echo "$failures failed"
[ "$failures" -eq 0 ]
