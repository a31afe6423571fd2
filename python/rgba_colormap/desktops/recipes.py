"""The compositing desktops Debian ships, as records: how to start each on
a private server (Xvfb, or a headless Wayland compositor with its
Xwayland), how its session turns the module on (its "way", see
sessions), how to find the X display its programs use, and how to paint
its desktop and shoot what it shows. The desktops run (run), the tests
and the benchmarks start desktops from here."""

from __future__ import annotations

import dataclasses
import os
import pathlib
import re
import shutil
import subprocess
import time
from typing import Callable, Optional, Sequence, TypeVar, Union

from .. import locate, processes, xserver
from ..processes import HarnessError

T = TypeVar("T")

# Seconds a desktop has to start compositing and show its X display.
DESKTOP_START = 30.0
WIDTH, HEIGHT = 1280, 1024


@dataclasses.dataclass
class Desktop:
    name: str
    package: str
    command: str
    session: str  # X11 or Wayland
    way: str  # xsession, systemd or plasma
    start: Start

    @property
    def label(self) -> str:
        names = {"gnome-shell-x11": "GNOME Shell", "gnome-shell-wayland": "GNOME Shell",
                 "kwin_x11": "KWin", "kwin_wayland": "KWin", "picom": "picom, no window manager",
                 "picom-blur": "picom with blur, no window manager"}
        return names.get(self.name, self.name)


class Running:
    """A desktop running: its processes, home and runtime folder, the X
    display its programs use, and how to paint its desktop and shoot it."""

    def __init__(self, registry: processes.Registry, folder: pathlib.Path) -> None:
        self.registry = registry
        self.folder = folder
        self.home = folder / "desktop-home"
        for name in ("", ".config", ".cache", ".local", ".local/share"):
            (self.home / name).mkdir(mode=0o700)
        self.runtime = folder / "runtime"
        self.runtime.mkdir(mode=0o700)
        self.log = folder / "desktop.log"
        self.servers = []
        self.desktop = None
        self.display = None
        self.xauthority = None
        self.x = None
        self.paint = None
        self.shoot = None
        self.wayland = None
        # The Wayland socket the desktop's programs connect to, if it has one.
        self.wayland_socket = None
        self.compositor = None

    def env(self, **extra: Optional[str]) -> dict[str, str]:
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(self.home),
               "XDG_CONFIG_HOME": str(self.home / ".config"), "XDG_CACHE_HOME": str(self.home / ".cache"),
               "XDG_DATA_HOME": str(self.home / ".local/share"), "XDG_RUNTIME_DIR": str(self.runtime),
               "LANG": "C.UTF-8", "NO_AT_BRIDGE": "1"}
        env.update(extra)
        return {k: v for k, v in env.items() if v is not None}

    def xvfb(self) -> xserver.Xvfb:
        server = xserver.Xvfb(self.registry, self.folder, size=(WIDTH, HEIGHT))
        self.servers.append(server)
        return server

    def spawn_desktop(self, argv: Sequence[str], **extra: Optional[str]) -> None:
        """Starts the desktop, in a session bus of its own; its output goes
        to the log, and the bus's address to the folder's file bus."""
        with open(self.log, "a") as log:
            self.desktop = self.registry.spawn(
                ["dbus-run-session", "--", "sh", "-c",
                 'echo "$DBUS_SESSION_BUS_ADDRESS" >"$0/bus"; exec "$@"', str(self.folder), *argv],
                env=self.env(**extra), cwd=self.home, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                start_new_session=True)

    def said(self) -> str:
        return " / ".join(self.log.read_text(errors="replace").strip().splitlines()[-3:])

    def wait(self, what: str, ready: Callable[[], T], timeout: float = DESKTOP_START) -> T:
        """Waits until ready() gives something true, and returns it; a
        desktop that dies or takes longer cannot run here."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = ready()
            if found:
                return found
            if self.desktop is not None and self.desktop.poll() is not None:
                raise HarnessError(f"{what}: the desktop ended ({self.said()})")
            time.sleep(0.1)
        raise HarnessError(f"{what} within {timeout:g} s ({self.said()})")

    def connect(self, display: str, xauthority: Optional[Union[str, os.PathLike[str]]] = None) -> None:
        self.display, self.xauthority = display, xauthority
        self.x = self.wait(f"no answer from the X display {display}",
                           lambda: attempt(lambda: xserver.XConnection(display, xauthority)))

    def desktop_window(self, parts: locate.Parts) -> None:
        """A desktop window showing the root window's background, over
        which compositors that do not paint that themselves show the desktop
        the measurements change."""
        with open(self.folder / "desktop-window.log", "w") as log:
            self.registry.spawn([str(parts.tool("rgba_desktop_window"))],
                                env=self.env(DISPLAY=self.display, XAUTHORITY=self.xauthority),
                                stdin=subprocess.DEVNULL, stdout=log, stderr=log, start_new_session=True)
        self.wait("the desktop window does not show", lambda: any(
            w.wm_class == "RgbaDesktop" for w in self.x.windows()), 10)

    def end(self) -> None:
        """Ends the desktop and waits (5 s at most) until all of it has
        gone: some write their settings into their home as they end."""
        if self.desktop is not None:
            self.registry.stop(self.desktop, grace=5)
        processes.end_processes(lambda pid: processes.environ_value(pid, "HOME")
                                == os.fsencode(self.home))
        if self.x is not None:
            self.x.close()
        for server in self.servers:
            server.end()


def attempt(function: Callable[[], T]) -> Optional[T]:
    try:
        return function()
    except HarnessError:
        return None


def log_match(running: Running, pattern: str) -> Optional[str]:
    found = re.search(pattern, running.log.read_text(errors="replace"), re.M)
    return found.group(1) if found else None


# --- The desktops ----------------------------------------------------------

# How a desktop starts: start(running, parts) sets the display and how to
# paint and shoot.
Start = Callable[[Running, locate.Parts], None]


def x11_window_manager(argv: Sequence[str], desktop_window: bool = True) -> Start:
    def start(running, parts):
        server = running.xvfb()
        running.connect(server.display)
        running.x.warp_pointer(WIDTH - 1, HEIGHT - 1)
        running.spawn_desktop(argv, DISPLAY=server.display)
        running.wait("it does not composite", running.x.composited)
        running.paint, running.shoot = running.x.paint_desktop, running.x.shot
        if desktop_window:
            running.desktop_window(parts)
    return start


def start_picom(running: Running, parts: locate.Parts) -> None:
    server = running.xvfb()
    running.connect(server.display)
    running.x.warp_pointer(WIDTH - 1, HEIGHT - 1)
    running.compositor = xserver.start_picom(running.registry, running.x, running.folder, env=running.env())
    running.paint, running.shoot = running.x.paint_desktop, running.x.shot


# A user's picom that blurs behind translucent windows: a gaussian blur,
# which its XRender back end draws (before picom 10, its experimental one).
# Not dual_kawase, which only its OpenGL back end draws: there, on Xvfb,
# picom 9.1 never shows a GTK 4 program's window.
PICOM_BLUR = 'blur-background = true;\nblur-method = "gaussian";\nblur-size = 12;\nblur-deviation = 5.0;\n'


def start_picom_blur(running: Running, parts: locate.Parts) -> None:
    server = running.xvfb()
    running.connect(server.display)
    running.x.warp_pointer(WIDTH - 1, HEIGHT - 1)
    config = running.folder / "picom.conf"
    config.write_text(PICOM_BLUR)
    version = version_of("picom") or "0"
    options = ["--backend", "xrender"] + (["--experimental-backends"] if int(version.split(".")[0]) < 10
                                          else [])
    running.compositor = xserver.start_picom(running.registry, running.x, running.folder, env=running.env(),
                                             config=config, options=options)
    running.paint, running.shoot = running.x.paint_desktop, running.x.shot


def kwin_blur(running: Running) -> None:
    """Turns on KWin's blur, which it leaves off where OpenGL is drawn in
    software (llvmpipe, as under Xvfb): on a user's desktop it is on."""
    (running.home / ".config/kwinrc").write_text("[Plugins]\nblurEnabled=true\n")


def start_kwin_x11(running: Running, parts: locate.Parts) -> None:
    kwin_blur(running)
    x11_window_manager(["kwin_x11", "--replace"])(running, parts)


def in_session(running: Running, argv: Sequence[str], timeout: float = 30) -> str:
    """Runs a client of the desktop's session (gsettings, a screenshot
    tool) to its end."""
    bus = (running.folder / "bus").read_text().strip()
    return running.registry.run(argv, timeout=timeout, cwd=running.folder, env=running.env(
        DBUS_SESSION_BUS_ADDRESS=bus, WAYLAND_DISPLAY=running.wayland))


def png_shot(running: Running, argv: Sequence[str], path: pathlib.Path) -> xserver.Image:
    """Runs argv, which writes a PNG screenshot to path, and reads it."""
    path.unlink(missing_ok=True)
    in_session(running, argv)
    return read_png(running, path)


def checkers_png(running: Running, colour: tuple[int, int, int],
                 checkers: tuple[tuple[int, int, int], int]) -> pathlib.Path:
    """A PNG of the screen's size, checkered as paint_desktop checkers it,
    for the desktops painted with a picture; readable by every user."""
    other, size = checkers
    rows = []
    for y in range(HEIGHT):
        square = [bytes(colour) * size, bytes(other) * size]
        first = (y // size) % 2
        row = b"".join(square[(first + n) % 2] for n in range(WIDTH // size))
        rows.append(row)
    ppm = running.folder / "checkers.ppm"
    ppm.write_bytes(b"P6\n%d %d\n255\n" % (WIDTH, HEIGHT) + b"".join(rows))
    path = running.folder / ("checkers-%02x%02x%02x.png" % colour)
    running.registry.run(["convert", str(ppm), str(path)], timeout=30)
    path.chmod(0o644)
    return path


def read_png(running: Running, path: pathlib.Path) -> xserver.Image:
    ppm = path.with_suffix(".ppm")
    running.registry.run(["convert", str(path), f"ppm:{ppm}"], timeout=30)
    return xserver.Image.read_ppm(ppm)


def start_gnome_shell_x11(running: Running, parts: locate.Parts) -> None:
    x11_window_manager(["sh", "-c", "DBUS_SYSTEM_BUS_ADDRESS=$DBUS_SESSION_BUS_ADDRESS "
                        "exec gnome-shell --x11 --replace --sm-disable"])(running, parts)
    running.wait("GNOME Shell did not say it started", lambda: log_match(running, r"(GNOME Shell started)"))
    # It starts in its overview, which hides the windows.
    time.sleep(1)
    leave_overview(running)


def leave_overview(running: Running) -> None:
    """GNOME Shell starts in its overview, which hides the windows."""
    in_session(running, ["gdbus", "call", "--session", "--dest", "org.gnome.Shell", "--object-path",
                         "/org/gnome/Shell", "--method", "org.freedesktop.DBus.Properties.Set",
                         "org.gnome.Shell", "OverviewActive", "<false>"])


def wayland(running: Running, argv: Sequence[str], display_pattern: str, **extra: Optional[str]) -> str:
    """Starts a Wayland compositor and waits for the X display of its
    Xwayland in its log."""
    xserver.make_socket_folder()
    running.spawn_desktop(argv, **{"DISPLAY": None, "WAYLAND_DISPLAY": None, **extra})
    return running.wait("no Xwayland", lambda: log_match(running, display_pattern))


def start_weston(running: Running, parts: locate.Parts) -> None:
    config = running.folder / "weston.ini"
    config.write_text("[shell]\nbackground-color=0xff000000\npanel-position=none\n")
    running.wayland = "rgba-desktop"
    # --debug lets weston-screenshooter read the screen.
    display = wayland(running, ["weston", "--backend=headless-backend.so", "--use-pixman", "--xwayland",
                                "--debug", "--socket=rgba-desktop", f"--width={WIDTH}",
                                f"--height={HEIGHT}", f"--config={config}", "--idle-time=0"],
                      r"xserver listening on display (:\d+)")
    running.connect(display)
    running.wayland_socket = running.runtime / running.wayland
    running.paint = running.x.paint_desktop
    shots = running.folder / "shots"
    shots.mkdir()

    def shoot():
        for old in shots.iterdir():
            old.unlink()
        in_session(running, ["sh", "-c", 'cd "$0" && exec weston-screenshooter', str(shots)])
        found = list(shots.glob("*.png"))
        if len(found) != 1:
            raise HarnessError(f"weston-screenshooter wrote {len(found)} screenshots")
        return read_png(running, found[0])

    running.shoot = shoot
    running.desktop_window(parts)


def start_sway(running: Running, parts: locate.Parts) -> None:
    # sway refuses to run as root: root runs it as nobody, in a home of its
    # own, and lets itself into the Xwayland it starts.
    home = running.folder / "sway"
    home.mkdir(mode=0o700)
    display_file = home / "display"
    me = running.registry.run(["id", "-un"], timeout=30).strip()
    (home / "config").write_text("\n".join([
        f"output HEADLESS-1 resolution {WIDTH}x{HEIGHT} bg #ff00ff solid_color",
        # No title bar or border of its own around a window: where one shows
        # is what it changes on the screen.
        "default_border none", "default_floating_border none",
        "xwayland force",
        # Once Xwayland is up, sway starts this with DISPLAY set for it.
        f"exec sh -c 'xhost +si:localuser:{me} >/dev/null && echo \"$DISPLAY\" >{display_file}'", ""]))
    xserver.make_socket_folder()
    as_user = []
    if os.geteuid() == 0:
        running.folder.chmod(0o711)
        shutil.chown(home, 65534, 65534)
        for path in home.iterdir():
            shutil.chown(path, 65534, 65534)
        as_user = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
    with open(running.log, "a") as log:
        running.desktop = running.registry.spawn(
            [*as_user, "sway", "--config", str(home / "config")],
            env={"PATH": os.environ.get("PATH", ""), "HOME": str(home), "XDG_RUNTIME_DIR": str(home),
                 "WLR_BACKENDS": "headless", "WLR_RENDERER": "pixman", "WLR_LIBINPUT_NO_DEVICES": "1"},
            stdin=subprocess.DEVNULL, stdout=log, stderr=log, start_new_session=True)
    display = running.wait("sway did not start Xwayland", lambda: display_file.exists()
                           and display_file.read_text().strip())
    running.connect(display)
    sockets = sorted(home.glob("wayland-*[0-9]"))
    ipc = sorted(home.glob("sway-ipc.*.sock"))
    if not sockets or not ipc:
        raise HarnessError("sway made no Wayland or IPC socket")
    running.wayland_socket = sockets[0]
    env = {"PATH": os.environ.get("PATH", ""), "XDG_RUNTIME_DIR": str(home),
           "WAYLAND_DISPLAY": sockets[0].name, "SWAYSOCK": str(ipc[0])}

    def paint(colour, checkers=None):
        background = "#%02x%02x%02x solid_color" % colour if checkers is None else \
            f"{checkers_png(running, colour, checkers)} tile"
        running.registry.run(["swaymsg", f"output * bg {background}"], timeout=30, env=env)

    def shoot():
        path = running.folder / "grim.ppm"
        running.registry.run(["grim", "-t", "ppm", str(path)], timeout=30, env=env)
        return xserver.Image.read_ppm(path)

    running.paint, running.shoot = paint, shoot
    # Off every window, where it shows no tooltip.
    running.registry.run(["swaymsg", f"seat - cursor set {WIDTH - 1} {HEIGHT - 1}"], timeout=30, env=env)


def start_gnome_shell_wayland(running: Running, parts: locate.Parts) -> None:
    running.wayland = "wayland-0"
    display = wayland(running, ["sh", "-c", "DBUS_SYSTEM_BUS_ADDRESS=$DBUS_SESSION_BUS_ADDRESS exec "
                                "gnome-shell --headless --wayland "
                                f"--virtual-monitor {WIDTH}x{HEIGHT} --sm-disable"],
                      r"Using public X11 display (:\d+)")
    # Its Xwayland wants the key it writes into the runtime folder.
    xauthority = running.wait("no key for Xwayland", lambda: next(
        iter(running.runtime.glob(".mutter-Xwaylandauth.*")), None))
    running.connect(display, xauthority)
    running.wayland_socket = running.runtime / running.wayland
    running.wait("GNOME Shell did not say it started", lambda: log_match(running, r"(GNOME Shell started)"))
    time.sleep(1)
    leave_overview(running)
    # Its own desktop, painted one colour: GNOME Shell 48 on Wayland shows
    # no X11 desktop window.
    for key in ("picture-uri", "picture-uri-dark"):
        in_session(running, ["gsettings", "set", "org.gnome.desktop.background", key, ""])
    in_session(running, ["gsettings", "set", "org.gnome.desktop.background", "color-shading-type", "solid"])

    def paint(colour, checkers=None):
        # A picture tiled at its own size, or none.
        uri = "" if checkers is None else checkers_png(running, colour, checkers).as_uri()
        for key in ("picture-uri", "picture-uri-dark"):
            in_session(running, ["gsettings", "set", "org.gnome.desktop.background", key, uri])
        in_session(running, ["gsettings", "set", "org.gnome.desktop.background", "picture-options",
                             "wallpaper"])
        in_session(running, ["gsettings", "set", "org.gnome.desktop.background", "primary-color",
                             "#%02x%02x%02x" % colour])

    # GNOME Shell lets only a few programs take screenshots, gnome-screenshot
    # among them.
    path = running.folder / "shot.png"
    running.paint = paint
    running.shoot = lambda: png_shot(running, ["gnome-screenshot", "-f", str(path)], path)


def start_kwin_wayland(running: Running, parts: locate.Parts) -> None:
    kwin_blur(running)
    # KWin's virtual backend has no screenshot interface: it runs in a
    # window on an Xvfb, whose screen shows what it composites.
    outer = running.xvfb()
    outer_x = xserver.XConnection(outer.display)
    running.wayland = "rgba-desktop"
    # A copy without the capability (cap_sys_resource) that the binary asks
    # for, which a container may not grant.
    kwin = running.folder / "kwin_wayland"
    shutil.copy(shutil.which("kwin_wayland"), kwin)
    display = wayland(running, [str(kwin), "--x11-display", outer.display, "--xwayland", "--socket",
                                "rgba-desktop", "--width", str(WIDTH), "--height", str(HEIGHT),
                                "sh -c 'echo \"Xwayland display $DISPLAY\"'"],
                      r"^Xwayland display (:\d+)$", DISPLAY=outer.display)
    running.connect(display)
    running.wayland_socket = running.runtime / running.wayland
    running.paint, running.shoot = running.x.paint_desktop, outer_x.shot
    running.desktop_window(parts)


DESKTOPS = [
    Desktop("picom", "picom", "picom", "X11", "xsession", start_picom),
    Desktop("picom-blur", "picom", "picom", "X11", "xsession", start_picom_blur),
    Desktop("xfwm4", "xfwm4", "xfwm4", "X11", "xsession",
            x11_window_manager(["xfwm4", "--compositor=on", "--sm-client-disable"])),
    Desktop("mutter", "mutter", "mutter", "X11", "xsession",
            x11_window_manager(["mutter", "--x11", "--replace", "--sm-disable"])),
    Desktop("gnome-shell-x11", "gnome-shell", "gnome-shell", "X11", "xsession", start_gnome_shell_x11),
    Desktop("kwin_x11", "kwin-x11", "kwin_x11", "X11", "xsession", start_kwin_x11),
    Desktop("marco", "marco", "marco", "X11", "xsession",
            x11_window_manager(["marco", "--composite", "--replace", "--sm-disable"])),
    Desktop("metacity", "metacity", "metacity", "X11", "xsession",
            x11_window_manager(["metacity", "--composite", "--replace", "--sm-disable"])),
    Desktop("muffin", "muffin", "muffin", "X11", "xsession",
            x11_window_manager(["muffin", "--x11", "--replace", "--sm-disable"])),
    Desktop("compiz", "compiz-core", "compiz", "X11", "xsession",
            x11_window_manager(["compiz", "--replace", "--sm-disable", "ccp", "composite", "opengl",
                                "decoration", "move", "place", "resize", "blur"])),
    Desktop("weston", "weston", "weston", "Wayland", "systemd", start_weston),
    Desktop("sway", "sway", "sway", "Wayland", "systemd", start_sway),
    Desktop("gnome-shell-wayland", "gnome-shell", "gnome-shell", "Wayland", "systemd",
            start_gnome_shell_wayland),
    Desktop("kwin_wayland", "kwin-wayland", "kwin_wayland", "Wayland", "plasma", start_kwin_wayland),
]


def version_of(package: str) -> Optional[str]:
    done = subprocess.run(["dpkg-query", "-W", "-f=${Version}", package], capture_output=True, text=True,
                          timeout=30)
    return re.sub(r"^\d+:|-[^-]*$", "", done.stdout) if done.returncode == 0 else None
