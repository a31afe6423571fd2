# shellcheck shell=bash
# Sourced by the project's shell scripts and tests: a scratch folder that
# goes away with the script, TAP-style checks, and the build. What runs on
# an X server goes through the Python harness in python/rgba_colormap
# (on_screen below).

lib_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# begin_work: makes the scratch folder $work. When the script (or the
# subshell that called it) exits, the processes listed in $pids are ended
# and $work is removed.
begin_work() {
  work=$(mktemp -d)
  pids=()
  trap end_work EXIT
}

end_work() {
  local pid
  for pid in "${pids[@]}"; do
    kill -- "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}

# on_screen [--compositor] COMMAND...: runs COMMAND with DISPLAY set to a
# private X server, which goes with it; status 125 when the server could
# not be started.
on_screen() {
  PYTHONPATH=$lib_root/python /usr/bin/python3 -m rgba_colormap.screen "$@"
}

# need_screen [--compositor] "$@": at the top of a script, runs the script
# again on a private X server (composited by picom with --compositor),
# unless it already runs on one.
need_screen() {
  local screen_options=()
  if [ "${1:-}" = --compositor ]; then
    screen_options=(--compositor)
    shift
  fi
  [ -n "${RGBA_SCREEN:-}" ] || exec env PYTHONPATH="$lib_root/python" \
    /usr/bin/python3 -m rgba_colormap.screen "${screen_options[@]}" bash "$0" "$@"
}

# build_targets BUILD_DIR TARGET...: builds the TARGETs in BUILD_DIR,
# configuring the project there first, without its tests if it is new.
build_targets() {
  local build=$1
  shift
  if [ -f "$build/CMakeCache.txt" ]; then
    cmake "$build" >/dev/null
  else
    cmake -S "$lib_root" -B "$build" -DBUILD_TESTING=OFF >/dev/null
  fi
  cmake --build "$build" --target "$@" >/dev/null
}

# check DESCRIPTION COMMAND...: runs COMMAND and reports it in TAP's words;
# $failures counts the checks that did not pass.
failures=0
check() {
  local what=$1
  shift
  if "$@"; then
    echo "ok - $what"
  else
    echo "not ok - $what"
    failures=$((failures + 1))
  fi
}
