#!/usr/bin/env bash
# Builds the Debian packages from a copy of the checkout, as a packager
# would (dpkg-buildpackage -us -uc -b), and checks what comes out: lintian
# finds nothing; one package a toolkit's module, one the GTK 2 engine and
# its theme, one what they share, one the survey, no file in two of them;
# each needs the toolkit it loads into and no other, and those that took
# files from 1.2.0's single package break and replace it; each module and
# the engine is hardened, stripped and in the multiarch folder its toolkit
# looks in, with its debug symbols in a -dbgsym package, and loads from
# the package; and a second build in another folder gives the same bytes.
#
# usage: package_test.sh PROBE PROBE_GTK3
set -euo pipefail

probe=$1 probe_gtk3=$2
# shellcheck source=tests/lib/module_checks.sh
source "$(dirname "$0")/../lib/module_checks.sh"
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

version=$(dpkg-parsechangelog -l "$lib_root/debian/changelog" -S Version)
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
deb() { # deb PACKAGE [ARCH]: the package's file
  echo "$work/one/${1}_${version}_${2:-$arch}.deb"
}

tags=$(lintian --pedantic -I -E --show-overrides "$work"/one/*.changes 2>/dev/null)
check "lintian --pedantic -I -E --show-overrides reports nothing (got: ${tags//$'\n'/; })" \
  [ -z "$tags" ]

# package | Multi-Arch | the toolkit libraries its Depends name (libgtk2.0-0
# and libgtk-3-0 are libgtk2.0-0t64 and libgtk-3-0t64 since Debian 13)
packages=(
  "rgba-colormap-gtk2-module|same|libgtk2.0-0"
  "rgba-colormap-gtk3-module|same|libgtk-3-0"
  "rgba-colormap-gtk4-module|same|libgtk-4-1"
  "gtk2-engines-rgba-glass|same|libgtk2.0-0"
  "rgba-colormap-common|foreign|"
  "rgba-colormap-survey|foreign|"
)
for row in "${packages[@]}"; do
  IFS='|' read -r package multi_arch toolkit <<<"$row"
  file=$(deb "$package")
  [ "$package" != rgba-colormap-common ] || file=$(deb "$package" all)
  check "$package is built" test -f "$file"
  [ -f "$file" ] || continue
  check "$package is Multi-Arch: $multi_arch" [ "$(dpkg-deb -f "$file" Multi-Arch)" = "$multi_arch" ]
  depends=$(dpkg-deb -f "$file" Depends)
  if [ -n "$toolkit" ]; then
    check "$package's Depends, worked out from its object, has $toolkit with a version (got: $depends)" \
      grep -qE "(^|, )${toolkit//./\\.}(t64)? \\(>= [0-9.]+\\)" <<<"$depends"
  fi
  needed=$({ grep -oE '(^|, )libgtk[^ ,]*' <<<"$depends" || true; } | sed 's/^, //; s/t64$//' | sort -u |
    paste -sd' ' -)
  check "$package's Depends name no toolkit but ${toolkit:-none} (got: ${needed:-none})" \
    [ "$needed" = "$toolkit" ]
  check "$package's Depends name no C++ runtime" bash -c '! grep -qE "libstdc\+\+|libgcc-s" <<<"$1"' _ "$depends"
  check "$package neither needs nor recommends Murrine" \
    bash -c '! dpkg-deb -f "$1" Depends Recommends Suggests | grep -qi murrine' _ "$file"
  mkdir -p "$work/unpacked/$package"
  dpkg-deb -x "$file" "$work/unpacked/$package"
  find "$work/unpacked/$package" ! -type d -printf '%P\n' >"$work/files-$package"
done

# The modules need what they all share, of the same version.
for package in rgba-colormap-gtk{2,3,4}-module; do
  check "$package needs rgba-colormap-common (= $version)" \
    grep -qE "(^|, )rgba-colormap-common \\(= ${version//./\\.}\\)" <<<"$(dpkg-deb -f "$(deb "$package")" Depends)"
done
# 1.2.0's single package rgba-colormap-gtk2-module held the GTK 3 module,
# the engine and the theme, and what is now common: the packages that took
# them break and replace it, and it recommends what a user of it had, so
# that an upgrade keeps them.
for package in rgba-colormap-gtk3-module gtk2-engines-rgba-glass rgba-colormap-common; do
  file=$(deb "$package")
  [ "$package" != rgba-colormap-common ] || file=$(deb "$package" all)
  for field in Breaks Replaces; do
    check "$package's $field has rgba-colormap-gtk2-module (<< 1.3.0~)" \
      grep -qE '(^|, )rgba-colormap-gtk2-module \(<< 1\.3\.0~\)' <<<"$(dpkg-deb -f "$file" "$field")"
  done
done
recommends=$(dpkg-deb -f "$(deb rgba-colormap-gtk2-module)" Recommends)
for package in rgba-colormap-gtk3-module gtk2-engines-rgba-glass; do
  check "rgba-colormap-gtk2-module recommends $package (= $version), which 1.2.0's had (got: $recommends)" \
    grep -qE "(^|, )$package \\(= ${version//./\\.}\\)" <<<"$recommends"
done

# dpkg refuses to unpack a package with a file another installed package has.
shared=$(cat "$work"/files-* | sort | uniq -d)
check "no two packages have a file in common${shared:+ (in two: ${shared//$'\n'/ })}" [ -z "$shared" ]
caches=$(cat "$work"/files-* | grep 'giomodule\.cache' || true)
check "no package has a giomodule.cache${caches:+ (got: ${caches//$'\n'/ })}" [ -z "$caches" ]

dpkg-deb -x "$(deb rgba-colormap-gtk2-module-dbgsym)" "$work/unpacked-dbgsym"
dpkg-deb -x "$(deb rgba-colormap-gtk3-module-dbgsym)" "$work/unpacked-dbgsym"
dpkg-deb -x "$(deb rgba-colormap-gtk4-module-dbgsym)" "$work/unpacked-dbgsym"
dpkg-deb -x "$(deb gtk2-engines-rgba-glass-dbgsym)" "$work/unpacked-dbgsym"
module=$work/unpacked/rgba-colormap-gtk2-module/usr/lib/$multiarch/gtk-2.0/modules/librgba-colormap.so
gtk3_module=$work/unpacked/rgba-colormap-gtk3-module/usr/lib/$multiarch/gtk-3.0/modules/librgba-colormap.so
gtk4_module=$work/unpacked/rgba-colormap-gtk4-module/usr/lib/$multiarch/gtk-4.0/4.0.0/immodules/librgba-colormap.so
engine_root=$work/unpacked/gtk2-engines-rgba-glass
engine=$engine_root/usr/lib/$multiarch/gtk-2.0/$(pkg-config --variable=gtk_binary_version gtk+-2.0)/engines/librgba-glass.so
common=$work/unpacked/rgba-colormap-common
check "the GTK 2 module is in /usr/lib/$multiarch/gtk-2.0/modules" test -f "$module"
check "the GTK 3 module is in /usr/lib/$multiarch/gtk-3.0/modules" test -f "$gtk3_module"
check "the GTK 4 module is in /usr/lib/$multiarch/gtk-4.0/4.0.0/immodules" test -f "$gtk4_module"
check "the engine is in ${engine#"$engine_root"}" test -f "$engine"
for object in "$module" "$gtk3_module" "$gtk4_module" "$engine"; do
  name=${object#"$work"/unpacked/}
  check_stripped "$object"
  build_id=$(readelf -n "$object" | awk '/Build ID:/ { print $3 }')
  check "a -dbgsym package has $name's debug symbols (build ID $build_id)" \
    test -f "$work/unpacked-dbgsym/usr/lib/debug/.build-id/${build_id:0:2}/${build_id:2}.debug"
  hardening=$(hardening-check "$object" || true)
  for feature in "Read-only relocations" "Immediate binding"; do
    check "hardening-check $name: $feature: yes" grep -q "^ $feature: yes" <<<"$hardening"
  done
  # The engine calls no libc function that has a fortified form.
  check "hardening-check $name: Fortify Source functions: yes, or none to fortify" \
    grep -qE "^ Fortify Source functions: (yes|unknown, no protectable libc functions used)" <<<"$hardening"
done
for object in "$module" "$gtk3_module"; do
  check "${object#"$work"/unpacked/} uses fortified functions" \
    grep -q "^ Fortify Source functions: yes" <<<"$(hardening-check "$object" || true)"
done
check "the engine's package has the example theme" test -f "$engine_root/usr/share/themes/Frosted/gtk-2.0/gtkrc"
for stylesheet in "$lib_root"/data/gtk-*/glass.css; do
  toolkit=$(basename "$(dirname "$stylesheet")")
  check "rgba-colormap-common has the stylesheet for $toolkit" \
    cmp -s "$stylesheet" "$common/usr/share/rgba-colormap/$toolkit/glass.css"
done
check "rgba-colormap-common has the session script, a conffile" \
  bash -c 'dpkg-deb --ctrl-tarfile "$1" | tar -xOf - ./conffiles | grep -qx /etc/X11/Xsession.d/60rgba-colormap' \
  _ "$(deb rgba-colormap-common all)"
check "rgba-colormap-common has the manual page, where man rgba-colormap finds it" \
  test -f "$common/usr/share/man/man7/rgba-colormap.7.gz"

# The survey, for any architecture's modules, runs GTK 2, 3 and 4
# programs with them.
survey_deb=$(deb rgba-colormap-survey)
for package in rgba-colormap-gtk{2,3,4}-module rgba-colormap-common; do
  check "the survey's package needs $package of the same version" \
    grep -qE "(^|, )$package \\(= ${version//./\\.}\\)" <<<"$(dpkg-deb -f "$survey_deb" Depends)"
done
for file in usr/bin/rgba-colormap-survey usr/libexec/rgba-colormap/rgba_see_through \
  usr/share/man/man1/rgba-colormap-survey.1.gz; do
  check "the survey's package has /$file" test -f "$work/unpacked/rgba-colormap-survey/$file"
done
# The command, and the Python package it shares with the survey, with the
# tables it reads, are common's, which took the package from 1.3.0's survey.
for field in Breaks Replaces; do
  check "rgba-colormap-common's $field has rgba-colormap-survey (<< 1.4.0~)" \
    grep -qE '(^|, )rgba-colormap-survey \(<< 1\.4\.0~\)' <<<"$(dpkg-deb -f "$(deb rgba-colormap-common all)" "$field")"
done
for file in usr/bin/rgba-colormap usr/share/rgba-colormap/python/rgba_colormap/survey.py \
  usr/share/rgba-colormap/python/rgba_colormap/command/__init__.py \
  usr/share/rgba-colormap/tables/survey-trixie-gtk4.jsonl usr/share/man/man1/rgba-colormap.1.gz; do
  check "rgba-colormap-common has /$file" test -f "$work/unpacked/rgba-colormap-common/$file"
done
check_shared_object "$module"
check_shared_object "$gtk3_module" gtk3
check_shared_object "$gtk4_module" gtk4
check_engine_object "$engine"
check_loads_by_name "from the package" GTK_PATH="$(dirname "$(dirname "$module")")"
check_gtk3_loads_by_name "from the package" GTK_PATH="$(dirname "$(dirname "$gtk3_module")")"
check "a stock GTK 4 program loads the GTK 4 module from the package (GTK_PATH)" \
  env PYTHONPATH="$lib_root/tests/lib:$lib_root/python" /usr/bin/python3 "$lib_root/tests/screens/program_notice_test.py" \
  --gtk-path "$(dirname "$(dirname "$(dirname "$gtk4_module")")")" gtk4-widget-factory
check_theme_by_name "in the package" GTK_DATA_PREFIX="$engine_root/usr" \
  GTK_PATH="$(dirname "$(dirname "$(dirname "$engine")")")"

for file in "$work"/one/*.deb; do
  check "$(basename "$file") is the same, byte for byte, when built in another folder" \
    cmp -s "$file" "$work/two/elsewhere/$(basename "$file")"
done

echo "$failures failed"
[ "$failures" -eq 0 ]
