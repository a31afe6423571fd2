"""Private X servers and what the tools ask of an X server, through one
connection each: the windows programs show, their depths and places,
whether a compositing manager runs, screenshots as the compositor shows
the screen, and the desktop's colour."""

from __future__ import annotations

import collections
import os
import pathlib
import select
import subprocess
import threading
import time

import xcffib
import xcffib.res
import xcffib.xproto
from typing import Callable, Optional, Sequence, Union
from xcffib.xproto import Atom, ImageFormat

from .processes import HarnessError, Registry

# How long an X server or a compositor has to start.
SERVER_START = 20.0
COMPOSITOR_START = 10.0
# A compositor that gives up as it starts on a busy machine gets this many
# tries in all.
COMPOSITOR_TRIES = 3

# frame: the shadow GTK 3 draws around a window it decorates itself
# (_GTK_FRAME_EXTENTS: left, right, top, bottom), or None.
Window = collections.namedtuple("Window", "id depth x y width height wm_class pid frame",
                                defaults=(None,))


def _area(window):
    """The window's content, on the screen: without a shadow of its own."""
    left, right, top, bottom = window.frame or (0, 0, 0, 0)
    return (window.x + left, window.y + top, max(0, window.width - left - right),
            max(0, window.height - top - bottom))


Window.area = property(_area)

_environment_lock = threading.Lock()
# What X answers about a window that went away while it was asked about.
GONE = (xcffib.xproto.WindowError, xcffib.xproto.DrawableError)


class Image:
    """A screenshot: width, height and the pixels, 4 bytes each, blue,
    green, red and one unused, as X hands them over."""

    def __init__(self, width: int, height: int, bgrx: bytes) -> None:
        self.width, self.height, self.bgrx = width, height, bgrx

    def __eq__(self, other):
        return isinstance(other, Image) and (self.width, self.height, self.bgrx) == \
            (other.width, other.height, other.bgrx)

    def pixel(self, x: int, y: int) -> tuple[int, int, int]:
        """(red, green, blue) at x, y."""
        at = (y * self.width + x) * 4
        blue, green, red = self.bgrx[at:at + 3]
        return red, green, blue

    def rgb(self) -> bytes:
        rgb = bytearray(self.width * self.height * 3)
        rgb[0::3] = self.bgrx[2::4]
        rgb[1::3] = self.bgrx[1::4]
        rgb[2::3] = self.bgrx[0::4]
        return bytes(rgb)

    def write_ppm(self, path: Union[str, os.PathLike[str]]) -> None:
        with open(path, "wb") as f:
            f.write(b"P6\n%d %d\n255\n" % (self.width, self.height))
            f.write(self.rgb())

    @classmethod
    def read_ppm(cls, path: Union[str, os.PathLike[str]]) -> Image:
        """A binary PPM, as written by write_ppm or ImageMagick."""
        data = pathlib.Path(path).read_bytes()
        fields, at = [], 2
        if data[:2] != b"P6":
            raise HarnessError(f"{path} is not a binary PPM")
        while len(fields) < 3:
            while data[at:at + 1].isspace():
                at += 1
            if data[at:at + 1] == b"#":
                at = data.index(b"\n", at)
                continue
            end = at
            while data[end:end + 1].isdigit():
                end += 1
            fields.append(int(data[at:end]))
            at = end
        width, height, maxval = fields
        if maxval != 255:
            raise HarnessError(f"{path} has {maxval + 1} levels a channel, not 256")
        rgb = data[at + 1:at + 1 + width * height * 3]
        bgrx = bytearray(width * height * 4)
        bgrx[0::4] = rgb[2::3]
        bgrx[1::4] = rgb[1::3]
        bgrx[2::4] = rgb[0::3]
        return cls(width, height, bytes(bgrx))


class XConnection:
    """One connection to an X server's default screen."""

    def __init__(self, display: str, xauthority: Optional[Union[str, os.PathLike[str]]] = None) -> None:
        self.display = display
        try:
            if xauthority is None:
                self.conn = xcffib.connect(display=display)
            else:
                # libxcb reads the cookie's file from the environment.
                with _environment_lock:
                    saved = os.environ.get("XAUTHORITY")
                    os.environ["XAUTHORITY"] = str(xauthority)
                    try:
                        self.conn = xcffib.connect(display=display)
                    finally:
                        if saved is None:
                            del os.environ["XAUTHORITY"]
                        else:
                            os.environ["XAUTHORITY"] = saved
        except xcffib.ConnectionException as error:
            raise HarnessError(f"cannot connect to the X server {display}: {error}") from None
        self.core = self.conn.core
        setup = self.conn.get_setup()
        self.screen_number = int(display.rpartition(".")[2]) if "." in display.rpartition(":")[2] \
            else 0
        screen = setup.roots[self.screen_number]
        self.root = screen.root
        self.width, self.height = screen.width_in_pixels, screen.height_in_pixels
        self.root_depth = screen.root_depth
        self.rgba_visual = any(depth.depth == 32 and any(v._class == xcffib.xproto.VisualClass.TrueColor
                                                         for v in depth.visuals)
                               for depth in screen.allowed_depths)
        self.black, self.white = screen.black_pixel, screen.white_pixel
        self.atoms = {}
        self.desktop_pixmap = None
        self.lock = threading.Lock()

    def close(self) -> None:
        try:
            self.conn.disconnect()
        except Exception:  # already gone with its server
            pass

    def _checked(self, what, function):
        with self.lock:
            try:
                return function()
            except (xcffib.ConnectionException, xcffib.XcffibException) as error:
                raise HarnessError(f"{what} on {self.display} failed: {error!r}") from None

    def atom(self, name: str) -> int:
        if name not in self.atoms:
            self.atoms[name] = self.core.InternAtom(False, len(name), name).reply().atom
        return self.atoms[name]

    def composited(self) -> bool:
        """Whether a compositing manager runs on the screen, the way GTK
        asks: someone owns _NET_WM_CM_S<screen>."""
        return self._checked("asking for the compositing manager", lambda: self.core.GetSelectionOwner(
            self.atom(f"_NET_WM_CM_S{self.screen_number}")).reply().owner != 0)

    def windows(self) -> list[Window]:
        """The viewable windows programs show: the root window's children
        that have a class (WM_CLASS), or, below a window manager's frames,
        the windows it manages (WM_STATE); bottom to top. Tooltips are left
        out: whether one shows depends on where the pointer happens to be."""
        return self._checked("listing the windows", self._windows)

    def _windows(self):
        core = self.core
        wm_class, wm_state, wm_pid, wm_type, tooltip, extents = (self.atom(name) for name in (
            "WM_CLASS", "WM_STATE", "_NET_WM_PID", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_TOOLTIP",
            "_GTK_FRAME_EXTENTS"))

        def look(parents, levels):
            """The client windows among the children of parents, each with
            its class and whether a window manager manages it."""
            trees = [core.QueryTree(parent) for parent in parents]
            children = [child for tree in trees for child in tree.reply().children]
            cookies = [(child, core.GetWindowAttributes(child),
                        core.GetProperty(False, child, wm_class, Atom.STRING, 0, 256),
                        core.GetProperty(False, child, wm_state, wm_state, 0, 2))
                       for child in children]
            found, frames = [], []
            for child, attributes, klass, state in cookies:
                try:
                    attributes = attributes.reply()
                    klass, state = klass.reply(), state.reply()
                except GONE:
                    continue  # gone meanwhile
                if attributes.map_state != xcffib.xproto.MapState.Viewable:
                    continue
                name = klass.value.raw if klass.value_len else b""
                if state.value_len:
                    found.append((child, name, True))
                elif klass.value_len:
                    # A frame may have a class of its own, when a program
                    # draws it for the window manager (mutter's
                    # mutter-x11-frames does): the window it frames is the
                    # program's.
                    managed = [] if attributes.override_redirect or levels <= 1 else \
                        [w for w in look([child], levels - 1) if w[2]]
                    found += managed or [(child, name, False)]
                elif levels > 1:
                    frames.append(child)
            if frames:
                found += look(frames, levels - 1)
            return found

        windows = []
        for window, klass, _ in look([self.root], 3):
            try:
                geometry = core.GetGeometry(window).reply()
                place = core.TranslateCoordinates(window, self.root, 0, 0).reply()
                pid = core.GetProperty(False, window, wm_pid, Atom.CARDINAL, 0, 1).reply()
                kind = core.GetProperty(False, window, wm_type, Atom.ATOM, 0, 8).reply()
                frame = core.GetProperty(False, window, extents, Atom.CARDINAL, 0, 4).reply()
            except GONE:
                continue
            if kind.value_len and tooltip in kind.value.to_atoms():
                continue
            names = klass.rstrip(b"\0").split(b"\0")
            windows.append(Window(
                window, geometry.depth, place.dst_x, place.dst_y, geometry.width, geometry.height,
                names[-1].decode("utf-8", "replace"),
                pid.value.to_atoms()[0] if pid.value_len else None,
                tuple(frame.value.to_atoms()) if frame.value_len == 4 else None))
        return windows

    def client_pids(self) -> dict[int, int]:
        """The process ids of the server's local clients (X-Resource): a
        program that is one of them talks X, whether it shows a window or
        not."""

        def ask():
            res = self.conn(xcffib.res.key)
            spec = xcffib.res.ClientIdSpec.synthetic(0, xcffib.res.ClientIdMask.LocalClientPID)
            reply = res.QueryClientIds(1, [spec]).reply()
            return {value.value[0] for value in reply.ids
                    if value.spec.mask & xcffib.res.ClientIdMask.LocalClientPID and value.length == 4}

        return self._checked("listing the clients", ask)

    def shot(self) -> Image:
        """The screen as the compositing manager shows it. (Reading each
        window on its own, as xwd does where depths differ, never shows a
        translucent window as it looks.)"""

        def get():
            reply = self.core.GetImage(ImageFormat.ZPixmap, self.root, 0, 0, self.width, self.height,
                                       0xFFFFFFFF).reply()
            if reply.depth != 24 and reply.depth != 32:
                raise HarnessError(f"the screen of {self.display} has depth {reply.depth}, not 24")
            return reply.data.raw if hasattr(reply.data, "raw") else bytes(reply.data)

        return Image(self.width, self.height, bytes(self._checked("a screenshot", get)))

    def paint_desktop(self, colour: tuple[int, int, int],
                      checkers: Optional[tuple[tuple[int, int, int], int]] = None) -> None:
        """Paints the desktop one colour (red, green, blue), or checkered
        with a second colour in squares of checkers[1] pixels, the way
        desktops do it: a pixmap in _XROOTPMAP_ID (which compositing
        managers paint beneath the windows) that is also the root window's
        background."""

        def paint():
            core = self.core
            pixmap = self.conn.generate_id()
            core.CreatePixmap(self.root_depth, pixmap, self.root, self.width, self.height)
            gc = self.conn.generate_id()
            core.CreateGC(gc, pixmap, xcffib.xproto.GC.Foreground, [pixel(colour)])
            core.PolyFillRectangle(pixmap, gc, 1, [xcffib.xproto.RECTANGLE.synthetic(
                0, 0, self.width, self.height)])
            if checkers is not None:
                other, size = checkers
                core.ChangeGC(gc, xcffib.xproto.GC.Foreground, [pixel(other)])
                squares = [xcffib.xproto.RECTANGLE.synthetic(x, y, size, size)
                           for y in range(0, self.height, size) for x in range(0, self.width, size)
                           if (x // size + y // size) % 2]
                for at in range(0, len(squares), 1000):
                    core.PolyFillRectangle(pixmap, gc, len(squares[at:at + 1000]),
                                           squares[at:at + 1000])
            core.FreeGC(gc)
            for name in ("_XROOTPMAP_ID", "ESETROOT_PMAP_ID"):
                core.ChangeProperty(xcffib.xproto.PropMode.Replace, self.root, self.atom(name),
                                    Atom.PIXMAP, 32, 1, [pixmap])
            core.ChangeWindowAttributes(self.root, xcffib.xproto.CW.BackPixmap, [pixmap])
            core.ClearArea(False, self.root, 0, 0, 0, 0)
            if self.desktop_pixmap is not None:
                core.FreePixmap(self.desktop_pixmap)
            self.desktop_pixmap = pixmap
            # A round trip: the server has done all of it when this returns.
            core.GetInputFocus().reply()

        self._checked("painting the desktop", paint)

    def warp_pointer(self, x: int, y: int) -> None:
        """Moves the pointer, for example off every window, where it shows
        no tooltip."""
        self._checked("moving the pointer", lambda: (
            self.core.WarpPointer(0, self.root, 0, 0, 0, 0, x, y), self.core.GetInputFocus().reply()))

    def place(self, window: int, x: int, y: int, width: int, height: int) -> None:
        """Moves and sizes a window, as a user would."""
        mask = (xcffib.xproto.ConfigWindow.X | xcffib.xproto.ConfigWindow.Y
                | xcffib.xproto.ConfigWindow.Width | xcffib.xproto.ConfigWindow.Height)
        self._checked("placing a window", lambda: (
            self.core.ConfigureWindow(window, mask, [x, y, width, height]),
            self.core.GetInputFocus().reply()))


def make_socket_folder() -> None:
    """Makes /tmp/.X11-unix, where X servers put their sockets, if it is
    missing, as X servers and systemd-tmpfiles make it (a fresh /tmp, as in
    a new container, lacks it): some compositors do not make it before they
    start Xwayland, and wlroots makes it for its user alone."""
    folder = pathlib.Path("/tmp/.X11-unix")
    if not folder.is_dir():
        folder.mkdir(mode=0o1777, exist_ok=True)
        folder.chmod(0o1777)


def pixel(colour: tuple[int, int, int]) -> int:
    red, green, blue = colour
    return (red << 16) | (green << 8) | blue


def settled_shot(shoot: Callable[[], Image], timeout: float, pause: float = 0.1) -> Image:
    """A screenshot once what the screen shows has stopped changing: two in
    a row the same, or the last after timeout seconds (a program that
    animates never stands still)."""
    deadline = time.monotonic() + timeout
    previous = shoot()
    while True:
        time.sleep(pause)
        shot = shoot()
        if shot == previous or time.monotonic() >= deadline:
            return shot
        previous = shot


class Xvfb:
    """A private Xvfb on a display no other server holds, with a
    connection to it. Xvfb picks the display itself (-displayfd): one where
    it can take the lock file and listen on every socket, the abstract one
    too, which other mount namespaces share with this one."""

    def __init__(self, registry: Registry, folder: Union[str, os.PathLike[str]], uid: Optional[int] = None,
                 size: tuple[int, int] = (1280, 1024), options: Sequence[str] = (),
                 env: Optional[dict[str, str]] = None) -> None:
        self.registry = registry
        read, write = os.pipe()
        try:
            argv = ["Xvfb", "-displayfd", str(write), "-nolisten", "tcp",
                    "-screen", "0", f"{size[0]}x{size[1]}x24", *options]
            with open(pathlib.Path(folder) / "Xvfb.log", "w") as log:
                self.process = registry.spawn(
                    argv, uid=uid, pass_fds=[write], env=env or {"PATH": os.environ.get("PATH", "")},
                    cwd=folder, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=log,
                    start_new_session=True)
            os.close(write)
            write = None
            number = b""
            deadline = time.monotonic() + SERVER_START
            while not number.endswith(b"\n"):
                left = deadline - time.monotonic()
                if left <= 0 or not select.select([read], [], [], left)[0]:
                    raise HarnessError(f"Xvfb did not start within {SERVER_START:g} s")
                chunk = os.read(read, 16)
                if not chunk:
                    said = (pathlib.Path(folder) / "Xvfb.log").read_text(errors="replace")
                    raise HarnessError("Xvfb did not start: "
                                       + " / ".join(said.strip().splitlines()[-3:]))
                number += chunk
        except BaseException:
            if hasattr(self, "process"):
                registry.stop(self.process)
            raise
        finally:
            os.close(read)
            if write is not None:
                os.close(write)
        self.display = ":" + number.decode().strip()
        try:
            self.x = XConnection(self.display)
        except HarnessError:
            registry.stop(self.process)
            raise

    def end(self) -> None:
        self.x.close()
        self.registry.stop(self.process)


def start_picom(registry: Registry, x: XConnection, folder: Union[str, os.PathLike[str]],
                uid: Optional[int] = None, env: Optional[dict[str, str]] = None,
                config: Union[str, os.PathLike[str]] = '/dev/null',
                options: Sequence[str] = ('--backend', 'xrender')) -> subprocess.Popen:
    """Starts picom on the server x is connected to, by default painting
    with XRender, without shadows or fading, and waits until it composites.
    Returns the process."""
    log = pathlib.Path(folder) / "picom.log"
    env = dict(env or {"PATH": os.environ.get("PATH", "")}, DISPLAY=x.display)
    for _ in range(COMPOSITOR_TRIES):
        with open(log, "a") as out:
            process = registry.spawn(["picom", "--config", str(config), *options],
                                     uid=uid, env=env, cwd=folder, stdin=subprocess.DEVNULL,
                                     stdout=out, stderr=out, start_new_session=True)
        deadline = time.monotonic() + COMPOSITOR_START
        while time.monotonic() < deadline and process.poll() is None:
            if x.composited():
                return process
            time.sleep(0.05)
        registry.stop(process)
    said = log.read_text(errors="replace").strip().splitlines()[-3:]
    raise HarnessError(f"picom did not start compositing on {x.display}"
                       + (": " + " / ".join(said) if said else ""))
