"""The processes the tools start: each one registered, helpers run with a
timeout and their exit status checked, and every one of them ended when the
tool is interrupted or done.

A helper that fails or hangs raises HarnessError: the tool's own failure,
which it reports as such and never as a verdict about a program."""

from __future__ import annotations

import os
import pathlib
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
from typing import Any, Callable, Iterable, Optional, Sequence, Union


class HarnessError(Exception):
    """The tools could not do their own part: a server or compositor that
    would not start, a helper that failed or did not end in time."""


class Interrupted(Exception):
    """SIGINT, SIGTERM or SIGHUP arrived; args[0] is its number."""


def catch_signals() -> None:
    """Turns SIGINT, SIGTERM and SIGHUP into Interrupted in the main thread."""

    def interrupted(number, _frame):
        raise Interrupted(number)

    for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(number, interrupted)


def ignore_signals() -> None:
    for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(number, signal.SIG_IGN)


def run_tool(name: str, work: Callable[[Registry, pathlib.Path], Optional[int]], failed: int = 1) -> int:
    """Runs work(registry, folder), folder a scratch folder of its own, with
    SIGINT, SIGTERM and SIGHUP caught; whatever happens, then ends every
    process it started and removes the folder. Returns the exit status:
    what work returns (0 for None), failed when the harness failed (which
    it says on standard error), or 128 + N when signal N came."""
    catch_signals()
    registry = Registry()
    folder = pathlib.Path(tempfile.mkdtemp(prefix=f"rgba-{name}."))
    folder.chmod(0o711)
    registry.own_homes(folder)
    try:
        return work(registry, folder) or 0
    except HarnessError as error:
        print(f"{name}: {error}", file=sys.stderr)
        return failed
    except Interrupted as stop:
        return 128 + stop.args[0]
    finally:
        ignore_signals()
        registry.end_everything()
        shutil.rmtree(folder, ignore_errors=True)


class Registry:
    """Every process started, so that the end can end them all; the user
    ids handed to runs, and the folders their homes lie in, whose every
    process ends with them too."""

    def __init__(self) -> None:
        self.lock = threading.Lock()
        self.stopping = False
        self.processes = set()
        self.uids = set()
        self.homes = []

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.end_everything()

    def spawn(self, argv: Sequence[str], uid: Optional[int] = None, **options: Any) -> subprocess.Popen:
        """subprocess.Popen as user uid when given, refused once the end has
        begun. A process that cannot be started at all (no such program)
        raises HarnessError."""
        with self.lock:
            if self.stopping:
                raise Interrupted(signal.SIGTERM)
            if uid is not None:
                options.update(user=uid, group=uid, extra_groups=[])
            try:
                process = subprocess.Popen(argv, **options)
            except OSError as error:
                raise HarnessError(f"cannot start {argv[0]}: {error.strerror}") from None
            self.processes.add(process)
            return process

    def run(self, argv: Sequence[str], timeout: float, check: bool = True, **options: Any) -> str:
        """Runs a helper to its end and returns its standard output as text;
        standard error is kept for the message when it fails. It fails when
        it exits with another status than 0 (with check) or runs longer than
        timeout seconds: then it is killed and HarnessError raised."""
        process = self.spawn(argv, stdin=options.pop("stdin", subprocess.DEVNULL),
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                             errors="replace", start_new_session=True, **options)
        try:
            out, err = process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            kill_group(process.pid, signal.SIGKILL)
            process.communicate()
            raise HarnessError(f"{argv[0]} did not end within {timeout:g} s") from None
        finally:
            self.forget(process)
        if check and process.returncode != 0:
            said = " / ".join(err.strip().splitlines()[-3:])
            raise HarnessError(f"{argv[0]} failed ({describe_status(process.returncode)})"
                               + (f": {said}" if said else ""))
        return out

    def stop(self, process: subprocess.Popen, grace: float = 3.0) -> None:
        """Ends a process started with its own session: TERM to its group,
        KILL to what is left of the group once it has gone quiet or after
        grace seconds."""
        if process_is_unreaped(process):
            kill_group(process.pid, signal.SIGTERM)
            end_group(process, time.monotonic() + grace)
        self.forget(process)

    def forget(self, process: subprocess.Popen) -> None:
        with self.lock:
            self.processes.discard(process)

    def own_homes(self, folder: Union[str, os.PathLike[str]]) -> None:
        """Takes every process whose home ($HOME) lies in folder for one of
        the runs', to end with the rest."""
        with self.lock:
            self.homes.append(os.fsencode(folder).rstrip(b"/") + b"/")

    def end_everything(self) -> None:
        """Ends every process started and every process of the users and
        homes handed out, also those that left their process group or whose
        group's leader has gone; refuses new ones from then on."""
        with self.lock:
            self.stopping = True
            processes = list(self.processes)
            uids = set(self.uids)
            homes = tuple(self.homes)
        processes = [process for process in processes if process_is_unreaped(process)]
        for process in processes:
            kill_group(process.pid, signal.SIGTERM)
        if uids or homes:
            end_processes(lambda pid: owner(pid) in uids
                          or (homes and (environ_value(pid, "HOME") or b"").startswith(homes)))
        deadline = time.monotonic() + END_GRACE
        for process in processes:
            end_group(process, deadline)
        with self.lock:
            self.processes.clear()


def describe_status(status: int) -> str:
    """An exit status as a person reads it: "exit status 1", "killed by
    signal 9" (a shell's 128 + N counts as signal N too)."""
    if status < 0:
        return f"killed by signal {-status}"
    if 128 < status <= 192:
        return f"killed by signal {status - 128}"
    return f"exit status {status}"


# How long the processes ended at the end get to go after TERM.
END_GRACE = 2.0


def process_is_unreaped(process: subprocess.Popen) -> bool:
    """Whether a process has not been waited for yet: running, or ended and
    a zombie. Until it is waited for, no other process can take its id, so
    the id still names its process group."""
    if process.returncode is not None:
        return False
    try:
        os.waitid(os.P_PID, process.pid, os.WEXITED | os.WNOHANG | os.WNOWAIT)
    except ChildProcessError:
        return False
    return True


def end_group(process: subprocess.Popen, deadline: float) -> None:
    """After TERM to the group process leads: waits until the process and
    every other process of its group have gone, or the deadline, then KILLs
    what is left and waits for process. Processes outlive their leader:
    a compositor that started its X server again while it was ending left
    that behind, holding the display for the next one."""
    def quiet():
        return not (living(process.pid) or group_living(process.pid))

    while time.monotonic() < deadline and not quiet():
        time.sleep(0.05)
    kill_group(process.pid, signal.SIGKILL)
    # KILL takes a moment to land; until it has, the group is still there.
    deadline = time.monotonic() + 5
    while time.monotonic() < deadline and not quiet():
        time.sleep(0.01)
    try:
        process.wait(timeout=5)
    except subprocess.TimeoutExpired:
        pass


def kill_group(pid: int, number: int) -> None:
    """Signals the process group pid leads, or the process alone when it
    leads none."""
    try:
        os.killpg(pid, number)
    except (ProcessLookupError, PermissionError):
        signal_quietly(pid, number)


def signal_quietly(pid: int, number: int) -> None:
    try:
        os.kill(pid, number)
    except (ProcessLookupError, PermissionError):
        pass


# --- What /proc tells ------------------------------------------------------

def pids() -> list[int]:
    for entry in os.scandir("/proc"):
        if entry.name.isdigit():
            yield int(entry.name)


def owner(pid: int) -> Optional[int]:
    try:
        return os.stat(f"/proc/{pid}").st_uid
    except OSError:
        return None


def stat_fields(pid: int) -> Optional[list[str]]:
    """The fields of /proc/PID/stat after the command name, or None."""
    try:
        with open(f"/proc/{pid}/stat", "rb") as f:
            # The command name may hold any byte, ")" too.
            return f.read().rsplit(b")", 1)[1].decode().split()
    except (OSError, IndexError):
        return None


def living(pid: int) -> bool:
    """Whether pid is a process and not a zombie, which a container's first
    process may never reap."""
    fields = stat_fields(pid)
    return fields is not None and fields[0] != "Z"


def environ_value(pid: int, name: str) -> Optional[bytes]:
    """The value of variable name in the environment pid started with, as
    bytes, or None."""
    prefix = os.fsencode(name) + b"="
    try:
        with open(f"/proc/{pid}/environ", "rb") as f:
            for item in f.read().split(b"\0"):
                if item.startswith(prefix):
                    return item[len(prefix):]
    except OSError:
        pass
    return None


def group_living(pgid: int) -> bool:
    """Whether a process of the group pgid lives, zombies aside."""
    return any((fields := stat_fields(pid)) and int(fields[2]) == pgid and fields[0] != "Z"
               for pid in pids())


def session_pids(sid: int) -> list[int]:
    return [pid for pid in pids() if (fields := stat_fields(pid)) and int(fields[3]) == sid]


def program_pids(sid: int) -> list[int]:
    """The processes of the program that a run started under
    dbus-run-session, the leader of session sid: those of the session that
    descend from it, less the bus daemon and the services it started."""
    session = session_pids(sid)
    parents = {pid: int(fields[1]) for pid in session if (fields := stat_fields(pid))}
    bus = {pid for pid, parent in parents.items() if parent == sid and command_name(pid) == "dbus-daemon"}
    own = []
    for pid in session:
        chain = pid
        while chain in parents and chain != sid and chain not in bus:
            chain = parents[chain]
        if chain == sid and pid != sid:
            own.append(pid)
    return own


def command_name(pid: int) -> Optional[str]:
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return None


def cpu_ticks(pid_list: Iterable[int]) -> int:
    """Processor time of the processes, and of the children they have
    waited for, in clock ticks."""
    ticks = 0
    for pid in pid_list:
        fields = stat_fields(pid)
        if fields:
            ticks += sum(int(x) for x in fields[11:15])
    return ticks


CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def libraries(pid_list: Iterable[int]) -> set[str]:
    """The file names of the shared objects the processes have mapped."""
    names = set()
    for pid in pid_list:
        try:
            with open(f"/proc/{pid}/maps") as f:
                for line in f:
                    path = line.split(None, 5)[5:]
                    if path and path[0].startswith("/"):
                        names.add(os.path.basename(path[0].strip()))
        except OSError:
            pass
    return names


def end_processes(matches: Callable[[int], bool], grace: float = 2.0) -> None:
    """TERM to every process that matches, for grace seconds, then KILL:
    what ends daemons that left the session they were started in."""
    me = os.getpid()
    deadline = time.monotonic() + grace
    while True:
        found = [pid for pid in pids() if pid != me and matches(pid) and living(pid)]
        if not found:
            return
        late = time.monotonic() > deadline
        for pid in found:
            signal_quietly(pid, signal.SIGKILL if late else signal.SIGTERM)
        if late and time.monotonic() > deadline + 3:
            return
        time.sleep(0.1)
