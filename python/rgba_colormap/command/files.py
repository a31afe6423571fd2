"""The user's files: one marked block of ours in each, every other byte as
it was; all files of one change written together or none, each by a new
file renamed over the old one; one run at a time."""

import contextlib
import dataclasses
import fcntl
import glob
import os
import pathlib
import signal
import tempfile
from typing import Iterator

BEGIN = "rgba-colormap begin: written by the rgba-colormap command, which rewrites it"
END = "rgba-colormap end"


class CommandError(Exception):
    """What stops a command; nothing has been changed when it is raised."""


@dataclasses.dataclass
class Syntax:
    """How a file type writes a comment line."""
    comment: str
    close: str = ""

    def line(self, text: str) -> str:
        return f"{self.comment} {text}{' ' + self.close if self.close else ''}\n"


SH = Syntax("#")
CSS = Syntax("/*", "*/")


def home() -> pathlib.Path:
    value = os.environ.get("HOME")
    if not value:
        raise CommandError("HOME is not set")
    return pathlib.Path(value)


def config_home() -> pathlib.Path:
    value = os.environ.get("XDG_CONFIG_HOME")
    return pathlib.Path(value) if value and os.path.isabs(value) else home() / ".config"


def shown(path: str | os.PathLike) -> str:
    """A path as the user reads it: ~ for the home."""
    text, top = str(path), str(home())
    return "~" + text[len(top):] if text == top or text.startswith(top + "/") else text


def read(path: str | os.PathLike) -> str:
    """The file's text, "" when it is not there."""
    try:
        with open(path, "rb") as file:
            data = file.read()
    except FileNotFoundError:
        return ""
    except OSError as error:
        raise CommandError(f"cannot read {shown(path)}: {error.strerror}") from None
    try:
        return data.decode("utf-8", "surrogateescape")
    except UnicodeDecodeError:  # surrogateescape takes any bytes
        raise CommandError(f"cannot read {shown(path)}") from None


def split(text: str, syntax: Syntax) -> tuple[str, str | None, str]:
    """(before, block, after): the text around our block and the block's
    lines inside the markers (None when there is none). A begin marker
    without its end is refused: we would not know where ours ends."""
    lines = text.splitlines(keepends=True)
    begin, end = syntax.line(BEGIN).strip(), syntax.line(END).strip()
    starts = [i for i, line in enumerate(lines) if line.strip() == begin]
    ends = [i for i, line in enumerate(lines) if line.strip() == end]
    if not starts and not ends:
        return text, None, ""
    if len(starts) != 1 or len(ends) != 1 or ends[0] < starts[0]:
        raise ValueError("its rgba-colormap markers are not one begin and one end")
    first, last = starts[0], ends[0]
    return "".join(lines[:first]), "".join(lines[first + 1:last]), "".join(lines[last + 1:])


def with_block(text: str, syntax: Syntax, body: str | None) -> str:
    """The text with our block's lines set to body (None: no block). A new
    block goes at the end, so that what it sets comes last."""
    before, _, after = split(text, syntax)
    if body is None:
        return before + after
    block = syntax.line(BEGIN) + body + syntax.line(END)
    if before == text:  # a new block
        if before and not before.endswith("\n"):
            before += "\n"
        return before + block
    return before + block + after


def outside(text: str, syntax: Syntax) -> list[str]:
    """The lines of text outside our block."""
    before, _, after = split(text, syntax)
    return (before + after).splitlines()


def target(path: str | os.PathLike) -> pathlib.Path:
    """Where a write to path goes: a symlinked dotfile's target, so that
    the link stays."""
    path = pathlib.Path(path)
    return pathlib.Path(os.path.realpath(path)) if path.is_symlink() else path


def _nearest_folder(path):
    folder = path.parent
    while not folder.exists():
        folder = folder.parent
    return folder


class Change:
    """The new text of several files, written all or none."""

    def __init__(self) -> None:
        self.files = {}

    def set(self, path: pathlib.Path, old: str, new: str) -> None:
        if old != new:
            self.files[target(path)] = (old, new, path)

    def commit(self) -> None:
        """Checks that every file can be written, then writes each as a new
        file beside it, synced, and renames them over the old ones with
        signals held; puts back those already renamed if one fails."""
        for path, (_, _, shown_as) in self.files.items():
            folder = path.parent if path.parent.is_dir() else _nearest_folder(path)
            # A file the user made read-only stays as it is, though its
            # folder would let a new one replace it.
            if not os.access(folder, os.W_OK | os.X_OK) or (
                    path.exists() and not os.access(path, os.R_OK | os.W_OK)):
                raise CommandError(f"cannot write {shown(shown_as)}: permission denied; nothing changed")
        for path in self.files:
            _remove_leftovers(path)
        written = []
        try:
            for path, (_, new, shown_as) in self.files.items():
                written.append((path, self._new_file(path, new, shown_as)))
            old_signals = signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGINT, signal.SIGTERM,
                                                                    signal.SIGHUP})
            renamed = []
            try:
                for path, temporary in written:
                    try:
                        os.rename(temporary, path)
                    except OSError as error:
                        self._put_back(renamed)
                        raise CommandError(f"cannot write {shown(self.files[path][2])}: "
                                           f"{error.strerror}; nothing changed") from None
                    renamed.append(path)
                    _sync_folder(path.parent)
            finally:
                signal.pthread_sigmask(signal.SIG_SETMASK, old_signals)
        finally:
            for _, temporary in written:
                with contextlib.suppress(FileNotFoundError):
                    os.unlink(temporary)

    def _new_file(self, path, text, shown_as):
        try:
            path.parent.mkdir(parents=True, exist_ok=True)
            try:
                mode = path.stat().st_mode & 0o7777
            except FileNotFoundError:
                mode = None
            descriptor, temporary = tempfile.mkstemp(prefix=f".{path.name}.", suffix=".new", dir=path.parent)
            with os.fdopen(descriptor, "wb") as file:
                file.write(text.encode("utf-8", "surrogateescape"))
                file.flush()
                if mode is None:
                    umask = os.umask(0)
                    os.umask(umask)
                    mode = 0o666 & ~umask
                os.fchmod(file.fileno(), mode)
                os.fsync(file.fileno())
            return temporary
        except OSError as error:
            raise CommandError(f"cannot write {shown(shown_as)}: {error.strerror}; nothing changed") from None

    def _put_back(self, renamed):
        for path in renamed:
            old = self.files[path][0]
            with contextlib.suppress(OSError):
                temporary = self._new_file(path, old, path)
                os.rename(temporary, path)


def _remove_leftovers(path):
    """Removes the new files a run killed before its rename left beside
    path: under the lock no other run is writing one."""
    if path.parent.is_dir():
        for leftover in path.parent.glob(f".{glob.escape(path.name)}.*.new"):
            with contextlib.suppress(OSError):
                leftover.unlink()


def _sync_folder(folder):
    descriptor = os.open(folder, os.O_RDONLY | os.O_DIRECTORY)
    try:
        os.fsync(descriptor)
    finally:
        os.close(descriptor)


@contextlib.contextmanager
def locked() -> Iterator[None]:
    """One command at a time for this user: an fcntl lock on a file in
    ~/.config/rgba-colormap, held until the change is written."""
    folder = config_home() / "rgba-colormap"
    try:
        folder.mkdir(parents=True, exist_ok=True)
        descriptor = os.open(folder / "lock", os.O_RDWR | os.O_CREAT | os.O_CLOEXEC, 0o600)
    except OSError as error:
        raise CommandError(f"cannot write {shown(folder)}: {error.strerror}; nothing changed") from None
    try:
        fcntl.lockf(descriptor, fcntl.LOCK_EX)
        yield
    finally:
        os.close(descriptor)
