#!/usr/bin/env bash
# The survey end to end, on odd input and in trouble of its own: a command
# that is not installed, a name full of blanks and shell characters (a link
# to a GTK 2 program), a program that shows no window and ignores SIGTERM,
# one that prints a critical with the module every time (counted over its
# reruns), and, as root, one that finds its home through the password
# database; then a compositor that will not start, which is the survey's
# failure and no verdict; then interrupted, with SIGINT and SIGTERM, in the
# middle of a run. Whatever happens, nothing it started may be left running
# and no scratch folder left behind.
#
# usage: survey_input_test.sh BUILD_DIR
set -euo pipefail

build_dir=$1
# shellcheck source=scripts/lib.sh
source "$(dirname "$0")/../../scripts/lib.sh"
survey=$lib_root/scripts/rgba-colormap-survey

bash "$lib_root/scripts/install-deps.sh" survey searchmonkey
begin_work
# Open to the users the survey runs the programs as, when it runs as root.
chmod 755 "$work"
mkdir -m 755 "$work/bin" "$work/tmp" "$work/broken"
cd "$work"

odd='odd name; $(touch pwned) `touch pwned` & | > "x'"'"
ln -s "$(command -v searchmonkey)" "$work/bin/$odd"
cat >"$work/bin/never-ends" <<'SCRIPT'
#!/bin/sh
trap '' TERM HUP INT
while :; do sleep 1; done
SCRIPT
cat >"$work/bin/every-time" <<'SCRIPT'
#!/bin/bash
[ -z "${GTK2_MODULES:-}" ] ||
  echo "(every-time:$$): Gdk-CRITICAL **: 12:00:00.123: gdk_fixture: assertion 'x' failed" >&2
exec -a "$0" searchmonkey
SCRIPT
# Some programs let only one copy of themselves run, through a fixed port:
# the runs side by side must not meet.
cat >"$work/bin/one-copy" <<'SCRIPT'
#!/bin/bash
/usr/bin/python3 -c 'import socket, time
s = socket.socket()
s.bind(("127.0.0.1", 23053))
s.listen()
time.sleep(60)' 2>/dev/null &
sleep 0.5
kill -0 $! 2>/dev/null || exit 0
exec -a "$0" searchmonkey
SCRIPT
# Some programs make their folders in the home the password database gives.
cat >"$work/bin/home-by-passwd" <<'SCRIPT'
#!/bin/bash
home=$(getent passwd "$(id -u)" | cut -d: -f6)
[ "$home" = "$HOME" ] && mkdir "$home/.home-by-passwd" || exit 1
exec -a "$0" searchmonkey
SCRIPT
printf '#!/bin/sh\nexit 1\n' >"$work/broken/picom"
# Not the link: chmod would follow it to the program, which a user may not
# change.
chmod 755 "$work"/bin/{never-ends,every-time,one-copy,home-by-passwd} "$work/broken/picom"

# left: the processes whose home is under the survey's scratch folders,
# which every process it starts carries.
left() {
  local environ
  { grep -lsz "^HOME=$work/tmp/" /proc/[0-9]*/environ || true; } | while read -r environ; do
    tr '\0' ' ' <"${environ%environ}cmdline" 2>/dev/null && echo
  done
}

programs=("$odd" no-such-program-here never-ends every-time)
expected=(
  "$odd works depths=32 name=$odd"
  "no-such-program-here fails-alone not installed"
  "never-ends not-gtk never loads GTK"
  "every-time breaks new on stderr: Gdk-CRITICAL **: gdk_fixture: assertion 'x' failed; depths=32 name=every-time"
)
if [ "$(id -u)" -eq 0 ]; then
  programs+=(home-by-passwd one-copy)
  expected+=("home-by-passwd works depths=32 name=home-by-passwd" "one-copy works depths=32 name=one-copy")
fi
status=0
PATH=$work/bin:$PATH TMPDIR=$work/tmp RGBA_BUILD=$build_dir \
  "$survey" --jobs 2 "${programs[@]}" >"$work/survey" || status=$?
mapfile -t lines <"$work/survey"
check "the survey ends well (status $status)" [ "$status" -eq 0 ]
check "one line a program, in their order" [ "${#lines[@]}" -eq "${#programs[@]}" ]
for i in "${!programs[@]}"; do
  check "${programs[i]}: ${lines[i]:-}" [ "${lines[i]:-}" = "${expected[i]}" ]
done
check "no shell ran the name" [ ! -e "$work/pwned" ]
check "nothing left running $(left)" [ -z "$(left)" ]
check "no scratch folder left" [ -z "$(ls -A "$work/tmp")" ]

# The records, for the one that breaks: every run it took, and what is new.
PATH=$work/bin:$PATH TMPDIR=$work/tmp RGBA_BUILD=$build_dir \
  "$survey" --json every-time >"$work/records"
check "--json: one record with the verdict, the runs and the new line ($(cat "$work/records"))" \
  /usr/bin/python3 -c 'import json, sys
record = json.load(open(sys.argv[1]))
assert (record["verdict"], record["runs"], record["name"], record["depths"], record["new_stderr"]) == (
    "breaks", 6, "every-time", [32], ["Gdk-CRITICAL **: gdk_fixture: assertion '"'x'"' failed"]), record' \
  "$work/records"

# A compositor that exits at once: the survey's failure, for every program,
# and no verdict about any of them.
status=0
PATH=$work/broken:$work/bin:$PATH TMPDIR=$work/tmp RGBA_BUILD=$build_dir \
  "$survey" --jobs 2 searchmonkey every-time >"$work/survey" 2>"$work/survey.err" || status=$?
check "without a compositor the survey ends with status 3 (got $status)" [ "$status" -eq 3 ]
check "and says error for each program ($(paste -sd'|' "$work/survey"))" \
  [ "$(cut -d' ' -f2 "$work/survey" | paste -sd' ')" = "error error" ]
check "naming picom ($(head -n1 "$work/survey"))" grep -q "picom did not start compositing" "$work/survey"
check "nothing left running $(left)" [ -z "$(left)" ]
check "no scratch folder left" [ -z "$(ls -A "$work/tmp")" ]

# Interrupted while a program runs, the second of two side by side.
for signal in INT TERM; do
  PATH=$work/bin:$PATH TMPDIR=$work/tmp RGBA_BUILD=$build_dir \
    "$survey" --jobs 2 never-ends searchmonkey >"$work/survey" 2>"$work/survey.err" &
  pid=$!
  for _ in $(seq 300); do
    compgen -G "$work/tmp/rgba-survey.*/2/alone.err" >/dev/null && break
    sleep 0.1
  done
  sleep 0.5
  kill -"$signal" "$pid"
  status=0
  wait "$pid" || status=$?
  check "SIG$signal: the survey ends with its status ($status)" \
    [ "$status" -eq $((128 + $(kill -l "$signal"))) ]
  check "SIG$signal: no verdict printed for the programs cut short" [ ! -s "$work/survey" ]
  check "SIG$signal: nothing left running $(left)" [ -z "$(left)" ]
  check "SIG$signal: no scratch folder left" [ -z "$(ls -A "$work/tmp")" ]
done

echo "$failures failed"
[ "$failures" -eq 0 ]
