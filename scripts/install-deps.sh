#!/usr/bin/env bash
# Installs the Debian packages that are missing, of the sets and packages
# named on the command line. The sets are the one place that knows what
# the project's scripts need; every name in them is the same in Debian 12
# and 13.
#
# usage: install-deps.sh SET|PACKAGE...
#        install-deps.sh --print SET|PACKAGE...   (name the packages, install nothing)
#   build   what builds the module and its helpers
#   screen  the Python harness's private X servers, with a compositing
#           manager, and its screenshots
#   demo    the demo: build, screen, the example theme and the program
#   survey  the survey of programs: build, screen, a session bus
#   census  the census of a release's programs: Python with the modules for
#           Debian's archive and ELF files
#   test-desktops  the small desktops the test suite runs the module under:
#           xfwm4 on X11, sway and weston on Wayland, and KWin's virtual
#           Wayland back end, which the blur test asks for blur
#   test    the whole test suite
#   bench-engine  bench/measure-engine.sh: build, screen, and the engine
#           the example theme used before its own, to compare with
#   desktops  scripts/desktops.sh: the compositing desktops Debian ships,
#           with what a minimal install of each lacks to run here (GStreamer's
#           base plugins: gnome-control-center brings GTK 4's GStreamer media
#           back end, whose GtkVideo, in gtk4-widget-factory, aborts the
#           program without playbin, which a desktop's recommends bring)
set -euo pipefail

# The program the demo and the README's picture show, with its package.
demo_package=searchmonkey

declare -A sets=(
  [build]="cmake make g++ pkg-config libgtk2.0-dev libgtk-3-dev libgtk-4-dev libx11-dev libwayland-dev
          libwayland-bin plasma-wayland-protocols wayland-protocols"
  [screen]="xvfb picom python3 python3-xcffib"
  [demo]="build screen imagemagick fonts-dejavu-core $demo_package"
  [survey]="build screen dbus-daemon mount"
  [census]="python3 python3-debian python3-pyelftools"
  [test-desktops]="xfwm4 dbus-daemon sway swaybg xwayland grim x11-xserver-utils weston kwin-wayland"
  [desktops]="demo test-desktops systemd libglib2.0-bin picom weston mutter gnome-shell
              kwin-x11 kwin-wayland breeze marco mate-settings-daemon-common metacity muffin
              cinnamon-settings-daemon compiz gnome-screenshot gtk-3-examples gtk-4-examples
              gstreamer1.0-plugins-base"
  [bench-engine]="build screen gtk2-engines-murrine"
  [test]="demo survey test-desktops clang libclang-rt-dev binutils build-essential dpkg-dev debhelper lintian
          devscripts libgtest-dev libbenchmark-dev valgrind xwayland systemd shellcheck
          clang-format python3 gpg gpg-agent pyflakes3 pycodestyle gtk-3-examples census
          libgtk-4-bin gtk-4-examples gnome-text-editor libadwaita-1-examples gworldclock"
)

# expand NAME...: the packages NAMEs stand for, sets expanded.
expand() {
  local name
  for name in "$@"; do
    if [ -n "${sets[$name]+set}" ]; then
      # shellcheck disable=SC2086 # a set is a list of words
      expand ${sets[$name]}
    else
      echo "$name"
    fi
  done
}

if [ "${1:-}" = --print ]; then
  shift
  expand "$@" | sort -u
  exit 0
fi

missing=()
for package in $(expand "$@" | sort -u); do
  # One line an architecture the package is known for.
  status=$(dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null || true)
  grep -qx "install ok installed" <<<"$status" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=
[ "$(id -u)" -eq 0 ] || sudo=sudo
export DEBIAN_FRONTEND=noninteractive
release=$(sed -n 's/^PRETTY_NAME="\(.*\)"/\1/p' /etc/os-release)
# A source that fails to update is no reason to stop, as long as what is
# missing can still be had.
update=$($sudo apt-get update -q 2>&1) || true
echo "$update"
unknown=()
for package in "${missing[@]}"; do
  policy=$(apt-cache policy "$package" 2>/dev/null)
  grep -q 'Candidate: [^(]' <<<"$policy" || unknown+=("$package")
done
if [ ${#unknown[@]} -ne 0 ]; then
  if grep -qE '^(W|E|Err):' <<<"$update"; then
    echo "install-deps.sh: cannot reach Debian's archive (see apt-get update above)," \
      "and ${unknown[*]} cannot be installed without it" >&2
    exit 1
  fi
  echo "install-deps.sh: $release has no package ${unknown[*]}" >&2
  if [[ " ${unknown[*]} " == *" libgtk2.0-dev "* ]]; then
    echo "install-deps.sh: it ships no GTK 2, which the module is for" >&2
  fi
  exit 1
fi
# Waits for the package lock rather than failing when another apt holds it.
if ! $sudo apt-get install -y -q --no-install-recommends -o DPkg::Lock::Timeout=600 "${missing[@]}"; then
  echo "install-deps.sh: apt-get install failed: is Debian's archive reachable?" >&2
  exit 1
fi
