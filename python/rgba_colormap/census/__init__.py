"""The census: the packages of a Debian release that use a GTK toolkit, and
the commands that start their programs, from the archive's indexes and the
packages themselves.

usage: census.py [OPTION...] RELEASE >census.jsonl

RELEASE is a release's name or suite (bookworm, trixie, testing, sid...).
Prints one JSON object a line, one a package that depends on the toolkit,
sorted by package, and nothing else:

  {"package": "searchmonkey", "version": "0.8.3-2", "toolkit": "gtk2",
   "reaches": "libgtk2.0-0t64", "desktop": true,
   "commands": [["searchmonkey"]], "left_out": null}

  reaches   the toolkit's library it depends on (libgtk2.0-0t64,
            libgtk2.0-0), or "via" the binding libraries it depends on
            instead (via libgtkmm-2.4-1t64)
  desktop   whether a desktop entry starts one of its programs
  commands  the commands that start its programs, each an argv to run as
            it is: a desktop entry's Exec line with its field codes
            removed, or a program file, by its name where it lies in
            /usr/bin or /usr/games and by its absolute path elsewhere
  left_out  null, or why a survey leaves the package out: "library/plugin",
            "input method" (its module for the toolkit, or an input method
            that ships no program), "command-line tool", or "no program"
            (no desktop entry, and no program in /usr/bin, /usr/games or
            its alternatives)
  tasks     for a toolkit looked for in the desktop tasks (gtk3, gtk4): the
            tasks that bring the package

GTK 2 (--toolkit gtk2, the default): every package that depends on GTK 2
itself or on a binding library. A binding library depends on GTK 2, is in a
section of libraries (libs, oldlibs, perl, ruby, cli-mono, ...), and is
either GObject introspection data or a package whose summary calls it a GTK
binding or wrapper: gtkmm, GTK#, ruby-gtk2, lablgtk2, gir1.2-gtk-2.0.

GTK 3 and GTK 4 (--toolkit gtk3, gtk4): the packages that depend on the
toolkit itself among those that Debian's desktop tasks (GNOME, Xfce, MATE,
Cinnamon, LXDE) install, with their Depends and Recommends, closed over.
Of the alternatives of a relation, one that is already brought in
satisfies it; otherwise apt's choice is taken: the first alternative the
release has. A virtual package's provider is chosen once the real packages
are in, which most often bring one; failing that, the one of highest
priority, then the first by name.

A package's programs are its own files and what the packages of its source
package that it depends on or that depend on it (such as its -common
package) make of them: a link in /usr/bin or /usr/games that points into its
files, or a desktop entry whose command does; and the commands that
`update-alternatives --install` in its postinst puts in place, which are
surveyed by the file they point to, so that this package's and not another
one's runs. Its own desktop entry that starts a program of another package
counts only when it starts that program on its files (sh -c, a host that
loads its plugin from a package it depends on), or when it has no program
in PATH itself: uim-gtk2.0's entry that starts uim-gtk3's uim-pref-gtk3 is
not uim-gtk2.0's.

Its commands are the Exec lines of the desktop entries that a menu shows
(neither NoDisplay nor Hidden); a package with none has its programs in
/usr/bin and /usr/games (and those that come through update-alternatives)
instead, less the ones that are ELF files that link neither the toolkit nor
a library of their own, and those in /usr/sbin that link the toolkit;
failing both, its hidden entries.

The indexes and packages come through apt, with a configuration, sources
and state of the census's own in the cache, so apt checks the archive's
signatures and nothing of the host's apt setup is read or written.

The work is split by concern: archive (apt, the indexes), packages (their
relations, tasks), debs (what a .deb holds), programs (a package's
commands) and toolkits (the table of what the census can look for).

Options: see --help.
"""

from __future__ import annotations

import argparse
import dataclasses
import json
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path
from typing import Iterable, Iterator, Optional

from .archive import Apt, CensusError, contents_programs, read_packages, say
from .debs import read_deb_kept
from .packages import names_in, providers_of, siblings_of, task_closure, toolkit_packages
from .programs import Programs, findings, left_out
from .toolkits import TOOLKITS, Toolkit


# --- Records -----------------------------------------------------------------

@dataclasses.dataclass
class Record:
    """What the census says of one package: one line of its output."""

    package: str
    version: str
    toolkit: str
    reaches: str
    desktop: bool
    commands: list
    left_out: Optional[str] = None
    tasks: Optional[list[str]] = None

    def to_json(self) -> str:
        fields = dataclasses.asdict(self)
        if self.tasks is None:
            del fields["tasks"]
        return json.dumps(fields, ensure_ascii=False)

    @classmethod
    def from_json(cls, line: str) -> Record:
        """The record of a line; ValueError when it is none. Fields it does not
        know are ignored."""
        try:
            fields = json.loads(line)
        except json.JSONDecodeError as error:
            raise ValueError(f"not JSON: {error}") from None
        if not isinstance(fields, dict):
            raise ValueError("not a JSON object")
        values = {}
        for field in dataclasses.fields(cls):
            required = field.default is dataclasses.MISSING
            if field.name not in fields:
                if required:
                    raise ValueError(f"no {field.name}")
                continue
            value = fields[field.name]
            if not RECORD_CHECKS[field.name](value):
                raise ValueError(f"{field.name} is {json.dumps(value)}")
            values[field.name] = value
        return cls(**values)


def _is_strings(value):
    return isinstance(value, list) and all(isinstance(item, str) for item in value)


RECORD_CHECKS = {
    "package": lambda value: isinstance(value, str) and value != "",
    "version": lambda value: isinstance(value, str),
    "toolkit": lambda value: isinstance(value, str),
    "reaches": lambda value: isinstance(value, str),
    "desktop": lambda value: isinstance(value, bool),
    "commands": lambda value: isinstance(value, list) and all(
        _is_strings(argv) and argv and argv[0] for argv in value),
    "left_out": lambda value: value is None or (isinstance(value, str) and value != ""),
    "tasks": lambda value: value is None or _is_strings(value),
}


def read_records(lines: Iterable[str]) -> Iterator[Record]:
    """The records of the census's output lines (blank lines skipped);
    ValueError naming the line when one is no record."""
    for number, line in enumerate(lines, 1):
        if line.strip():
            try:
                yield Record.from_json(line)
            except ValueError as error:
                raise ValueError(f"census line {number}: {error}") from None


# --- The census ---------------------------------------------------------------------

def census(apt: Apt, toolkit: Toolkit, offline: bool = False) -> list[Record]:
    """The census's records, sorted by package."""
    with_contents = offline or apt.update()
    if with_contents and not apt.index_files("Contents-deb"):
        with_contents = False
        if not offline:
            say("the archive has no Contents index; reading the packages' own files instead")
    packages = {}
    for index in apt.index_files("Packages"):
        packages.update(apt.stream(index, lambda stream: read_packages([stream])))
    if not packages:
        raise CensusError("the cache has no Packages index: run without --offline")

    how = toolkit_packages(packages, toolkit)
    tasks = None
    if toolkit.tasks:
        providers = providers_of(packages)
        tasks = {}
        for task in toolkit.tasks:
            if task not in packages:
                say(f"{apt.release} has no {task}")
                continue
            for name in task_closure(packages, providers, task):
                tasks.setdefault(name, []).append(task)
        how = {name: way for name, way in how.items() if name in tasks}

    siblings = siblings_of(packages, how)
    wanted_siblings = set().union(*siblings.values()) - set(how)
    if with_contents:
        shipping = {}
        for index in apt.index_files("Contents-deb"):
            for name, paths in apt.stream(index, lambda s: contents_programs(s, wanted_siblings)).items():
                shipping.setdefault(name, set()).update(paths)
        wanted_siblings = set(shipping)
    debs = apt.download({name: packages[name] for name in set(how) | wanted_siblings}, offline)
    read = {name: read_deb_kept(name, path) for name, path in sorted(debs.items())}

    records = []
    for name in sorted(how):
        fields = packages[name]
        own_siblings = [read[sibling] for sibling in sorted(siblings[name]) if sibling in read]
        depended_on = names_in(fields, "Pre-Depends", "Depends")
        found = findings(Programs(read[name], own_siblings, depended_on, toolkit))
        records.append(Record(
            package=name, version=fields["Version"], toolkit=toolkit.name, reaches=how[name],
            desktop=found.desktop, commands=found.commands, left_out=left_out(fields, found),
            tasks=sorted(tasks[name]) if tasks is not None else None))
    return records


def main(argv: Optional[list[str]] = None) -> int:
    parser = argparse.ArgumentParser(
        prog="census.py", usage="%(prog)s [OPTION...] RELEASE >census.jsonl",
        description=__doc__[__doc__.index("RELEASE is"):__doc__.index("Options:")],
        formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("release", metavar="RELEASE")
    parser.add_argument("--toolkit", choices=sorted(TOOLKITS), default="gtk2",
                        help="whose programs: " + ", ".join(
                            f"{kit.label}'s in " + ("the desktop tasks" if kit.tasks else "the whole archive")
                            for kit in TOOLKITS.values()) + " (default: %(default)s)")
    cache_home = Path(os.environ.get("XDG_CACHE_HOME") or Path.home() / ".cache")
    parser.add_argument("--cache", metavar="DIR", type=Path,
                        default=cache_home / "rgba-colormap" / "census",
                        help="where to keep indexes and packages (default: %(default)s)")
    parser.add_argument("--mirror", metavar="URL", default="http://deb.debian.org/debian",
                        help="Debian's archive (default: %(default)s)")
    parser.add_argument("--keyring", metavar="FILE",
                        default="/usr/share/keyrings/debian-archive-keyring.gpg",
                        help="the keys the archive signs with (default: %(default)s)")
    parser.add_argument("--arch", metavar="ARCH", help="the architecture (default: dpkg's)")
    parser.add_argument("--components", metavar="LIST", default="main",
                        help="comma-separated (default: %(default)s)")
    parser.add_argument("--offline", action="store_true",
                        help="use what the cache holds, fetching nothing")
    args = parser.parse_args(argv)
    if not re.fullmatch(r"[a-z][a-z0-9-]*", args.release):
        parser.error(f"'{args.release}' is not a release name (such as trixie, bookworm or testing)")
    arch = args.arch or subprocess.run(["dpkg", "--print-architecture"], capture_output=True,
                                       text=True, check=True).stdout.strip()
    components = [c for c in args.components.split(",") if c]
    root = args.cache.absolute() / f"{args.release}-{arch}"
    new = not root.exists()
    try:
        apt = Apt(root, args.release, args.mirror, args.keyring, arch, components)
        records = census(apt, TOOLKITS[args.toolkit], args.offline)
    except CensusError as error:
        if new and error.status == 2:
            shutil.rmtree(root, ignore_errors=True)
        say(str(error))
        return error.status
    sys.stdout.writelines(record.to_json() + "\n" for record in records)
    return 0
