"""Made-up desktop users for the runs, when a tool runs as root.

Programs behave differently as root, and as one user the runs could meet
each other's files. As root a tool runs again in a mount namespace of its
own (own_mount_namespace), where copies of /etc/passwd and /etc/group with
the made-up accounts are mounted over the system's: some programs insist on
an account (dbus-daemon), and some find their home through it rather than
through $HOME. Each account's home is a writable folder of its own, the
same one the run gets as $HOME. Nothing on the system changes, and the
namespace goes with the tool's last process."""

from __future__ import annotations

import os
import pathlib
import random
import shutil
import subprocess
import sys
import tempfile
import threading
from typing import Optional

from .processes import HarnessError, Registry, living, owner, pids

NAMESPACE_VARIABLE = "RGBA_TOOLS_NAMESPACE"


def own_mount_namespace() -> None:
    """As root, runs the tool again, as it was started, in a mount
    namespace of its own. Returns only where that is not needed or cannot
    be done."""
    if os.geteuid() != 0 or os.environ.get(NAMESPACE_VARIABLE):
        return
    unshare = shutil.which("unshare")
    if unshare is None or subprocess.run([unshare, "--mount", "true"], stderr=subprocess.DEVNULL,
                                         timeout=30).returncode != 0:
        return
    # unshare execs the tool, so it keeps this process id.
    os.environ[NAMESPACE_VARIABLE] = str(os.getpid())
    os.execv(unshare, [unshare, "--mount", "--propagation", "private", "--", sys.executable,
                       *sys.orig_argv[1:]])


def make_scratch(prefix: str, as_root: bool) -> pathlib.Path:
    """The scratch folder. As root, the runs' users must pass through it to
    their own folders inside, so every folder above it must let them."""
    base = pathlib.Path(tempfile.gettempdir()).resolve()
    if as_root and any(not folder.stat().st_mode & 0o001 for folder in [base, *base.parents]):
        print(f"{prefix}: {base} is closed to other users; using /tmp", file=sys.stderr)
        base = pathlib.Path("/tmp")
    scratch = pathlib.Path(tempfile.mkdtemp(prefix=f"{prefix}.", dir=base))
    scratch.chmod(0o711)
    return scratch


class Users:
    """Hands out made-up users, each with a home of its own under
    scratch/home. Without root (or without a namespace of our own), every run
    is the caller's, with a fresh home all the same."""

    def __init__(self, scratch: pathlib.Path, count: int, registry: Registry) -> None:
        self.scratch = scratch
        self.registry = registry
        self.lock = threading.Lock()
        (scratch / "home").mkdir(mode=0o711)
        # Random, so that two tools at once pick different users.
        self.next_uid = 2_000_000_000 + random.randrange(1000) * 100_000
        self.last_uid = self.next_uid + count
        self.made_up = os.geteuid() == 0 and self._add_accounts()
        self.homes = 0

    def _add_accounts(self):
        if os.environ.get(NAMESPACE_VARIABLE) != str(os.getpid()):
            return False
        for name, line in (("passwd", "rgba-user-{0}:x:{0}:{0}:Desktop user:{1}/{0}:/bin/sh\n"),
                           ("group", "rgba-user-{0}:x:{0}:\n")):
            copy = self.scratch / name
            text = pathlib.Path("/etc", name).read_text()
            text += "".join(line.format(uid, self.scratch / "home")
                            for uid in range(self.next_uid, self.last_uid))
            copy.write_text(text)
            copy.chmod(0o644)
            if subprocess.run(["mount", "--bind", str(copy), f"/etc/{name}"], timeout=30).returncode != 0:
                return False
        return True

    def new(self) -> tuple[Optional[int], pathlib.Path]:
        """(uid, home): a user no account and no process has yet, and its
        home, made as a new desktop user has it; uid is None when runs are
        the caller's."""
        with self.lock:
            uid = None
            if self.made_up:
                busy = {owner(pid) for pid in pids() if living(pid)}
                while self.next_uid < self.last_uid and self.next_uid in busy:
                    self.next_uid += 1
                if self.next_uid >= self.last_uid:
                    raise HarnessError("out of made-up users for the runs")
                uid = self.next_uid
                self.next_uid += 1
                with self.registry.lock:
                    self.registry.uids.add(uid)
                home = self.scratch / "home" / str(uid)
            else:
                self.homes += 1
                home = self.scratch / "home" / f"user{self.homes}"
        for name in ("", ".config", ".cache", ".local", ".local/share"):
            (home / name).mkdir(mode=0o700)
            if uid is not None:
                os.chown(home / name, uid, uid)
        return uid, home
