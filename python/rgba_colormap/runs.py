"""One run of a program on a private screen: Xvfb under picom, as a desktop
user of its own with a fresh home, a session bus and runtime and temporary
folders; started without arguments, watched until it has settled, its
windows listed and shot over two desktops, then ended."""

from __future__ import annotations

import dataclasses
import json
import os
import pathlib
import subprocess
import sys
import time
from concurrent.futures import Executor, Future
from typing import TYPE_CHECKING, Iterable, Optional

from . import glass, notice, processes, shares, verdict, xserver
from .locate import Parts
from .processes import HarnessError

if TYPE_CHECKING:
    from .desktops.recipes import Running
    from .survey import Context

# Seconds: how long a program has to show a window; how long without a
# window, and idle, before it is taken to show none; how long after its
# start, and after the screenshots, it must still be running.
WINDOW_WAIT = 20.0
NO_WINDOW_IDLE = 3.0
ALIVE_AFTER = 3.0
ALIVE_AFTER_SHOTS = 0.5
# A program whose processes had more than this share of a processor over
# the last SETTLE_SPAN seconds is still busy.
BUSY_SHARE = 0.05
SETTLE_SPAN = 0.5
POLL = 0.1
# How long a program has to end once asked.
END_GRACE = 2.0
# The opacity of the GTK 4 stylesheet's glass, as the user's gtk.css sets it:
# the amount the stylesheet's own header suggests.
GLASS_AMOUNT = 0.75
# What starts a program in a network of its own.
LAUNCH = str(pathlib.Path(__file__).resolve().parent / "launch.py")

# The toolkits a run may load, by the libraries that tell them.
TOOLKIT_LIBRARIES = (("gtk2", "libgtk-x11-2.0.so"), ("gtk3", "libgtk-3.so"),
                     ("gtk4", "libgtk-4.so"), ("qt", "libQt5Core.so"), ("qt", "libQt6Core.so"))


def make_folder(path: pathlib.Path, uid: Optional[int], mode: int = 448) -> pathlib.Path:
    path.mkdir(mode=mode)
    if uid is not None:
        os.chown(path, uid, uid)
    return path


class Screen:
    """A private Xvfb under picom, for one run, and the user and folders the
    run has: its home, runtime and temporary folders."""

    def __init__(self, context: Context, folder: pathlib.Path) -> None:
        self.context = context
        self.folder = folder
        registry = context.registry
        self.uid, self.home = context.users.new()
        make_folder(folder, None, 0o711)
        for name in ("runtime", "tmp", "screen"):
            make_folder(folder / name, self.uid)
        env = {"PATH": context.path, "HOME": str(folder / "screen")}
        self.xvfb = xserver.Xvfb(registry, folder / "screen", self.uid, env=env)
        try:
            self.picom = xserver.start_picom(registry, self.xvfb.x, folder / "screen", self.uid, env)
            self.x.paint_desktop(glass.MAGENTA)
            # Off every window, where it shows no tooltip.
            self.x.warp_pointer(self.x.width - 1, self.x.height - 1)
        except BaseException:
            self.xvfb.end()
            raise

    @property
    def x(self) -> xserver.XConnection:
        return self.xvfb.x

    @property
    def display(self) -> str:
        return self.xvfb.display

    def end(self) -> None:
        self.context.registry.stop(self.picom)
        self.xvfb.end()
        if self.uid is not None:
            processes.end_processes(lambda pid: processes.owner(pid) == self.uid)


def run_once(context: Context, folder: pathlib.Path, plan: verdict.Plan, argv: list[str],
             screen_future: Future[Screen], background: Executor) -> verdict.Run:
    """Makes the run plan on the screen screen_future brings (which the
    executor background ends afterwards) and returns its Run; its files
    go to folder/LABEL.*. What the harness itself cannot do ends as a Run
    with the error set."""
    prefix = folder / plan.label
    run = verdict.Run(plan.label, plan.module, plan.apps)
    try:
        screen = screen_future.result()
    except HarnessError as error:
        run.error = str(error)
        return run
    try:
        _run(context, prefix, plan, argv, screen, run)
    except HarnessError as error:
        run.error = str(error)
    finally:
        # In the background: the next run need not wait for it.
        background.submit(screen.end)
    record = dataclasses.asdict(run)
    pathlib.Path(f"{prefix}.json").write_text(json.dumps(record) + "\n")
    return run


def environment(context: Context, screen: Screen, plan: verdict.Plan) -> dict[str, str]:
    # GTK 3 and 4 would take a Wayland display over DISPLAY; the runs have
    # none, and say so, so that nothing of the host's session comes in.
    env = {"PATH": context.path, "HOME": str(screen.home), "DISPLAY": screen.display,
           "GDK_BACKEND": "x11", "XDG_RUNTIME_DIR": str(screen.folder / "runtime"),
           "TMPDIR": str(screen.folder / "tmp"), "LANG": "C.UTF-8", "NO_AT_BRIDGE": "1"}
    parts = context.parts
    if plan.module:
        # A toolkit's module may not be installed: its package is apart.
        if parts.gtk2_module:
            env["GTK2_MODULES"] = parts.gtk2_module
        if parts.gtk3_module:
            env["GTK3_MODULES"] = parts.gtk3_module
        env["GTK_RGBA_APPS"] = plan.apps
    # GTK 4 loads the module in every program, as where it is installed:
    # without it means not chosen.
    gtk_path = [path for path in (parts.gtk4_path, context.theme.gtk_path) if path]
    if gtk_path:
        env["GTK_PATH"] = ":".join(gtk_path)
    return env


def install_glass(home: pathlib.Path, uid: Optional[int], parts: Parts,
                  views: Optional[float] = None) -> None:
    """The stylesheet's glass for GTK 4 programs, imported from the user's
    gtk.css as a user sets it up; it shows only in the windows of a
    program the module chose. With views, an amount, the views are glass
    at it, and GTK 3 programs get their stylesheet too, with the same."""
    sheets = [("gtk-4.0", parts.gtk4_stylesheet)]
    if views is not None:
        sheets.append(("gtk-3.0", parts.gtk3_stylesheet))
    for name, stylesheet in sheets:
        if stylesheet is None:
            continue
        config = pathlib.Path(home) / ".config"
        folder = config / name
        made = [config, folder, folder / "gtk.css"]
        config.mkdir(mode=0o700, exist_ok=True)
        folder.mkdir(mode=0o700)
        lines = [f'@import url("file://{stylesheet}");',
                 f"@define-color rgba_glass alpha(@theme_bg_color, {GLASS_AMOUNT});"]
        if views is not None:
            lines.append(f"@define-color rgba_glass_view alpha(@theme_base_color, {views});")
        made[2].write_text("\n".join(lines) + "\n")
        if uid is not None:
            for path in made:
                os.chown(path, uid, uid)


def _run(context, prefix, plan, argv, screen, run):
    registry = context.registry
    context.theme.install(screen.home, screen.uid)
    install_glass(screen.home, screen.uid, context.parts, context.views)
    env = environment(context, screen, plan)
    command, uid = ["dbus-run-session", "--", "stdbuf", "-oL", "-eL", *argv], screen.uid
    if uid is not None and context.own_network:
        # A network of its own: the run beside it may be another copy.
        command, uid = ["unshare", "--net", "--", sys.executable, LAUNCH, str(uid), *command], None
    with open(f"{prefix}.out", "w") as out, open(f"{prefix}.err", "w") as err:
        started = time.monotonic()
        # Its own session: the program and all it starts, to watch and end;
        # in its home, so that a file manager shows that.
        process = registry.spawn(command, uid=uid, env=env, cwd=screen.home, stdin=subprocess.DEVNULL,
                                 stdout=out, stderr=err, start_new_session=True)
    sid = process.pid
    try:
        run.settled = settle(screen.x, process, sid, started)
        windows = screen.x.windows()
        paths = glass.shots_over_two_desktops(prefix, windows, screen.x.paint_desktop, screen.x.shot)
        run.glass = shares.total(glass.measure(registry, context.parts.tool("rgba_see_through"),
                                               paths, [w.area for w in windows]))
        run.depths = [w.depth for w in windows]
        pathlib.Path(f"{prefix}.windows").write_text(
            "".join(" ".join(map(str, w)) + "\n" for w in windows))
        run.toolkits = toolkits(processes.session_pids(sid))
        # The session holds the services the bus started too: a GTK 3 portal
        # beside a GTK 4 program, with a window of its own.
        run.program_toolkits = toolkits(processes.program_pids(sid))
        rest = max(started + ALIVE_AFTER, time.monotonic() + ALIVE_AFTER_SHOTS) - time.monotonic()
        while rest > 0 and process.poll() is None:
            time.sleep(min(rest, POLL))
            rest -= POLL
        # A program that has gone to the background has left its windows.
        run.alive = process.poll() is None or bool(screen.x.windows())
        if not run.alive:
            run.ended = processes.describe_status(process.wait())
    finally:
        processes.end_processes(lambda pid: processes.environ_value(pid, "HOME")
                                == os.fsencode(screen.home), END_GRACE)
        registry.stop(process)
    run.troubles = verdict.trouble_lines(pathlib.Path(f"{prefix}.err").read_text(errors="replace"))
    notices = notice.names(pathlib.Path(f"{prefix}.out").read_text(errors="replace"))
    run.notice = notices[0] if notices else None


def toolkits(pids: Iterable[int]) -> list[str]:
    """The toolkits that the processes loaded, by name, sorted."""
    loaded = processes.libraries(pids)
    return sorted({name for name, library in TOOLKIT_LIBRARIES
                   if any(found.startswith(library) for found in loaded)})


def settle(x: xserver.XConnection, process: subprocess.Popen, sid: int, started: float) -> bool:
    """Waits until the program shows a window and has settled: stopped
    working, its windows the same as a moment ago (some programs load for
    seconds behind a splash window before they show their own). One that
    shows none, and idles, is waited for a while only. Returns whether it
    settled: one still busy when the time is up (or ended) may not have
    painted all of its windows yet."""
    samples = []  # (time, ticks, windows)
    while time.monotonic() - started < WINDOW_WAIT and process.poll() is None:
        now = time.monotonic()
        ticks, windows = processes.cpu_ticks(processes.session_pids(sid)), x.windows()
        samples.append((now, ticks, windows))
        span = NO_WINDOW_IDLE if not windows else SETTLE_SPAN
        earlier = [s for s in samples if now - s[0] >= span]
        if earlier:
            then, then_ticks, then_windows = earlier[-1]
            idle = (ticks - then_ticks) / processes.CLOCK_TICKS <= BUSY_SHARE * (now - then)
            if idle and windows == then_windows:
                return True
        time.sleep(POLL)
    return False


def show(registry: processes.Registry, screen: Running, argv: list[str], env: dict[str, str],
         cwd: pathlib.Path, prefix: pathlib.Path, tool: pathlib.Path,
         blur: bool = False) -> tuple[list[xserver.Window], shares.Glass, Optional[str], Optional[float]]:
    """Runs argv (with env, in cwd, output to prefix.out and .err) on a
    screen (with x, paint and shoot), waits until it has settled, measures
    the glass of its windows over two desktops, and ends it with all it
    started. Returns its windows, their Glass together, where GDK put
    them (x11 when the program is a client of the X server, wayland when
    it is not and shows a window all the same (env has a Wayland display),
    None when it shows none) and, with blur, the contrast of a checkered
    desktop that its glass keeps (glass.contrast_kept: None where no glass
    shows, and without blur), which screen.paint(colour, checkers) paints.

    A Wayland client's windows are found by the difference they make:
    shots of the desktop before the program starts and after it has gone,
    against the first shot with it."""
    wayland = bool(env.get("WAYLAND_DISPLAY"))
    before = None
    if wayland:
        screen.paint(glass.MAGENTA)
        before = xserver.settled_shot(screen.shoot, glass.STILL_TIMEOUT)
        before.write_ppm(f"{prefix}.before.ppm")
    with open(f"{prefix}.out", "w") as out, open(f"{prefix}.err", "w") as err:
        started = time.monotonic()
        process = registry.spawn(argv, env=env, cwd=cwd, stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                 start_new_session=True)
    try:
        settle(screen.x, process, process.pid, started)
        session = set(processes.session_pids(process.pid))
        x_client = bool(session & screen.x.client_pids())
        windows = [w for w in screen.x.windows() if w.pid in session]
        if wayland and not x_client:
            windows = wayland_windows(screen, before)
        paths = glass.shots_over_two_desktops(prefix, windows, screen.paint, screen.shoot)
        if blur:
            checkered = glass.shots_over_checkers(prefix, windows, screen.paint, screen.shoot)
            screen.paint(glass.MAGENTA)
    finally:
        registry.stop(process)
        processes.end_processes(lambda pid: processes.environ_value(pid, "HOME") == os.fsencode(env["HOME"]))
    if wayland and not x_client:
        # The desktop is magenta again after the shots.
        after = xserver.settled_shot(screen.shoot, glass.STILL_TIMEOUT)
        after.write_ppm(f"{prefix}.after.ppm")
        area = glass.changed_area(before, xserver.Image.read_ppm(paths[0]), after)
        windows = [xserver.Window(None, None, *area, "", None)] if area else []
    backend = ("x11" if x_client else "wayland") if windows else None
    measured = shares.total(glass.measure(registry, tool, paths, [w.area for w in windows]))
    kept = None
    if blur:
        kept = glass.contrast_kept(*(xserver.Image.read_ppm(path) for path in (*paths[:2], *checkered)),
                                   [w.area for w in windows])
    return windows, measured, backend, kept


def wayland_windows(screen: Running, before: xserver.Image) -> list[xserver.Window]:
    """The area where a Wayland client shows, for the shots to watch: once
    the compositor shows something new (SHOW_TIMEOUT at most)."""
    deadline = time.monotonic() + glass.SHOW_TIMEOUT
    while True:
        shot = xserver.settled_shot(screen.shoot, glass.STILL_TIMEOUT)
        area = glass.changed_area(before, shot)
        if area or time.monotonic() >= deadline:
            return [xserver.Window(None, None, *area, "", None)] if area else []
        time.sleep(0.1)
