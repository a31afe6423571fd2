#!/usr/bin/env bash
# Checks the ways into a session as the sessions run them: the shell script,
# sourced by sh -e from Xsession(5) after the user's ~/.xsessionrc and by sh
# from Plasma's plasma-workspace/env, and the systemd user environment
# generator, run by the user manager's own code after the generator that
# reads ~/.config/environment.d. Each must leave the session alone unless
# GTK_RGBA_APPS is set and not empty; then it must give the session
# GTK2_MODULES and GTK3_MODULES, each with rgba-colormap added once, after
# the entries already there, taking every value as plain data. The
# generator refuses, with a message, what the manager cannot pass on, each
# variable on its own. Last, a session set up each way loads the installed
# modules into a GTK 2 and a GTK 3 program.
#
# usage: session_test.sh BUILD_DIR PROBE PROBE_GTK3   (BUILD_DIR's install, staged)
#        session_test.sh --installed PROBE PROBE_GTK3   (the package as installed)
set -euo pipefail

build_dir=$1 probe=$2 probe_gtk3=$3
# shellcheck source=tests/lib/module_checks.sh
source "$(dirname "$0")/../lib/module_checks.sh"
need_screen "$@"

begin_work
stage=
if [ "$build_dir" != --installed ]; then
  stage=$work/stage
  DESTDIR=$stage cmake --install "$build_dir" >/dev/null
fi
name=60rgba-colormap
script=$stage/etc/X11/Xsession.d/$name
plasma_script=$stage/etc/xdg/plasma-workspace/env/$name.sh
generator=$stage/usr/lib/systemd/user-environment-generators/$name
module=$(find "$stage/usr/lib" -path '*/gtk-2.0/modules/librgba-colormap.so')
gtk3_module=$(find "$stage/usr/lib" -path '*/gtk-3.0/modules/librgba-colormap.so')
# Sessions of a staged install find the modules through GTK_PATH, as the
# toolkits do: the scripts add a toolkit's module only where GTK finds it.
# Sessions of the installed packages find them in GTK's own folders.
gtk_path=
[ -z "$stage" ] || gtk_path=$(gtk_path_for "$module" "$gtk3_module")
session_gtk_path=$gtk_path

check "the script is installed as /etc/X11/Xsession.d/$name" test -f "$script"
check "run-parts, which Xsession lists the folder with, takes its name" \
  grep -qxF "$script" <<<"$(run-parts --list "$(dirname "$script")")"
check "the Plasma script is installed as /etc/xdg/plasma-workspace/env/$name.sh, the *.sh that startplasma sources" \
  test -f "$plasma_script"
check "the Plasma script is the X session script, byte for byte" cmp -s "$script" "$plasma_script"
check "the generator is installed as /usr/lib/systemd/user-environment-generators/$name, executable" \
  test -x "$generator"
check "the generator runs after 30-systemd-environment-d-generator, which reads ~/.config/environment.d" \
  [ "$(basename "$generator")" \> 30-systemd-environment-d-generator ]

# session SETUP TIMES: the three variables as a session exports them once
# ~/.xsessionrc (SETUP) and then the script, TIMES times, are sourced.
session() {
  env -i PATH=/usr/bin:/bin GTK_PATH="$session_gtk_path" sh -eu -c '
    eval "$1"
    for _ in $(seq "$2"); do . "$3"; done
    env' _ "$1" "$2" "$script" | grep -E '^(GTK_RGBA_APPS|GTK[23]_MODULES)=' | sort | paste -sd' ' - || true
}

# ~/.xsessionrc | what the session exports
cases=(
  "|"
  "GTK_RGBA_APPS=|"
  "export GTK_RGBA_APPS=|GTK_RGBA_APPS="
  "export GTK2_MODULES=gail GTK3_MODULES=atk|GTK2_MODULES=gail GTK3_MODULES=atk"
  "export GTK_RGBA_APPS= GTK2_MODULES=gail|GTK2_MODULES=gail GTK_RGBA_APPS="
  "GTK_RGBA_APPS=gimp|GTK2_MODULES=rgba-colormap GTK3_MODULES=rgba-colormap GTK_RGBA_APPS=gimp"
  "export GTK_RGBA_APPS=gimp GTK2_MODULES= GTK3_MODULES=|GTK2_MODULES=rgba-colormap GTK3_MODULES=rgba-colormap GTK_RGBA_APPS=gimp"
  "GTK_RGBA_APPS=allbut GTK2_MODULES=gail:atk-bridge|GTK2_MODULES=gail:atk-bridge:rgba-colormap GTK3_MODULES=rgba-colormap GTK_RGBA_APPS=allbut"
  "GTK_RGBA_APPS=allbut GTK3_MODULES=a:b|GTK2_MODULES=rgba-colormap GTK3_MODULES=a:b:rgba-colormap GTK_RGBA_APPS=allbut"
  "GTK_RGBA_APPS=gimp GTK2_MODULES=rgba-colormap|GTK2_MODULES=rgba-colormap GTK3_MODULES=rgba-colormap GTK_RGBA_APPS=gimp"
  "GTK_RGBA_APPS=gimp GTK3_MODULES=rgba-colormap|GTK2_MODULES=rgba-colormap GTK3_MODULES=rgba-colormap GTK_RGBA_APPS=gimp"
  "GTK_RGBA_APPS=gimp GTK2_MODULES=gail:rgba-colormap:atk-bridge GTK3_MODULES=a:rgba-colormap:b|GTK2_MODULES=gail:rgba-colormap:atk-bridge GTK3_MODULES=a:rgba-colormap:b GTK_RGBA_APPS=gimp"
  "GTK_RGBA_APPS=gimp GTK2_MODULES=rgba-colormap-extra GTK3_MODULES=xrgba-colormap|GTK2_MODULES=rgba-colormap-extra:rgba-colormap GTK3_MODULES=xrgba-colormap:rgba-colormap GTK_RGBA_APPS=gimp"
)
for case in "${cases[@]}"; do
  setup=${case%%|*} expected=${case#*|}
  for times in 1 2; do
    got=$(session "$setup" "$times")
    check "after '$setup', sourced $times time(s): '$expected' (got '$got')" [ "$got" = "$expected" ]
  done
done

# What Debian 12's startplasma runs to source plasma-workspace/env/*.sh
# (plasma-workspace 5.27, libexec/plasma-sourceenv.sh), whose output it
# takes as its own environment.
cat >"$work/plasma-sourceenv.sh" <<'EOF'
for i in $@
do
    . $i >/dev/null
done
env -0
EOF

# The user manager's own code, with no manager running: systemd-analyze
# verify starts one in test mode, which runs the environment generators in
# SYSTEMD_ENVIRONMENT_GENERATOR_PATH, reading their output as a manager does,
# and hands the environment it builds to the unit generators in
# SYSTEMD_GENERATOR_PATH, where one writes it down: what the manager would
# give the programs it starts. generators-N holds the generator that reads
# environment.d and ours N times over, as a daemon-reload runs it again.
env_d_generator=/usr/lib/systemd/user-environment-generators/30-systemd-environment-d-generator
mkdir -p "$work/home" "$work/runtime" "$work/config/environment.d" "$work/units" "$work/unit-generators"
chmod 700 "$work/runtime"
printf '[Service]\nExecStart=/bin/true\n' >"$work/units/probe.service"
printf '#!/bin/sh\nenv -0 >"%s"\n' "$work/manager-environment" >"$work/unit-generators/write-down"
chmod +x "$work/unit-generators/write-down"
for times in 0 1 2; do
  mkdir "$work/generators-$times"
  ln -s "$env_d_generator" "$work/generators-$times/"
  for copy in $(seq "$times"); do
    ln -s "$generator" "$work/generators-$times/$(basename "$generator")-$copy"
  done
done
user_conf=$work/config/environment.d/60-rgba-colormap.conf

# user_manager TIMES [VAR=VALUE...]: the environment, as env -0 prints it,
# that a user manager started with the VARs (as PAM gives them) and the
# user's $user_conf, if there is one, gives its programs, our generator run
# TIMES times. What the generators print on standard error is left in
# $work/manager.err.
user_manager() {
  local times=$1
  shift
  rm -f "$work/manager-environment"
  env -i PATH=/usr/bin:/bin GTK_PATH="$session_gtk_path" HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" \
    XDG_CONFIG_HOME="$work/config" SYSTEMD_ENVIRONMENT_GENERATOR_PATH="$work/generators-$times" \
    SYSTEMD_GENERATOR_PATH="$work/unit-generators" "$@" \
    systemd-analyze --user verify --generators=yes "$work/units/probe.service" \
    >/dev/null 2>"$work/manager.err" || true
  cat "$work/manager-environment" 2>/dev/null || true
}

ways=(xsession plasma)
if command -v systemd-analyze >/dev/null && [ -x "$env_d_generator" ]; then
  ways+=(systemd)
  check "the machine's own environment.d sets neither variable, as the cases below assume" \
    [ -z "$(user_manager 0 | tr '\0' '\n' | grep -E '^(GTK_RGBA_APPS|GTK[23]_MODULES)=')" ]
else
  check "systemd-analyze and $env_d_generator (package systemd) are there to run the generator with" false
fi

# quoted VALUE: VALUE quoted by printf %q, on one line whatever it holds;
# "-" stands for unset, written (unset).
quoted() {
  if [ "$1" = - ]; then echo '(unset)'; else printf '%q\n' "$1"; fi
}

# gtk_vars: the three variables of the environment that env -0 prints on
# standard input, quoted.
gtk_vars() {
  local entry gtk2=- gtk3=- apps=-
  while IFS= read -r -d '' entry; do
    case $entry in
      GTK2_MODULES=*) gtk2=${entry#*=} ;;
      GTK3_MODULES=*) gtk3=${entry#*=} ;;
      GTK_RGBA_APPS=*) apps=${entry#*=} ;;
    esac
  done
  expected_vars "$apps" "$gtk2" "$gtk3"
}

# expected_vars APPS GTK2 GTK3: the three variables as gtk_vars writes them
# ("-": unset).
expected_vars() {
  echo "GTK2_MODULES=$(quoted "$2") GTK3_MODULES=$(quoted "$3") GTK_RGBA_APPS=$(quoted "$1")"
}

# started WAY APPS GTK2 GTK3 TIMES: the three variables, quoted, that a
# session started WAY (xsession, plasma or systemd) with GTK_RGBA_APPS=APPS,
# GTK2_MODULES=GTK2 and GTK3_MODULES=GTK3 ("-": unset) gives its programs,
# our script or generator run TIMES times.
started() {
  local way=$1 times=$5 vars=() scripts=()
  [ "$2" = - ] || vars+=("GTK_RGBA_APPS=$2")
  [ "$3" = - ] || vars+=("GTK2_MODULES=$3")
  [ "$4" = - ] || vars+=("GTK3_MODULES=$4")
  for _ in $(seq "$times"); do scripts+=("$plasma_script"); done
  case $way in
    xsession)
      env -i PATH=/usr/bin:/bin GTK_PATH="$session_gtk_path" "${vars[@]}" sh -eu -c '
        for _ in $(seq "$1"); do . "$2"; done
        env -0' _ "$times" "$script" ;;
    plasma) env -i PATH=/usr/bin:/bin GTK_PATH="$session_gtk_path" "${vars[@]}" sh "$work/plasma-sourceenv.sh" "${scripts[@]}" ;;
    systemd) user_manager "$times" "${vars[@]}" ;;
  esac | gtk_vars || true
}

# What a session starts with, whatever put it there (~/.xsessionrc,
# ~/.profile, PAM): GTK_RGBA_APPS | MODULES | MODULES after ("-": unset),
# where MODULES stands for both GTK2_MODULES and GTK3_MODULES, which start
# and must end the same. GTK_RGBA_APPS must stay as it is. The odd values hold what a shell
# or systemd's parser acts on: blanks, quotes, $(…), backticks, globs,
# backslashes, line feeds. Each must come out as it went in, and none may
# run.
ran=$work/ran
cases=(
  "-|-|-"
  "|-|-"
  "|gail|gail"
  "-|gail|gail"
  "gimp|-|rgba-colormap"
  "gimp||rgba-colormap"
  "allbut|gail:atk-bridge|gail:atk-bridge:rgba-colormap"
  "gimp|rgba-colormap|rgba-colormap"
  "gimp|gail:rgba-colormap:atk-bridge|gail:rgba-colormap:atk-bridge"
  "gimp|rgba-colormap-extra|rgba-colormap-extra:rgba-colormap"
  "a b|-|rgba-colormap"
  "\"gimp\" 'pidgin'|-|rgba-colormap"
  "\$(touch $ran)|\$(touch $ran)|\$(touch $ran):rgba-colormap"
  "\`touch $ran\`|\`touch $ran\`|\`touch $ran\`:rgba-colormap"
  "*|a b:\"q\":it's:back\\slash:\$HOME|a b:\"q\":it's:back\\slash:\$HOME:rgba-colormap"
  "gimp|'it'\\''s'|'it'\\''s':rgba-colormap"
  $'gimp\npidgin|gail\natk-bridge|gail\natk-bridge:rgba-colormap'
  $'gimp|gail\n|gail\n:rgba-colormap'
  $'gimp|\r#gail\t|\r#gail\t:rgba-colormap'
)
# Each variable on its own: GTK_RGBA_APPS | GTK2_MODULES | GTK3_MODULES |
# GTK2_MODULES after | GTK3_MODULES after.
split_cases=(
  "gimp|gail|-|gail:rgba-colormap|rgba-colormap"
  "gimp|-|atk-bridge|rgba-colormap|atk-bridge:rgba-colormap"
  "gimp|rgba-colormap|a b|rgba-colormap|a b:rgba-colormap"
  "gimp|\$(touch $ran)|rgba-colormap|\$(touch $ran):rgba-colormap|rgba-colormap"
  "-|gail|atk|gail|atk"
  "|-|atk|-|atk"
)
for case in "${cases[@]}"; do
  apps=${case%%|*} rest=${case#*|}
  split_cases+=("$apps|${rest%%|*}|${rest%%|*}|${rest#*|}|${rest#*|}")
done
for way in "${ways[@]}"; do
  for case in "${split_cases[@]}"; do
    IFS='|' read -r -d '' apps gtk2 gtk3 gtk2_after gtk3_after < <(printf '%s\0' "$case")
    expected=$(expected_vars "$apps" "$gtk2_after" "$gtk3_after")
    for times in 1 2; do
      got=$(started "$way" "$apps" "$gtk2" "$gtk3" "$times")
      check "$way, started with $(expected_vars "$apps" "$gtk2" "$gtk3"), run $times time(s): '$expected' (got '$got')" \
        [ "$got" = "$expected" ]
    done
  done
  check "$way ran nothing the values hold" [ ! -e "$ran" ]
  rm -f "$ran"
done

# Each toolkit's module comes in a package of its own: a session gets only
# the modules GTK finds, through GTK_PATH or in GTK's own folders, so that
# the other toolkit does not complain in every program. Where the machine
# has them in GTK's own folders (the installed packages), GTK finds both.
installed=no
while IFS= read -r folder; do
  [ ! -e "$folder/modules/librgba-colormap.so" ] || installed=yes
done < <(sed -n "s/^rgba_colormap_gtk[23]_folder='\(.*\)'$/\1/p" "$script")
if [ "$installed" = no ]; then
  mkdir -p "$work/gtk2-only/2.10.0" "$work/gtk3-only/3.0.0" "$work/neither"
  ln -s "$(dirname "$module")" "$work/gtk2-only/2.10.0/modules"
  ln -s "$(dirname "$gtk3_module")" "$work/gtk3-only/3.0.0/modules"
  # GTK_PATH | GTK2_MODULES after | GTK3_MODULES after, with GTK_RGBA_APPS=gimp
  # and GTK2_MODULES=gail.
  found_cases=(
    "$work/gtk2-only|gail:rgba-colormap|-"
    "$work/gtk3-only|gail|rgba-colormap"
    "$work/neither|gail|-"
    "|gail|-"
    ":$work/missing::$work/gtk3-only:$work/gtk2-only|gail:rgba-colormap|rgba-colormap"
  )
  for way in "${ways[@]}"; do
    for case in "${found_cases[@]}"; do
      IFS='|' read -r session_gtk_path gtk2_after gtk3_after <<<"$case"
      expected=$(expected_vars gimp "$gtk2_after" "$gtk3_after")
      got=$(started "$way" gimp gail - 1)
      check "$way, with GTK_PATH=$session_gtk_path: '$expected' (got '$got')" [ "$got" = "$expected" ]
    done
  done
  session_gtk_path=$gtk_path
fi

if [[ " ${ways[*]} " == *" systemd "* ]]; then
  # ~/.config/environment.d/60-rgba-colormap.conf, written the way its
  # syntax has it (which keeps quotes inside a value and expands $NAME) |
  # GTK2_MODULES after | GTK3_MODULES after | GTK_RGBA_APPS after.
  cases=(
    "GTK_RGBA_APPS=sylpheed:hexchat|rgba-colormap|rgba-colormap|sylpheed:hexchat"
    "# GTK_RGBA_APPS=sylpheed:hexchat|-|-|-"
    "GTK2_MODULES=gail|gail|-|-"
    $'GTK_RGBA_APPS=gimp\nGTK2_MODULES=gail:atk-bridge|gail:atk-bridge:rgba-colormap|rgba-colormap|gimp'
    $'GTK_RGBA_APPS=gimp\nGTK3_MODULES=a:rgba-colormap|rgba-colormap|a:rgba-colormap|gimp'
    $'GTK2_MODULES=${GTK2_MODULES:+$GTK2_MODULES:}rgba-colormap\nGTK_RGBA_APPS=gimp|rgba-colormap|rgba-colormap|gimp'
    "GTK_RGBA_APPS=a b \"q\" 's' \$(touch $ran) \`touch $ran\`|rgba-colormap|rgba-colormap|a b \"q\" 's' \$(touch $ran) \`touch $ran\`"
    $'GTK_RGBA_APPS=gimp\nGTK3_MODULES=it\'s:"q":$(touch '"$ran"$'):`touch '"$ran"$'`:back\\\\slash|rgba-colormap|it\'s:"q":$(touch '"$ran"$'):`touch '"$ran"$'`:back\\slash:rgba-colormap|gimp'
  )
  for case in "${cases[@]}"; do
    IFS='|' read -r -d '' conf gtk2 gtk3 apps < <(printf '%s\0' "$case")
    expected=$(expected_vars "$apps" "$gtk2" "$gtk3")
    printf '%s\n' "$conf" >"$user_conf"
    got=$(user_manager 1 | gtk_vars)
    check "systemd, with $(quoted "$conf") in environment.d: '$expected' (got '$got')" [ "$got" = "$expected" ]
  done
  check "systemd ran nothing the environment.d values hold" [ ! -e "$ran" ]

  # Values the manager cannot pass on, and some near them that it can:
  # GTK_RGBA_APPS | GTK2_MODULES | GTK3_MODULES | the ones refused, or
  # "none". Refused, the generator must say so and leave that variable as
  # it is (all of them, for GTK_RGBA_APPS) while the other still gets the
  # module; either way, what environment.d set must still be there, which
  # the manager drops along with the generators' output when it cannot read
  # one line of it.
  cases=(
    $'gimp|gail:\xc3\xa9t\xc3\xa9|-|none'
    $'gimp|\xef\xbf\xbd \xf0\x9f\x98\x80 \xf4\x8f\xbf\xbd|\xc3\xa9|none'
    $'gimp|\x01\x1b\x7f|\x01|none'
    $'gimp|gail:\xff|-|GTK2_MODULES'
    $'gimp|\xe2\x82|atk|GTK2_MODULES'
    $'gimp|\xc0\xaf|-|GTK2_MODULES'
    $'gimp|\xed\xa0\x80|-|GTK2_MODULES'
    $'gimp|\xf4\x90\x80\x80|-|GTK2_MODULES'
    $'gimp|\xef\xb7\x90|-|GTK2_MODULES'
    $'gimp|\xef\xbf\xbe|-|GTK2_MODULES'
    $'gimp|\xf0\x9f\xbf\xbf|-|GTK2_MODULES'
    $'gimp|gail|\xff|GTK3_MODULES'
    $'gimp|-|\xef\xbf\xbe:atk|GTK3_MODULES'
    $'gimp|\xc0\xaf|\xed\xa0\x80|GTK2_MODULES GTK3_MODULES'
    $'gimp\xff|-|-|GTK_RGBA_APPS'
    $'gimp\xef\xbf\xbf|gail|atk|GTK_RGBA_APPS'
  )
  echo 'RGBA_TEST_KEPT=yes' >"$user_conf"
  for case in "${cases[@]}"; do
    IFS='|' read -r -d '' apps gtk2 gtk3 refused < <(printf '%s\0' "$case")
    what=$(expected_vars "$apps" "$gtk2" "$gtk3")
    vars=("GTK_RGBA_APPS=$apps")
    gtk2_after=rgba-colormap gtk3_after=rgba-colormap
    if [ "$gtk2" != - ]; then
      vars+=("GTK2_MODULES=$gtk2")
      gtk2_after=$gtk2:rgba-colormap
    fi
    if [ "$gtk3" != - ]; then
      vars+=("GTK3_MODULES=$gtk3")
      gtk3_after=$gtk3:rgba-colormap
    fi
    [[ " $refused " != *" GTK2_MODULES "* && $refused != GTK_RGBA_APPS ]] || gtk2_after=$gtk2
    [[ " $refused " != *" GTK3_MODULES "* && $refused != GTK_RGBA_APPS ]] || gtk3_after=$gtk3
    expected=$(expected_vars "$apps" "$gtk2_after" "$gtk3_after")
    user_manager 1 "${vars[@]}" >"$work/refusal-environment"
    got=$(gtk_vars <"$work/refusal-environment")
    check "systemd, started with $what: '$expected' (got '$got')" [ "$got" = "$expected" ]
    check "systemd, started with $what: environment.d's variables kept" \
      grep -qzx RGBA_TEST_KEPT=yes "$work/refusal-environment"
    message=$(grep -F 'not text systemd can pass on' "$work/manager.err" || true)
    if [ "$refused" = none ]; then
      check "systemd, started with $what: no refusal (got '$message')" [ -z "$message" ]
    else
      for name in $refused; do
        check "systemd, started with $what: $name refused with a message (got '$message')" \
          grep -q ": $name is not text" <<<"$message"
      done
    fi
  done
  rm "$user_conf"
fi

# run_in PROBE: runs PROBE in the environment that env -0 printed into
# $work/session-environment.
run_in() {
  local vars
  mapfile -t -d '' vars <"$work/session-environment"
  env -i "${vars[@]}" "$1" 2>&1
}

# check_session WAY: the environment a session started WAY gave its
# programs (in $work/session-environment) loads the installed modules by
# their short name into a GTK 2 and a GTK 3 program.
check_session() {
  local out
  out=$(run_in "$probe")
  check "$1 loads the GTK 2 module (got: $out)" [ "$out" = "$selected_probe_output" ]
  out=$(run_in "$probe_gtk3")
  check "$1 loads the GTK 3 module (got: $out)" [ "$out" = "$selected_gtk3_probe_output" ]
}

# The whole way: ~/.xsessionrc, the script, then programs that find the
# installed modules by their short name.
echo 'export GTK_RGBA_APPS=rgba_probe_gtk2:rgba_probe_gtk3' >"$work/xsessionrc"
# A session has a home, where GTK 3's fontconfig keeps its cache.
env -i PATH=/usr/bin:/bin HOME="$work/home" DISPLAY="$DISPLAY" GTK_PATH="$gtk_path" \
  sh -e -c '. "$1"; . "$2"; env -0' _ "$work/xsessionrc" "$script" >"$work/session-environment"
check_session "a session with GTK_RGBA_APPS in ~/.xsessionrc"

# Plasma: ~/.profile, read by the login shell that starts startplasma, then
# plasma-workspace/env.
echo 'export GTK_RGBA_APPS=rgba_probe_gtk2:rgba_probe_gtk3' >"$work/profile"
env -i PATH=/usr/bin:/bin HOME="$work/home" DISPLAY="$DISPLAY" GTK_PATH="$gtk_path" \
  sh -c '. "$1"; exec sh "$2" "$3"' _ "$work/profile" "$work/plasma-sourceenv.sh" "$plasma_script" \
  >"$work/session-environment"
check_session "a Plasma session with GTK_RGBA_APPS in ~/.profile"

# systemd: ~/.config/environment.d, then the user manager's generators.
if [[ " ${ways[*]} " == *" systemd "* ]]; then
  echo 'GTK_RGBA_APPS=rgba_probe_gtk2:rgba_probe_gtk3' >"$user_conf"
  user_manager 1 DISPLAY="$DISPLAY" GTK_PATH="$gtk_path" >"$work/session-environment"
  check_session "a systemd session with GTK_RGBA_APPS in ~/.config/environment.d"
fi

echo "$failures failed"
[ "$failures" -eq 0 ]
