"""rgba-colormap-survey: tells how installed GTK programs take the modules.

Each PROGRAM is started without arguments on a private Xvfb under picom,
with GTK's stock theme (or --theme), a clean home and a session bus of its
own, once without the modules and once with them, chosen by the name it
reports; as root, each run is a made-up desktop user's. GTK 4 loads its
module in every program, as where it is installed: there, without means
left out of GTK_RGBA_APPS, and the user's gtk.css imports the glass. With
--views, views are glass too: GTK 3 programs' gtk.css imports their glass
as well, and both set the views' amount; GTK 2 programs get it with
--theme, as the engine's view-opacity. Glass, then, is what a theme or a
stylesheet paints: only pixels that let the desktop all but wholly
through count as the program's own drawing turned see-through. Programs that draw their own
content where a view would be keep drawing it opaque, and show whether
that looks wrong beside glass views. It prints one line
a program, in the order given,

  PROGRAM VERDICT [DETAIL]

or with --json one JSON object a line (program, command, verdict, detail,
name, toolkit, depths, see_through, new_stderr, runs, seconds). Progress
and all else go to standard error.

VERDICT is one of
{verdicts}

Where the desktop shows through is measured: screenshots over a magenta, a
green and again a magenta desktop, and the pixels that change with the
desktop, as blending does. Trouble with the module gets --reruns more
runs without and with it, and is counted: in every run with it, breaks; in
some, flaky.

Exit status: 0, or 3 when a program got "error"; 128 + N when signal N
ended the survey, which then ends all it started and prints nothing more.

From a checkout it uses a build tree (RGBA_BUILD, default the checkout's
build/, configured and built when needed); installed, the modules by their
short name from GTK's module folders and the helpers from
../libexec/rgba-colormap beside this program (RGBA_LIBEXEC overrides).

  RGBA_SURVEY_KEEP=DIR  keep each program's runs in DIR/PROGRAM: output,
                        windows, screenshots (.1.ppm is over magenta) and
                        what each run showed (LABEL.json)
"""

from __future__ import annotations

import argparse
import concurrent.futures
import dataclasses
import json
import os
import pathlib
import shutil
import subprocess
import sys
import textwrap
import threading
import time
import traceback
from typing import Optional

from . import locate, processes, users
from .processes import HarnessError, Interrupted
from .records import ERROR_STATUS, VERDICTS, Record
from .runs import Screen, run_once
from .verdict import Facts, Plan, Run, companions, next_step

RERUNS = 2
NEEDED = ("Xvfb", "picom", "dbus-run-session", "stdbuf", "ldd")
# The clearest views --views makes: glass clearer than verdict.THEME_GLASS_MOST
# lets through would count as the program's own drawing turned see-through.
VIEWS_LEAST = 0.2


class Theme:
    """The GTK 2 theme the runs get: GTK's stock one, or a theme picked by
    name in ~/.gtkrc-2.0, with the glass engine's opacity and views'
    opacity when given, as a user sets them. From a checkout, its themes are linked into the home
    and GTK_PATH leads to the build's engine."""

    def __init__(self, name: Optional[str] = None, opacity: Optional[str] = None,
                 parts: Optional[locate.Parts] = None, views: Optional[str] = None) -> None:
        self.name, self.opacity, self.views = name, opacity, views
        self.themes = parts.themes if parts else None
        self.gtk_path = parts.gtk_path if parts and name else None

    def install(self, home: pathlib.Path, uid: Optional[int]) -> None:
        if self.name is None:
            return
        lines = [f'gtk-theme-name = "{self.name}"']
        amounts = (("opacity", self.opacity), ("view-opacity", self.views))
        options = [f"{name} = {value}" for name, value in amounts if value is not None]
        if options:
            lines += [f'style "rgba-survey-glass" {{ engine "rgba-glass" {{ {" ".join(options)} }} }}',
                      'class "GtkWidget" style "rgba-survey-glass"']
        made = [pathlib.Path(home) / ".gtkrc-2.0"]
        made[0].write_text("\n".join(lines) + "\n")
        if self.themes and (self.themes / self.name).is_dir():
            made.append(pathlib.Path(home) / ".themes")
            made[1].mkdir()
            (made[1] / self.name).symlink_to(self.themes / self.name)
        if uid is not None:
            for path in made:
                os.chown(path, uid, uid)


@dataclasses.dataclass
class Context:
    """What the runs share."""
    registry: processes.Registry
    users: users.Users
    parts: locate.Parts
    scratch: pathlib.Path
    path: str
    reruns: int
    theme: Theme
    own_network: bool = False
    # The views' amount, when they are glass (--views).
    views: Optional[float] = None


class Judge:
    """The runs of one program. Where each run has a made-up user and a
    network of its own, a run without the module and the runs with it that
    follow it whatever it shows go side by side; else the runs go one
    after the other, since two copies of a program at once may find each
    other."""

    def __init__(self, context: Context, program: str, argv: list[str], folder: pathlib.Path) -> None:
        self.context = context
        self.program, self.argv, self.folder = program, argv, folder
        self.screens = 0
        self.side_by_side = context.own_network
        # Runs wait for screens, so each has workers of their own.
        self.runs = concurrent.futures.ThreadPoolExecutor(max_workers=2 + 2 * context.reruns)
        self.background = concurrent.futures.ThreadPoolExecutor(max_workers=3 + 2 * context.reruns)

    def start(self, plan: Plan, argv: list[str]) -> concurrent.futures.Future[Run]:
        """Starts a screen and the run plan on it; returns the future Run."""
        self.screens += 1
        screen = self.background.submit(Screen, self.context, self.folder / f"screen{self.screens}")
        return self.runs.submit(run_once, self.context, self.folder, plan, argv, screen, self.background)

    def record(self) -> Record:
        began = time.monotonic()
        record = Record(self.program, "error", command=self.argv)
        try:
            self._judge(record)
        finally:
            # Runs started beside others and not needed end, and so do
            # their screens.
            self.runs.shutdown()
            self.background.shutdown()
        record.seconds = round(time.monotonic() - began, 1)
        return record

    def _judge(self, record):
        context = self.context
        path = shutil.which(self.argv[0], path=context.path)
        if path is None:
            record.verdict, record.detail = "fails-alone", "not installed"
            return
        argv = [path, *self.argv[1:]]
        facts = Facts(os.path.basename(path), links_gtk(context.registry, path),
                      context.theme.name is not None or context.views is not None, modules(context.parts))
        runs, started = [], {}
        while True:
            step = next_step(runs, facts, context.reruns)
            if not isinstance(step, Plan):
                break
            key = (step.label, step.module, step.apps)
            run = started.pop(key, None) or self.start(step, argv)
            for beside in companions(runs, facts, step, context.reruns) if self.side_by_side else []:
                if (beside.label, beside.module, beside.apps) not in started:
                    started[(beside.label, beside.module, beside.apps)] = self.start(beside, argv)
            runs.append(run.result())
        record.verdict = step.verdict
        record.detail = "; ".join(step.problems)
        record.name, record.toolkit, record.depths = step.name, step.toolkit, step.depths
        record.see_through, record.new_stderr, record.runs = step.see_through, step.new_stderr, len(runs)


def own_network() -> bool:
    """Whether runs can each have a network namespace of their own."""
    unshare = shutil.which("unshare")
    return unshare is not None and subprocess.run([unshare, "--net", "true"], stderr=subprocess.DEVNULL,
                                                  timeout=30).returncode == 0


def links_gtk(registry: processes.Registry, path: str) -> Optional[bool]:
    """Whether the program's file links a GTK (through any library), or
    None when it is no ELF file."""
    try:
        with open(path, "rb") as f:
            if f.read(4) != b"\x7fELF":
                return None
    except OSError:
        return None
    listing = registry.run(["ldd", path], timeout=30, check=False)
    return any(name in listing for name in ("libgtk-x11-2.0", "libgtk-3.so", "libgtk-4.so"))


def modules(parts: locate.Parts) -> tuple[str, ...]:
    """The toolkits whose programs the modules can enter."""
    there = (("gtk2", parts.gtk2_module), ("gtk3", parts.gtk3_module), ("gtk4", parts.gtk4))
    return tuple(toolkit for toolkit, module in there if module)


def plain_line(record: Record) -> str:
    """PROGRAM VERDICT [DETAIL], the detail ending with the depths of its
    windows and the name it reports when it ran with the module."""
    detail = record.detail
    if record.name is not None and record.verdict not in ("error", "fails-alone"):
        depths = ",".join(map(str, record.depths)) or "none"
        detail = "; ".join(part for part in (detail, f"depths={depths} name={record.name}") if part)
    return " ".join(part for part in (record.program, record.verdict, detail) if part)


def read_commands(path: str) -> list[tuple[str, list[str]]]:
    """(program, argv) from a file of JSON lines with "command" (an argv)
    and, optionally, "program" (how to call it in the output)."""
    commands = []
    text = sys.stdin.read() if str(path) == "-" else pathlib.Path(path).read_text()
    for number, line in enumerate(text.splitlines(), 1):
        if not line.strip():
            continue
        try:
            value = json.loads(line)
            argv = value["command"]
            if not argv or not all(isinstance(word, str) for word in argv):
                raise ValueError("command must be a list of strings")
        except (ValueError, KeyError, TypeError) as error:
            raise SystemExit(f"rgba-colormap-survey: {path}:{number}: not a command: {error}")
        commands.append((value.get("program") or os.path.basename(argv[0]), argv))
    return commands


def arguments() -> argparse.Namespace:
    doc = __doc__.format(verdicts="\n".join(
        textwrap.fill(f"{verdict:12} {meaning}", 76, initial_indent="  ", subsequent_indent=" " * 15)
        for verdict, meaning in VERDICTS.items()))
    parser = argparse.ArgumentParser(
        prog="rgba-colormap-survey", description=doc.split("\n\n")[0],
        formatter_class=argparse.RawDescriptionHelpFormatter,
        epilog="\n\n".join(doc.split("\n\n")[1:]))
    parser.add_argument("programs", nargs="*", metavar="PROGRAM")
    parser.add_argument("--commands", metavar="FILE",
                        help="also survey the commands in FILE (- for standard input), JSON lines "
                             'with "command", an argv, and optionally "program", its name in the output')
    parser.add_argument("--json", action="store_true", help="print JSON lines")
    parser.add_argument("-j", "--jobs", type=int, default=len(os.sched_getaffinity(0)),
                        help="programs surveyed side by side, each on its own X servers, "
                             "home and session bus (default: the number of processors)")
    parser.add_argument("--reruns", type=int, default=RERUNS,
                        help="runs more without and with the module where trouble shows up "
                             f"(default {RERUNS})")
    parser.add_argument("--theme", metavar="NAME",
                        help="run the programs with this GTK 2 theme (default: GTK's stock one); "
                             "then only pixels that let the desktop all but wholly through are "
                             "the program's own drawing turned see-through")
    parser.add_argument("--opacity", type=float, metavar="ALPHA",
                        help="with --theme, the glass engine's opacity, 0 to 1")
    parser.add_argument("--views", type=float, metavar="BETA",
                        help=f"views (lists, trees, icon and text views) as glass at this amount, "
                             f"{VIEWS_LEAST} to 1: GTK 3 and 4 programs import the stylesheets with it, "
                             "GTK 2 ones with --theme get it as the engine's view-opacity")
    options = parser.parse_args()
    if options.jobs < 1 or options.reruns < 0:
        parser.error("--jobs must be 1 or more, --reruns 0 or more")
    if options.opacity is not None and (options.theme is None or not 0 <= options.opacity <= 1):
        parser.error("--opacity takes a number from 0 to 1, and --theme")
    if options.views is not None and not VIEWS_LEAST <= options.views <= 1:
        parser.error(f"--views takes a number from {VIEWS_LEAST} to 1: clearer views would let the desktop "
                     "through as the program's own drawing turned see-through does")
    commands = [(program, [program]) for program in options.programs]
    if options.commands:
        commands += read_commands(options.commands)
    if not commands:
        parser.error("no PROGRAM to survey")
    return options, commands


def main() -> int:
    options, commands = arguments()
    users.own_mount_namespace()
    missing = [command for command in NEEDED if shutil.which(command) is None]
    if missing:
        sys.exit(f"rgba-colormap-survey: missing {' '.join(missing)}")
    try:
        parts = locate.parts()
    except HarnessError as error:
        sys.exit(f"rgba-colormap-survey: {error}")
    if not modules(parts):
        sys.exit("rgba-colormap-survey: the module is not in GTK's module folders; install it, "
                 "or set RGBA_BUILD to a build tree")

    registry = processes.Registry()
    scratch = users.make_scratch("rgba-survey", os.geteuid() == 0)
    registry.own_homes(scratch)
    # At most: two runs without the module, the allbut run, two with it,
    # the reruns, and a screen started for a run that did not come.
    count = len(commands) * (6 + 2 * options.reruns)
    path = os.environ.get("PATH", "/usr/bin:/bin")
    # Games live in /usr/games, which root's PATH lacks.
    if "/usr/games" not in path.split(":"):
        path += ":/usr/games"
    made_up = users.Users(scratch, count, registry)
    if made_up.made_up:
        parts = parts.copied_to(scratch / "parts")
    context = Context(registry, made_up, parts, scratch, path, options.reruns,
                      Theme(options.theme, options.opacity, parts, options.views),
                      made_up.made_up and own_network(), options.views)
    if os.geteuid() == 0 and not context.users.made_up:
        print("rgba-colormap-survey: cannot give the programs users of their own here; "
              "they run as root", file=sys.stderr)
    keep = os.environ.get("RGBA_SURVEY_KEEP")
    processes.catch_signals()
    began = time.monotonic()
    tally = {}
    print_lock = threading.Lock()

    def judge(number, program, argv):
        print(f"survey: {program} ({number} of {len(commands)})", file=sys.stderr, flush=True)
        folder = scratch / str(number)
        folder.mkdir()
        try:
            record = Judge(context, program, argv, folder).record()
        except Interrupted:
            raise
        except Exception as error:  # a fault of the survey's own: the others go on
            with print_lock:
                traceback.print_exc()
            record = Record(program, "error", f"the survey failed: {error!r}", command=argv)
        if keep:
            target = pathlib.Path(keep) / program.replace("/", "_")
            target.parent.mkdir(parents=True, exist_ok=True)
            shutil.rmtree(target, ignore_errors=True)
            shutil.copytree(folder, target, ignore=shutil.ignore_patterns("screen*"), symlinks=True)
        shutil.rmtree(folder, ignore_errors=True)
        return record

    status = 0
    pool = concurrent.futures.ThreadPoolExecutor(max_workers=options.jobs)
    try:
        futures = [pool.submit(judge, number, program, argv)
                   for number, (program, argv) in enumerate(commands, 1)]
        printed = done = 0
        pending = set(futures)
        while pending:
            finished, pending = concurrent.futures.wait(
                pending, return_when=concurrent.futures.FIRST_COMPLETED)
            for future in finished:
                done += 1
                record = future.result()
                tally[record.verdict] = tally.get(record.verdict, 0) + 1
                so_far = ", ".join(f"{v} {tally[v]}" for v in VERDICTS if v in tally)
                print(f"survey: {done} of {len(commands)} after {time.monotonic() - began:.0f} s: "
                      f"{record.program} {record.verdict} ({so_far})", file=sys.stderr, flush=True)
            while printed < len(futures) and futures[printed].done():
                record = futures[printed].result()
                print(record.json() if options.json else plain_line(record), flush=True)
                printed += 1
        if tally.get("error"):
            status = ERROR_STATUS
    except Interrupted as stop:
        print("survey: interrupted; ending what it started", file=sys.stderr)
        status = 128 + stop.args[0]
    finally:
        processes.ignore_signals()
        registry.end_everything()
        shutil.rmtree(scratch, ignore_errors=True)
    if status and status != ERROR_STATUS:
        sys.stdout.flush()
        os._exit(status)
    pool.shutdown()
    print(f"survey: {len(commands)} programs in {time.monotonic() - began:.0f} s", file=sys.stderr)
    return status


if __name__ == "__main__":
    sys.exit(main())
