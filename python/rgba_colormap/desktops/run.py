"""Measures the module on the compositing desktops Debian ships, as far as
they run here.

Each desktop (recipes) gets a fresh home and session bus; on it, stock
programs run with the example theme, the module turned on the way that
desktop's session does it (sessions), with GTK_RGBA_APPS choosing the
program and then leaving it out. Each program starts as the desktop's
session would start it: in a Wayland session with both WAYLAND_DISPLAY
and DISPLAY, where GTK 3 and 4 are Wayland clients and GTK 2 goes through
Xwayland; the run records where it ran, and whether the compositor blurs
what shows through its glass (glass.contrast_kept). verdict judges what
each program showed."""

from __future__ import annotations

import argparse
import dataclasses
import json
import os
import pathlib
import shutil
import sys
import tempfile
import traceback
from typing import Any

from .. import glass, locate, notice, processes, runs, verdict
from ..processes import HarnessError, Interrupted
from .recipes import DESKTOPS, Desktop, Running, version_of
from .sessions import NO_SHADOWS, Stage, session_environment

# The programs measured, each a stock program of its toolkit that Debian
# 12 and 13 ship, with bars, notebooks and views.
PROGRAMS = {"gtk2": "searchmonkey", "gtk3": "gtk3-widget-factory", "gtk4": "gtk4-widget-factory"}


def show_program(running: Running, stage: Stage, desktop: Desktop, program: str, toolkit: str, apps: str,
                 label: str) -> verdict.Showing:
    """Runs program in a fresh home on the desktop, the module turned on the
    desktop's way with GTK_RGBA_APPS=apps, measures it and ends it."""
    registry = running.registry
    home = running.folder / label
    (home / ".config/environment.d").mkdir(mode=0o700, parents=True)
    home.chmod(0o700)
    runtime = running.folder / f"{label}.runtime"
    runtime.mkdir(mode=0o700)
    # The example theme for GTK 2, the stylesheets for GTK 3 and 4, as a
    # user picks them.
    (home / ".gtkrc-2.0").write_text('gtk-theme-name = "Frosted"\n')
    for kit, folder in (("gtk3", "gtk-3.0"), ("gtk4", "gtk-4.0")):
        (home / ".config" / folder).mkdir(mode=0o700)
        css = f'@import url("file://{stage.stylesheets[kit]}");\n'
        if running.wayland_socket:
            css += NO_SHADOWS[kit]
        (home / ".config" / folder / "gtk.css").write_text(css)
    (home / ".xsessionrc").write_text(f"export GTK_RGBA_APPS={apps}\n")
    (home / ".profile").write_text(f"export GTK_RGBA_APPS={apps}\n")
    (home / ".config/environment.d/60-rgba-colormap.conf").write_text(f"GTK_RGBA_APPS={apps}\n")
    base = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "DISPLAY": running.display,
            "LANG": "C.UTF-8", "XDG_RUNTIME_DIR": str(runtime), "GTK_DATA_PREFIX": str(stage.data_prefix),
            "NO_AT_BRIDGE": "1"}
    if running.wayland_socket:
        # The session's Wayland display, in the program's runtime folder
        # where clients look for it by name.
        (runtime / "wayland-0").symlink_to(running.wayland_socket)
        base["WAYLAND_DISPLAY"] = "wayland-0"
    # Each toolkit finds its own module by the short name the session
    # scripts give it (GTK 4 finds it installed); another toolkit's folder
    # would shadow it.
    if toolkit in stage.module_folders:
        base["GTK_PATH"] = str(stage.module_folders[toolkit])
    if running.xauthority:
        base["XAUTHORITY"] = str(running.xauthority)
    env = session_environment(registry, stage, desktop.way, home, base)
    if env.get("GTK_RGBA_APPS") != apps:
        raise HarnessError(f"the {desktop.way} session lost GTK_RGBA_APPS={apps}")
    if env.get("WAYLAND_DISPLAY") != base.get("WAYLAND_DISPLAY"):
        raise HarnessError(f"the {desktop.way} session lost WAYLAND_DISPLAY")
    prefix = running.folder / label
    env.setdefault("HOME", str(home))
    argv = ["dbus-run-session", "--", "stdbuf", "-oL", "-eL", program]
    windows, measured, backend, kept = runs.show(registry, running, argv, env, home, prefix,
                                                 running.parts.tool("rgba_see_through"), blur=True)
    text = pathlib.Path(f"{prefix}.out").read_text(errors="replace")
    # Blur reads only through glass: the few see-through pixels of an opaque
    # window's rounded corners tell nothing.
    if not verdict.shows_through(measured):
        kept = None
    return verdict.Showing(program in notice.names(text),
                           [w.depth for w in windows if w.depth is not None],
                           round(measured.share, 4), measured.typical(),
                           verdict.trouble_lines(pathlib.Path(f"{prefix}.err").read_text(errors="replace")),
                           verdict.shows_through(measured), any(w.frame for w in windows), backend,
                           None if kept is None else round(kept, 3), glass.blur_seen(kept))


def measure(registry: processes.Registry, parts: locate.Parts, stage: Stage, desktop: Desktop,
            scratch: pathlib.Path) -> list[dict[str, Any]]:
    """One record a program measured on the desktop, or one with the verdict
    error when the desktop cannot be brought up or measured here."""
    base = {"desktop": desktop.name, "label": desktop.label, "version": version_of(desktop.package),
            "session": desktop.session, "way": desktop.way}
    if shutil.which(desktop.command) is None:
        return [dict(base, verdict="error", problems=[f"{desktop.command} is not installed"])]
    folder = pathlib.Path(tempfile.mkdtemp(prefix=f"{desktop.name}.", dir=scratch))
    folder.chmod(0o711)
    running = Running(registry, folder)
    running.parts = parts
    records = []
    try:
        try:
            desktop.start(running, parts)
        except HarnessError as error:
            return [dict(base, verdict="error", problems=[f"cannot run here: {error}"])]
        for toolkit, program in PROGRAMS.items():
            if not stage.has(toolkit):
                continue
            record = dict(base, program=program, toolkit=toolkit)
            try:
                chosen = show_program(running, stage, desktop, program, toolkit, program, f"{program}-chosen")
                left_out = show_program(running, stage, desktop, program, toolkit, f"allbut:{program}",
                                        f"{program}-left-out")
            except HarnessError as error:
                records.append(dict(record, verdict="error", problems=[str(error)]))
                continue
            found, problems = verdict.desktop_outcome(program, toolkit, chosen, left_out)
            records.append(dict(record, verdict=found, problems=problems,
                                chosen=dataclasses.asdict(chosen), left_out=dataclasses.asdict(left_out),
                                new_stderr=verdict.new_stderr(chosen, left_out)))
    finally:
        running.end()
        keep = os.environ.get("RGBA_DESKTOPS_KEEP")
        if keep:
            target = pathlib.Path(keep) / desktop.name
            shutil.rmtree(target, ignore_errors=True)
            shutil.copytree(folder, target, symlinks=True, ignore_dangling_symlinks=True, ignore=kept_not)
        shutil.rmtree(folder, ignore_errors=True)
    return records


def kept_not(folder: str, names: list[str]) -> set[str]:
    """What RGBA_DESKTOPS_KEEP leaves behind: the sockets a compositor
    leaves, which cannot be copied, and the bulky folders."""
    bulky = shutil.ignore_patterns("*.manager", "stage", "desktop-home", "sway")(folder, names)
    return bulky | {name for name in names if not (pathlib.Path(folder) / name).is_symlink()
                    and not (pathlib.Path(folder) / name).is_dir()
                    and not (pathlib.Path(folder) / name).is_file()}


def guarded(registry: processes.Registry, parts: locate.Parts, stage: Stage, desktop: Desktop,
            scratch: pathlib.Path) -> list[dict[str, Any]]:
    """measure, where a fault of this script's own is an error of that
    desktop's, and the others go on."""
    try:
        return measure(registry, parts, stage, desktop, scratch)
    except (Interrupted, KeyboardInterrupt):
        raise
    except Exception as error:
        traceback.print_exc()
        return [{"desktop": desktop.name, "label": desktop.label, "version": version_of(desktop.package),
                 "session": desktop.session, "way": desktop.way, "verdict": "error",
                 "problems": [f"the desktops run failed: {error!r}"]}]


def main() -> int:
    names = [desktop.name for desktop in DESKTOPS]
    parser = argparse.ArgumentParser(
        prog="desktops.sh", description=__doc__.split("\n\n")[0],
        epilog="It prints one JSON object a line, a program on a desktop (desktop, label, version, "
               "session, way, program, toolkit, verdict: works, breaks or error, problems, chosen, "
               "left_out: each with its contrast_kept and blur, new_stderr); progress goes to standard "
               "error. RGBA_BUILD names the build "
               "(default: ./build), RGBA_DESKTOPS_KEEP=DIR keeps each desktop's logs, output and "
               "screenshots in DIR/DESKTOP.")
    parser.add_argument("desktops", nargs="*", metavar="DESKTOP", help=f"default: all of {' '.join(names)}")
    options = parser.parse_args()
    unknown = [name for name in options.desktops if name not in names]
    if unknown:
        parser.error(f"no desktop {' '.join(unknown)}; there are: {' '.join(names)}")
    chosen = [d for d in DESKTOPS if not options.desktops or d.name in options.desktops]
    parts = locate.parts(("rgba_see_through", "rgba_desktop_window"))

    def work(registry, scratch):
        stage = Stage(registry, parts.build, scratch)
        for desktop in chosen:
            print(f"desktops: {desktop.name}", file=sys.stderr, flush=True)
            records = guarded(registry, parts, stage, desktop, scratch)
            if any(record["verdict"] != "works" for record in records):
                # Once more: a busy machine may be slow to start a desktop.
                print(f"desktops: {desktop.name} once more, after {records}", file=sys.stderr, flush=True)
                records = guarded(registry, parts, stage, desktop, scratch)
            for record in records:
                print(json.dumps(record), flush=True)

    return processes.run_tool("desktops", work)


if __name__ == "__main__":
    sys.exit(main())
