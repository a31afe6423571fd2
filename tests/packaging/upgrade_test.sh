#!/usr/bin/env bash
# The upgrade from 1.2.0, whose single package rgba-colormap-gtk2-module
# held both modules, the engine and Frosted, the stylesheet, the session
# scripts and the manual page, to the packages of this checkout, in a
# fresh system that it changes (as root: through scripts/in-release.sh):
#   bash scripts/in-release.sh trixie bash tests/packaging/upgrade_test.sh
# Both packages are built here, 1.2.0 from its commit. Upgraded from a
# repository with apt-get full-upgrade, and with apt-get install ./*.deb,
# the user keeps the GTK 3 module and the engine, every file of 1.2.0 is
# there and owned by one package, the session script stays a conffile of
# rgba-colormap-common, left as the user changed it, and the modules still
# load by their short names; purging rgba-colormap-gtk2-module afterwards
# leaves the session scripts.
set -euo pipefail

old_commit=2d97d55
# shellcheck source=tests/lib/module_checks.sh
source "$(dirname "$0")/../lib/module_checks.sh"
[ "$(id -u)" -eq 0 ] || { echo "upgrade_test.sh: run it as root, in a system of its own" >&2; exit 2; }
export DEBIAN_FRONTEND=noninteractive
begin_work

# Builds: both versions' build dependencies, and what the checks run.
apt-get update -q >/dev/null
git -C "$lib_root" worktree add -q --detach "$work/old-tree" "$old_commit"
apt-get build-dep -y -q "$lib_root" "$work/old-tree" >/dev/null
bash "$lib_root/scripts/install-deps.sh" screen gcc dpkg-dev >/dev/null
build() { # build SOURCE OUT: the binary packages of SOURCE, in OUT
  mkdir -p "$2/src"
  tar -C "$1" --exclude=./.git --exclude='./build*' --exclude='./obj-*' -cf - . | tar -C "$2/src" -xf -
  (cd "$2/src" && dpkg-buildpackage -us -uc -b) >"$2/build.log" 2>&1 || {
    tail -n 30 "$2/build.log" >&2
    return 1
  }
}
build "$work/old-tree" "$work/old"
git -C "$lib_root" worktree remove --force "$work/old-tree"
build "$lib_root" "$work/new"
version=$(dpkg-parsechangelog -l "$lib_root/debian/changelog" -S Version)
arch=$(dpkg --print-architecture)
old_files=$(dpkg-deb -c "$work"/old/rgba-colormap-gtk2-module_1.2.0_"$arch".deb |
  awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $6 }' | grep -v '^/usr/share/doc/' | sort)

# A repository of the new packages, for apt's own upgrade.
(cd "$work/new" && dpkg-scanpackages --multiversion . >Packages 2>/dev/null)
echo "deb [trusted=yes] file:$work/new ./" >/etc/apt/sources.list.d/rgba-upgrade.list
apt-get update -q >/dev/null

probe=$work/rgba_probe_gtk2 probe_gtk3=$work/rgba_probe_gtk3
for args in "$probe tests/probes/rgba_probe_gtk2.c gtk+-2.0" "$probe_gtk3 tests/probes/rgba_probe_gtk3.c gtk+-3.0"; do
  read -r output source package <<<"$args"
  # shellcheck disable=SC2046 # pkg-config's flags are words
  gcc -o "$output" "$lib_root/$source" $(pkg-config --cflags --libs "$package" gmodule-2.0) 2>/dev/null
done

script=/etc/X11/Xsession.d/60rgba-colormap-gtk2-module
for way in full-upgrade install-debs; do
  apt-get purge -y -q 'rgba-colormap-*' gtk2-engines-rgba-glass >/dev/null 2>&1 || true
  apt-get install -y -q "$work"/old/rgba-colormap-gtk2-module_1.2.0_"$arch".deb >/dev/null
  # A user's change to the session script, which the upgrade must keep.
  echo "# changed by the user" >>"$script"
  if [ "$way" = full-upgrade ]; then
    apt-get full-upgrade -y -q >"$work/$way.log" 2>&1
  else
    apt-get install -y -q "$work"/new/*.deb >"$work/$way.log" 2>&1
  fi
  installed=$({ dpkg-query -W -f='${db:Status-Abbrev} ${Package} ${Version}\n' 'rgba-colormap*' \
    'gtk2-engines-rgba-glass' 2>/dev/null || true; } | awk '/^ii/ { print $2 "=" $3 }' | sort | paste -sd' ' -)
  for package in rgba-colormap-gtk2-module rgba-colormap-gtk3-module gtk2-engines-rgba-glass rgba-colormap-common; do
    check "$way: $package $version is installed (got: $installed)" grep -qF "$package=$version" <<<"$installed"
  done
  missing=$(while read -r file; do [ -e "$file" ] || [ -L "$file" ] || echo "$file"; done <<<"$old_files")
  check "$way: every file of 1.2.0's package is there${missing:+ (missing: ${missing//$'\n'/ })}" [ -z "$missing" ]
  unowned=$(while read -r file; do
    owners=$(dpkg-query -S "$file" 2>/dev/null | grep -c . || true)
    [ "$owners" -eq 1 ] || echo "$file($owners)"
  done <<<"$old_files")
  check "$way: each is owned by one package${unowned:+ (not so: ${unowned//$'\n'/ })}" [ -z "$unowned" ]
  check "$way: the session script is a conffile of rgba-colormap-common" \
    bash -c 'dpkg-query -W -f="\${Conffiles}\n" rgba-colormap-common | grep -q "^ $1 "' _ "$script"
  check "$way: the session script keeps the user's change" grep -qx "# changed by the user" "$script"
  (
    on_screen bash -c "source '$lib_root/tests/lib/module_checks.sh'; failures=0
      probe='$probe' probe_gtk3='$probe_gtk3' work='$work'
      check_loads_by_name 'after the upgrade ($way)'
      check_gtk3_loads_by_name 'after the upgrade ($way)'
      exit \$failures"
  ) || failures=$((failures + 1))
done
rm /etc/apt/sources.list.d/rgba-upgrade.list
# dpkg leaves the moved conffiles listed as obsolete in the upgraded
# rgba-colormap-gtk2-module; purging it must leave them to their owner.
apt-get purge -y -q rgba-colormap-gtk2-module >/dev/null
for file in "$script" /etc/xdg/plasma-workspace/env/60rgba-colormap-gtk2-module.sh; do
  check "purging rgba-colormap-gtk2-module leaves $file to rgba-colormap-common" \
    bash -c '[ -f "$1" ] && [ "$(dpkg-query -S "$1" 2>/dev/null)" = "rgba-colormap-common: $1" ]' _ "$file"
done

echo "$failures failed"
[ "$failures" -eq 0 ]
