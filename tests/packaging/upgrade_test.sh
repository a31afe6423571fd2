#!/usr/bin/env bash
# The upgrade from 1.2.0, whose single package rgba-colormap-gtk2-module
# held both modules, the engine and Frosted, the stylesheet, the session
# scripts and the manual page, and from 1.4.0, whose session scripts were
# rgba-colormap-common's under the name 60rgba-colormap-gtk2-module, to
# the packages of this checkout, in a fresh system that it changes (as
# root: through scripts/in-release.sh):
#   bash scripts/in-release.sh trixie bash tests/packaging/upgrade_test.sh
# The old packages are built here from their commits. Upgraded from 1.2.0
# through a repository with apt-get full-upgrade, and from 1.2.0 and 1.4.0
# with apt-get install ./*.deb, the user keeps the GTK 3 module and the
# engine, every file of the old packages is there (the session scripts
# under their new name, 60rgba-colormap) and owned by one package, the
# session script is a conffile of rgba-colormap-common, left as the user
# changed it, with no copy left under the old name, and the modules still
# load by their short names; purging rgba-colormap-gtk2-module afterwards
# leaves the session scripts.
set -euo pipefail

# 1.2.0's and 1.4.0's commits.
old_commits=(2d97d55 23cff0d)
# shellcheck source=tests/lib/module_checks.sh
source "$(dirname "$0")/../lib/module_checks.sh"
[ "$(id -u)" -eq 0 ] || { echo "upgrade_test.sh: run it as root, in a system of its own" >&2; exit 2; }
export DEBIAN_FRONTEND=noninteractive
begin_work

# Builds: both versions' build dependencies, and what the checks run.
apt-get update -q >/dev/null
for commit in "${old_commits[@]}"; do
  git -C "$lib_root" worktree add -q --detach "$work/tree-$commit" "$commit"
done
apt-get build-dep -y -q "$lib_root" "${old_commits[@]/#/$work/tree-}" >/dev/null
bash "$lib_root/scripts/install-deps.sh" screen gcc dpkg-dev >/dev/null
build() { # build SOURCE OUT: the binary packages of SOURCE, in OUT
  mkdir -p "$2/src"
  tar -C "$1" --exclude=./.git --exclude='./build*' --exclude='./obj-*' -cf - . | tar -C "$2/src" -xf -
  (cd "$2/src" && dpkg-buildpackage -us -uc -b) >"$2/build.log" 2>&1 || {
    tail -n 30 "$2/build.log" >&2
    return 1
  }
}
for commit in "${old_commits[@]}"; do
  build "$work/tree-$commit" "$work/old-$(dpkg-parsechangelog -l "$work/tree-$commit/debian/changelog" -S Version)"
  git -C "$lib_root" worktree remove --force "$work/tree-$commit"
done
build "$lib_root" "$work/new"
version=$(dpkg-parsechangelog -l "$lib_root/debian/changelog" -S Version)
arch=$(dpkg --print-architecture)
# The packages each old version is installed as: 1.2.0's one, and 1.4.0's
# common, modules and engine.
declare -A old_debs=(
  [1.2.0]="$work/old-1.2.0/rgba-colormap-gtk2-module_1.2.0_$arch.deb"
  [1.4.0]="$(for package in rgba-colormap-common rgba-colormap-gtk2-module rgba-colormap-gtk3-module \
    gtk2-engines-rgba-glass; do printf '%s ' "$work/old-1.4.0/${package}"_1.4.0_*.deb; done)"
)
dpkg --compare-versions "$version" gt 1.4.0 ||
  { echo "upgrade_test.sh: this checkout's version $version is not newer than 1.4.0" >&2; exit 2; }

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

# The session scripts: their old names and new.
old_scripts=(/etc/X11/Xsession.d/60rgba-colormap-gtk2-module /etc/xdg/plasma-workspace/env/60rgba-colormap-gtk2-module.sh)
scripts=(/etc/X11/Xsession.d/60rgba-colormap /etc/xdg/plasma-workspace/env/60rgba-colormap.sh)
script=${scripts[0]}
for way in full-upgrade:1.2.0 install-debs:1.2.0 install-debs:1.4.0; do
  old=${way#*:}
  apt-get purge -y -q 'rgba-colormap-*' gtk2-engines-rgba-glass >/dev/null 2>&1 || true
  # shellcheck disable=SC2086 # the list of packages
  apt-get install -y -q ${old_debs[$old]} >/dev/null
  # shellcheck disable=SC2086
  # Their files but the Python package's, whose modules may move between
  # versions, with the session scripts under their new names.
  old_files=$(for deb in ${old_debs[$old]}; do dpkg-deb -c "$deb"; done |
    awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $6 }' | grep -v '^/usr/share/doc/' |
    grep -v '^/usr/share/rgba-colormap/python/' |
    sed 's,/60rgba-colormap-gtk2-module,/60rgba-colormap,' | sort -u)
  # A user's change to each session script, which the upgrade must keep.
  for file in "${old_scripts[@]}"; do
    echo "# changed by the user" >>"$file"
  done
  if [ "${way%:*}" = full-upgrade ]; then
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
  check "$way: every file of $old's packages is there${missing:+ (missing: ${missing//$'\n'/ })}" [ -z "$missing" ]
  unowned=$(while read -r file; do
    owners=$(dpkg-query -S "$file" 2>/dev/null | grep -c . || true)
    [ "$owners" -eq 1 ] || echo "$file($owners)"
  done <<<"$old_files")
  check "$way: each is owned by one package${unowned:+ (not so: ${unowned//$'\n'/ })}" [ -z "$unowned" ]
  check "$way: the session script is a conffile of rgba-colormap-common" \
    bash -c 'dpkg-query -W -f="\${Conffiles}\n" rgba-colormap-common | grep -q "^ $1 "' _ "$script"
  for i in 0 1; do
    check "$way: ${scripts[i]} keeps the user's change" grep -qx "# changed by the user" "${scripts[i]}"
    check "$way: no ${old_scripts[i]} is left" [ ! -e "${old_scripts[i]}" ]
  done
  sourced=$(run-parts --list /etc/X11/Xsession.d | grep -c rgba-colormap || true)
  check "$way: Xsession sources one rgba-colormap script (got: $sourced)" [ "$sourced" = 1 ]
  sourced=$(find /etc/xdg/plasma-workspace/env -name '*rgba-colormap*.sh' | grep -c . || true)
  check "$way: Plasma sources one rgba-colormap script (got: $sourced)" [ "$sourced" = 1 ]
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
for file in "${scripts[@]}"; do
  check "purging rgba-colormap-gtk2-module leaves $file to rgba-colormap-common" \
    bash -c '[ -f "$1" ] && [ "$(dpkg-query -S "$1" 2>/dev/null)" = "rgba-colormap-common: $1" ]' _ "$file"
done

echo "$failures failed"
[ "$failures" -eq 0 ]
