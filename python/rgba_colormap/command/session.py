"""GTK_RGBA_APPS in the files the user's sessions read, and in the
running session where it can take it."""

import os
import pathlib
import re
import shutil
import subprocess
import unicodedata

from . import files

VARIABLE = "GTK_RGBA_APPS"
ENVIRONMENT_D = "60-rgba-colormap.conf"
# Characters no name may hold: the list's separator, and what a shell or
# systemd's environment.d would read as more than a letter.
FORBIDDEN = set(":'\"`$\\;&|<>(){}[]*?!#~=%")


def check_name(name: str) -> str | None:
    """Why name cannot be a program's name in GTK_RGBA_APPS, or None."""
    if not name:
        return "an empty name"
    if name == "allbut":
        return "allbut is the keyword, not a name (use choose --all)"
    bad = sorted({c for c in name if c in FORBIDDEN or c.isspace()
                  or unicodedata.category(c) in ("Cc", "Cf", "Cs", "Co", "Cn")})
    if bad:
        return "it has " + " ".join(repr(c) for c in bad)
    return None


def session_files() -> list[tuple[pathlib.Path, files.Syntax]]:
    """(path, syntax): the files the user's sessions read GTK_RGBA_APPS from:
    systemd's (GNOME on Wayland, sway), X sessions', and ~/.profile, which
    Plasma on Wayland and console logins read."""
    return [(files.config_home() / "environment.d" / ENVIRONMENT_D, files.SH),
            (files.home() / ".xsessionrc", files.SH),
            (files.home() / ".profile", files.SH)]


def body(path: pathlib.Path, value: str) -> str | None:
    """Our block's lines for a session file; None when nothing is chosen.
    Names hold no character either syntax gives a meaning to; quoted all
    the same for sh."""
    if not value:
        return None
    if path.name == ENVIRONMENT_D:
        return f"{VARIABLE}={value}\n"
    return f"export {VARIABLE}='{value}'\n"


SETS = re.compile(rf"^\s*(export\s+)?{VARIABLE}\s*=")


def conflicts(path: pathlib.Path, text: str) -> list[str]:
    """Lines of the file outside our block that set GTK_RGBA_APPS."""
    return [line for line in files.outside(text, files.SH) if SETS.match(line)]


def other_environment_d(ours: pathlib.Path) -> list[pathlib.Path]:
    """environment.d files besides ours that set GTK_RGBA_APPS."""
    folder = ours.parent
    found = []
    if folder.is_dir():
        for path in sorted(folder.glob("*.conf")):
            if path.name != ours.name and conflicts(path, files.read(path)):
                found.append(path)
    return found


def write(change: files.Change, value: str) -> None:
    """Adds the session files' new text to change; refuses, naming them,
    when a file sets GTK_RGBA_APPS outside our block."""
    problems = []
    for path, syntax in session_files():
        text = files.read(path)
        try:
            new = files.with_block(text, syntax, body(path, value))
        except ValueError as error:
            raise files.CommandError(f"{files.shown(path)}: {error}; nothing changed") from None
        lines = conflicts(path, text)
        if lines:
            problems.append(f"{files.shown(path)} already sets {VARIABLE} outside rgba-colormap's block "
                            f"({lines[0].strip()}): remove that line, or keep managing it by hand")
        change.set(path, text, new)
    for path in other_environment_d(session_files()[0][0]):
        problems.append(f"{files.shown(path)} already sets {VARIABLE}: remove that line")
    if problems:
        raise files.CommandError("\n".join(problems) + "\nnothing changed")


def tell_running_session(value: str) -> list[str]:
    """Hands the value to the running session's service managers; returns
    the lines to tell the user."""
    said = []
    environment = dict(os.environ, **{VARIABLE: value})
    systemctl = shutil.which("systemctl")
    if systemctl and _quiet([systemctl, "--user", "show-environment"]):
        argv = [systemctl, "--user"] + (["set-environment", f"{VARIABLE}={value}"] if value
                                        else ["unset-environment", VARIABLE])
        if _quiet(argv):
            said.append("the running session's systemd user manager has the new value")
    update = shutil.which("dbus-update-activation-environment")
    if update and os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        if _quiet([update, VARIABLE], env=environment):
            said.append("programs the session bus starts get the new value")
    if not said:
        said.append("no running session here takes the value: it applies from the next login")
    if os.environ.get(VARIABLE, "") != value:
        said.append("programs already running keep the old one: start them again")
    modules = os.environ.get("GTK2_MODULES", "") + ":" + os.environ.get("GTK3_MODULES", "")
    if value and "rgba-colormap" not in modules:
        said.append("log in again: the session scripts load the GTK 2 and GTK 3 modules at login")
    return said


def _quiet(argv, env=None):
    try:
        return subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, env=env, timeout=10).returncode == 0
    except (OSError, subprocess.TimeoutExpired):
        return False
