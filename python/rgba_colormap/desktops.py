"""The compositing desktops Debian ships, as data, and the run that
measures the module on each of them.

A desktop says how to start it on a private server (Xvfb, or a headless
Wayland compositor with its Xwayland), how its session turns the module on
(its "way"), how to find the X display its programs use, and how to paint
its desktop and shoot what it shows. Each desktop gets a fresh home and
session bus; on it, stock programs run with the example theme, the module
turned on the way that desktop's session does it, with GTK_RGBA_APPS
choosing the program and then leaving it out. Each program starts as the
desktop's session would start it: in a Wayland session with both
WAYLAND_DISPLAY and DISPLAY, where GTK 3 and 4 are Wayland clients and GTK
2 goes through Xwayland; the run records where it ran, and whether the
compositor blurs what shows through its glass (glass.contrast_kept).

The ways:
  xsession  ~/.xsessionrc, then the Xsession.d script, as Xsession(5)
            sources them (the X11 desktops);
  systemd   ~/.config/environment.d, then the user manager's environment
            generators, ours among them, run by systemd's own code
            (systemd-analyze) (GNOME on Wayland, sway, weston);
  plasma    ~/.profile, then plasma-workspace/env, sourced as startplasma
            does (KWin on Wayland).
"""

import argparse
import dataclasses
import json
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import time
import traceback

from . import glass, locate, processes, runs, verdict, xserver
from .processes import HarnessError, Interrupted

# Seconds a desktop has to start compositing and show its X display.
DESKTOP_START = 30.0
# The programs measured, each a stock program of its toolkit that Debian
# 12 and 13 ship, with bars, notebooks and views.
PROGRAMS = {"gtk2": "searchmonkey", "gtk3": "gtk3-widget-factory", "gtk4": "gtk4-widget-factory"}
WIDTH, HEIGHT = 1280, 1024
SCRIPT = "60rgba-colormap"


@dataclasses.dataclass
class Desktop:
    name: str
    package: str
    command: str
    session: str  # X11 or Wayland
    way: str  # xsession, systemd or plasma
    start: object  # start(Running): sets the display and how to paint and shoot

    @property
    def label(self):
        names = {"gnome-shell-x11": "GNOME Shell", "gnome-shell-wayland": "GNOME Shell",
                 "kwin_x11": "KWin", "kwin_wayland": "KWin", "picom": "picom, no window manager",
                 "picom-blur": "picom with blur, no window manager"}
        return names.get(self.name, self.name)


class Running:
    """A desktop running: its processes, home and runtime folder, the X
    display its programs use, and how to paint its desktop and shoot it."""

    def __init__(self, registry, folder):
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

    def env(self, **extra):
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(self.home),
               "XDG_CONFIG_HOME": str(self.home / ".config"), "XDG_CACHE_HOME": str(self.home / ".cache"),
               "XDG_DATA_HOME": str(self.home / ".local/share"), "XDG_RUNTIME_DIR": str(self.runtime),
               "LANG": "C.UTF-8", "NO_AT_BRIDGE": "1"}
        env.update(extra)
        return {k: v for k, v in env.items() if v is not None}

    def xvfb(self):
        server = xserver.Xvfb(self.registry, self.folder, size=(WIDTH, HEIGHT))
        self.servers.append(server)
        return server

    def spawn_desktop(self, argv, **extra):
        """Starts the desktop, in a session bus of its own; its output goes
        to the log, and the bus's address to the folder's file bus."""
        with open(self.log, "a") as log:
            self.desktop = self.registry.spawn(
                ["dbus-run-session", "--", "sh", "-c",
                 'echo "$DBUS_SESSION_BUS_ADDRESS" >"$0/bus"; exec "$@"', str(self.folder), *argv],
                env=self.env(**extra), cwd=self.home, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                start_new_session=True)

    def said(self):
        return " / ".join(self.log.read_text(errors="replace").strip().splitlines()[-3:])

    def wait(self, what, ready, timeout=DESKTOP_START):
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

    def connect(self, display, xauthority=None):
        self.display, self.xauthority = display, xauthority
        self.x = self.wait(f"no answer from the X display {display}",
                           lambda: attempt(lambda: xserver.XConnection(display, xauthority)))

    def desktop_window(self, parts):
        """A desktop window showing the root window's background, over
        which compositors that do not paint that themselves show the desktop
        the measurements change."""
        with open(self.folder / "desktop-window.log", "w") as log:
            self.registry.spawn([str(parts.tool("rgba_desktop_window"))],
                                env=self.env(DISPLAY=self.display, XAUTHORITY=self.xauthority),
                                stdin=subprocess.DEVNULL, stdout=log, stderr=log, start_new_session=True)
        self.wait("the desktop window does not show", lambda: any(
            w.wm_class == "RgbaDesktop" for w in self.x.windows()), 10)

    def end(self):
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


def attempt(function):
    try:
        return function()
    except HarnessError:
        return None


def log_match(running, pattern):
    found = re.search(pattern, running.log.read_text(errors="replace"), re.M)
    return found.group(1) if found else None


# --- The desktops ----------------------------------------------------------

def x11_window_manager(argv, desktop_window=True):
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


def start_picom(running, parts):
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


def start_picom_blur(running, parts):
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


def kwin_blur(running):
    """Turns on KWin's blur, which it leaves off where OpenGL is drawn in
    software (llvmpipe, as under Xvfb): on a user's desktop it is on."""
    (running.home / ".config/kwinrc").write_text("[Plugins]\nblurEnabled=true\n")


def start_kwin_x11(running, parts):
    kwin_blur(running)
    x11_window_manager(["kwin_x11", "--replace"])(running, parts)


def in_session(running, argv, timeout=30):
    """Runs a client of the desktop's session (gsettings, a screenshot
    tool) to its end."""
    bus = (running.folder / "bus").read_text().strip()
    return running.registry.run(argv, timeout=timeout, cwd=running.folder, env=running.env(
        DBUS_SESSION_BUS_ADDRESS=bus, WAYLAND_DISPLAY=running.wayland))


def png_shot(running, argv, path):
    """Runs argv, which writes a PNG screenshot to path, and reads it."""
    path.unlink(missing_ok=True)
    in_session(running, argv)
    return read_png(running, path)


def checkers_png(running, colour, checkers):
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


def read_png(running, path):
    ppm = path.with_suffix(".ppm")
    running.registry.run(["convert", str(path), f"ppm:{ppm}"], timeout=30)
    return xserver.Image.read_ppm(ppm)


def start_gnome_shell_x11(running, parts):
    x11_window_manager(["sh", "-c", "DBUS_SYSTEM_BUS_ADDRESS=$DBUS_SESSION_BUS_ADDRESS "
                        "exec gnome-shell --x11 --replace --sm-disable"])(running, parts)
    running.wait("GNOME Shell did not say it started", lambda: log_match(running, r"(GNOME Shell started)"))
    # It starts in its overview, which hides the windows.
    time.sleep(1)
    leave_overview(running)


def leave_overview(running):
    """GNOME Shell starts in its overview, which hides the windows."""
    in_session(running, ["gdbus", "call", "--session", "--dest", "org.gnome.Shell", "--object-path",
                         "/org/gnome/Shell", "--method", "org.freedesktop.DBus.Properties.Set",
                         "org.gnome.Shell", "OverviewActive", "<false>"])


def wayland(running, argv, display_pattern, **extra):
    """Starts a Wayland compositor and waits for the X display of its
    Xwayland in its log."""
    xserver.make_socket_folder()
    running.spawn_desktop(argv, **{"DISPLAY": None, "WAYLAND_DISPLAY": None, **extra})
    return running.wait("no Xwayland", lambda: log_match(running, display_pattern))


def start_weston(running, parts):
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


def start_sway(running, parts):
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


def start_gnome_shell_wayland(running, parts):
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


def start_kwin_wayland(running, parts):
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


# --- Turning the module on as a session does ------------------------------

class Stage:
    """This checkout's install, staged in a folder: the module, the session
    scripts, the generator and the theme, which GTK_PATH and
    GTK_DATA_PREFIX point into."""

    def __init__(self, registry, build, folder):
        self.root = folder / "stage"
        # All of it: the run builds only the parts it runs itself.
        registry.run(["cmake", "--build", str(build)], timeout=locate.BUILD_TIMEOUT)
        registry.run(["cmake", "--install", str(build)], timeout=120,
                     env=dict(os.environ, DESTDIR=str(self.root)))
        self.xsession_script = self.root / "etc/X11/Xsession.d" / SCRIPT
        self.plasma_script = self.root / "etc/xdg/plasma-workspace/env" / f"{SCRIPT}.sh"
        self.generator = self.root / "usr/lib/systemd/user-environment-generators" / SCRIPT
        self.data_prefix = self.root / "usr"
        self.stylesheets = {toolkit: self.root / f"usr/share/rgba-colormap/{folder}/glass.css"
                            for toolkit, folder in (("gtk3", "gtk-3.0"), ("gtk4", "gtk-4.0"))}
        # The folder each toolkit's GTK_PATH names: GTK 2 and 3 load the
        # module from its modules folder by the short name the session
        # scripts give it, GTK 4 from its input method modules folder
        # whenever it is installed.
        self.module_folders = {}
        for toolkit, pattern, up in (("gtk2", "gtk-2.0/modules", 2), ("gtk3", "gtk-3.0/modules", 2),
                                     ("gtk4", "gtk-4.0/4.0.0/immodules", 3)):
            found = sorted(self.root.glob(f"usr/lib/**/{pattern}/{locate.MODULE}"))
            if found:
                self.module_folders[toolkit] = found[0].parents[up - 1]
        for path in (self.xsession_script, self.plasma_script, self.generator):
            if not path.exists():
                raise HarnessError(f"the staged install has no {path.relative_to(self.root)}")
        # What Debian 12's startplasma runs to source plasma-workspace/env/*.sh
        # (plasma-workspace 5.27, libexec/plasma-sourceenv.sh), whose output
        # it takes as its own environment.
        self.sourceenv = folder / "plasma-sourceenv.sh"
        self.sourceenv.write_text("for i in $@\ndo\n    . $i >/dev/null\ndone\nenv -0\n")

    def has(self, toolkit):
        """Whether the checkout has what a program of toolkit is measured
        with: its module and, but for GTK 2's theme, its stylesheet."""
        return toolkit in self.module_folders and (toolkit not in self.stylesheets
                                                   or self.stylesheets[toolkit].is_file())


ENV_D_GENERATOR = "/usr/lib/systemd/user-environment-generators/30-systemd-environment-d-generator"


def session_environment(registry, stage, way, home, base):
    """The environment that a session started way gives its programs, when
    the user's home has set GTK_RGBA_APPS its way and the session starts
    with base."""
    start = ["env", "-i", *(f"{k}={v}" for k, v in base.items()), f"HOME={home}"]
    if way == "xsession":
        out = registry.run([*start, "sh", "-e", "-c", '. "$HOME/.xsessionrc"; . "$1"; exec env -0', "_",
                            str(stage.xsession_script)], timeout=30)
    elif way == "plasma":
        out = registry.run([*start, "sh", "-c", '. "$HOME/.profile"; exec sh "$1" "$2"', "_",
                            str(stage.sourceenv), str(stage.plasma_script)], timeout=30)
    else:
        # systemd-analyze verify starts a user manager in test mode, which
        # runs the environment generators and hands what they built to the
        # unit generators, where one writes it down.
        manager = pathlib.Path(f"{home}.manager")
        for name in ("generators", "unit-generators", "units"):
            (manager / name).mkdir(parents=True)
        for generator in (ENV_D_GENERATOR, stage.generator):
            (manager / "generators" / pathlib.Path(generator).name).symlink_to(generator)
        written = manager / "environment"
        writer = manager / "unit-generators/write-down"
        writer.write_text(f'#!/bin/sh\nenv -0 >"{written}"\n')
        writer.chmod(0o755)
        (manager / "units/probe.service").write_text("[Service]\nExecStart=/bin/true\n")
        registry.run([*start, f"XDG_CONFIG_HOME={home}/.config",
                      f"SYSTEMD_ENVIRONMENT_GENERATOR_PATH={manager}/generators",
                      f"SYSTEMD_GENERATOR_PATH={manager}/unit-generators",
                      "systemd-analyze", "--user", "verify", "--generators=yes",
                      str(manager / "units/probe.service")], timeout=60)
        if not written.exists():
            raise HarnessError("the user manager ran no unit generator: no environment to read")
        out = written.read_text(errors="surrogateescape")
    return dict(entry.split("=", 1) for entry in out.split("\0") if "=" in entry)


# --- Measuring programs ------------------------------------------------------

@dataclasses.dataclass
class Showing:
    """What a program showed on a desktop, chosen or left out."""
    notice: bool = False
    # The depths of its X windows: a Wayland client has none.
    depths: list = dataclasses.field(default_factory=list)
    see_through: float = 0.0
    through: float = None
    troubles: list = dataclasses.field(default_factory=list)
    shows_through: bool = False
    # GTK 3 gives the windows it decorates itself, with shadows the window
    # manager composites, the RGBA visual whether chosen or not.
    decorated: bool = False
    # Where GDK put its windows: x11 or wayland; None when it showed none.
    backend: str = None
    # The contrast of a checkered desktop its glass keeps (1 unblurred), and
    # what that reads as (glass.blur_seen); None where no glass showed.
    contrast_kept: float = None
    blur: str = None


# What the runs add to each stylesheet in a Wayland session. There GTK
# draws a window's shadow into its surface, and no compositor here tells
# where in that surface the window lies (X has _GTK_FRAME_EXTENTS): without
# the shadow the surface is the window, as the shots find it.
NO_SHADOWS = {"gtk3": "decoration, decoration:backdrop { box-shadow: none; margin: 0; }\n",
              "gtk4": "window.csd, window.csd:backdrop { box-shadow: none; margin: 0; }\n"}


def show_program(running, stage, desktop, program, toolkit, apps, label):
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
    if not shows_through(measured):
        kept = None
    return Showing(f"progname={program}; RGBA=on" in text.splitlines(),
                   [w.depth for w in windows if w.depth is not None],
                   round(measured.share, 4), measured.typical(),
                   verdict.trouble_lines(pathlib.Path(f"{prefix}.err").read_text(errors="replace")),
                   shows_through(measured), any(w.frame for w in windows), backend,
                   None if kept is None else round(kept, 3), glass.blur_seen(kept))


def shows_through(measured):
    """Whether the desktop shows through the windows, by the survey's
    measure."""
    return measured.see_through > max(verdict.SEE_THROUGH_LEAST, verdict.SEE_THROUGH_SHARE * measured.pixels)


def outcome(program, toolkit, chosen, left_out):
    """The verdict on a program on a desktop, with its problems. A program
    that shows no window even when left out tells nothing of the module: it
    could not run on that desktop here."""
    if left_out.backend is None:
        return "error", [f"{program} showed no window on this desktop, even when left out"]
    problems = judge(toolkit, chosen, left_out)
    return ("breaks" if problems else "works"), problems


def judge(toolkit, chosen, left_out):
    """The problems of a program of toolkit on a desktop: [] when it works.
    Depths are X's alone: every Wayland surface has alpha. Left out, GTK 4
    gives its X windows alpha all the same, and GTK 3 those it decorates
    itself: there only what shows through tells."""
    problems = []
    if not chosen.notice:
        problems.append("no notice")
    if left_out.notice:
        problems.append("a notice when left out")
    if chosen.backend is None:
        problems.append("no window")
    elif chosen.backend != left_out.backend:
        problems.append(f"on {chosen.backend} chosen, on {left_out.backend} left out")
    if chosen.backend == "x11" and set(chosen.depths) != {32}:
        problems.append(f"chosen, depths {','.join(map(str, chosen.depths)) or 'none'}")
    alpha_anyway = toolkit == "gtk4" or left_out.decorated
    if left_out.backend == "x11" and set(left_out.depths) - {24} - ({32} if alpha_anyway else set()):
        problems.append(f"left out, depths {','.join(map(str, left_out.depths)) or 'none'}")
    if not chosen.shows_through:
        problems.append("the desktop does not show through")
    if left_out.shows_through:
        problems.append("the desktop shows through when left out")
    if new_stderr(chosen, left_out):
        problems.append("new on stderr")
    return problems


def new_stderr(chosen, left_out):
    before = {verdict.normalise(line) for line in left_out.troubles}
    return [verdict.shown(line) for line in chosen.troubles if verdict.normalise(line) not in before]


def version_of(package):
    done = subprocess.run(["dpkg-query", "-W", "-f=${Version}", package], capture_output=True, text=True,
                          timeout=30)
    return re.sub(r"^\d+:|-[^-]*$", "", done.stdout) if done.returncode == 0 else None


def measure(registry, parts, stage, desktop, scratch):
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
            found, problems = outcome(program, toolkit, chosen, left_out)
            records.append(dict(record, verdict=found, problems=problems,
                                chosen=dataclasses.asdict(chosen), left_out=dataclasses.asdict(left_out),
                                new_stderr=new_stderr(chosen, left_out)))
    finally:
        running.end()
        keep = os.environ.get("RGBA_DESKTOPS_KEEP")
        if keep:
            target = pathlib.Path(keep) / desktop.name
            shutil.rmtree(target, ignore_errors=True)
            shutil.copytree(folder, target, symlinks=True, ignore_dangling_symlinks=True, ignore=kept_not)
        shutil.rmtree(folder, ignore_errors=True)
    return records


def kept_not(folder, names):
    """What RGBA_DESKTOPS_KEEP leaves behind: the sockets a compositor
    leaves, which cannot be copied, and the bulky folders."""
    bulky = shutil.ignore_patterns("*.manager", "stage", "desktop-home", "sway")(folder, names)
    return bulky | {name for name in names if not (pathlib.Path(folder) / name).is_symlink()
                    and not (pathlib.Path(folder) / name).is_dir()
                    and not (pathlib.Path(folder) / name).is_file()}


def guarded(registry, parts, stage, desktop, scratch):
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


def main():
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
