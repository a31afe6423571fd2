#!/usr/bin/env bash
# Checks the stylesheet for GTK 3 with the module, as a user sets them up:
# glass.css imported from gtk.css, the amount set there. The glass must
# show only in a chosen program's windows and only while a compositing
# manager runs: the window background takes the user's alpha, the bars and
# menus over it are cleared, entries and lists stay as the theme has them;
# and the windows follow a compositing manager that starts or stops while
# they are open. Everything else keeps the theme's own colours.
#
# usage: glass_test.sh BUILD_DIR PROBE_GTK3 GTK3_MODULE STYLESHEET
set -euo pipefail

build_dir=$1 probe_gtk3=$2 module=$3 stylesheet=$4
# shellcheck source=scripts/lib.sh
source "$(dirname "$0")/../scripts/lib.sh"

begin_work
start_xvfb

# config NAME GTK_CSS: a scratch XDG_CONFIG_HOME whose gtk-3.0/gtk.css is
# GTK_CSS; prints its path.
config() {
  mkdir -p "$work/$1/gtk-3.0"
  printf '%s\n' "$2" >"$work/$1/gtk-3.0/gtk.css"
  echo "$work/$1"
}
import="@import url(\"file://$stylesheet\");"
user=$(config user "$import"$'\n''@define-color rgba_glass alpha(@theme_bg_color, 0.6);')
default=$(config default "$import")
plain=$(config plain '')

# colours APPS CONFIG [ARGS...]: what the probe prints with the module,
# GTK_RGBA_APPS=APPS and XDG_CONFIG_HOME=CONFIG; its standard error goes to
# $work/stderr.
colours() {
  env -u GTK_MODULES -u GTK3_MODULES G_DEBUG=fatal-criticals GTK3_MODULES="$module" \
    GTK_RGBA_APPS="$1" XDG_CONFIG_HOME="$2" "$probe_gtk3" --colours "${@:3}" 2>"$work/stderr" || true
}

# The theme's own colours, with no gtk.css; the window's as R,G,B.
theme=$(colours editor "$plain" | tail -n 1)
rgb=$(sed -n 's/.* window=rgb(\([0-9,]*\)).*/\1/p' <<<"$theme")
check "the theme paints the window opaque (got: $theme)" [ -n "$rgb" ]
# glazed ALPHA: the colours in a chosen window, the user's amount ALPHA.
glazed() {
  echo " window=rgba($rgb,$1) menubar=rgba(0,0,0,0) toolbar=rgba(0,0,0,0) statusbar=rgba(0,0,0,0) menu=rgba(0,0,0,0) ${theme#* menu=* }"
}

# composited? | GTK_RGBA_APPS | config | glass class | colours
cases=(
  "no|rgba_probe_gtk3|$user|no|$theme"
  "no|editor|$user|no|$theme"
  "yes|rgba_probe_gtk3|$user|yes|$(glazed 0.6)"
  "yes|rgba_probe_gtk3|$default|yes|$(glazed 0.85)"
  "yes|editor|$user|no|$theme"
  "yes|allbut:rgba_probe_gtk3|$default|no|$theme"
  "yes|rgba_probe_gtk3|$plain|yes|$theme"
)
composited=no
for case in "${cases[@]}"; do
  IFS='|' read -r want_composited apps config glass expected <<<"$case"
  if [ "$want_composited" != "$composited" ]; then
    start_compositor "$build_dir"
    composited=yes
  fi
  out=$(colours "$apps" "$config")
  what="composited: $composited, GTK_RGBA_APPS=$apps, gtk.css: ${config##*/}"
  check "$what: glass=$glass (got: ${out//$'\n'/\\n})" grep -q "^toplevel=.* glass=$glass\$" <<<"$out"
  check "$what: '$expected' (got: $(tail -n 1 <<<"$out"))" [ "$(tail -n 1 <<<"$out")" = "$expected" ]
  check "$what: nothing on stderr, no stylesheet error (got: $(cat "$work/stderr"))" \
    [ ! -s "$work/stderr" ]
done

# A compositing manager that starts and stops while the window is open.
kill "${pids[-1]}"
while "$build_dir/tools/rgba_composited" >/dev/null 2>&1; do sleep 0.1; done
fifo=$work/watch
mkfifo "$fifo"
colours rgba_probe_gtk3 "$user" --watch=2 >"$fifo" &
exec 3<"$fifo"
lines=()
while IFS= read -r -t 30 line <&3; do
  lines+=("$line")
  case $line in
    toplevel=*) start_compositor "$build_dir" ;;
    composited=yes*) kill "${pids[-1]}" ;;
    composited=no* | "timed out") break ;;
  esac
done
exec 3<&-
watched=$(printf '%s\n' "${lines[@]}" | grep -E '^(toplevel|composited|timed)' | sed 's/^toplevel=.* glass=/glass=/')
check "the glass follows compositing: none, on, off (got: ${watched//$'\n'/; })" \
  [ "$watched" = $'glass=no\ncomposited=yes glass=yes\ncomposited=no glass=no' ]

echo "$failures failed"
[ "$failures" -eq 0 ]
