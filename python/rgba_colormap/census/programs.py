"""One package's programs: the commands that start them, from its desktop
entries, the links and files in the program folders, and its
alternatives, its siblings' included; and why a survey would leave it
out."""

from __future__ import annotations

import dataclasses
import re
from typing import Collection, Mapping, Optional

from .archive import PROGRAM_FOLDERS, say
from .debs import Deb, File, canonical, shell_words
from .packages import section, tags
from .toolkits import LIBRARY_SECTIONS, Toolkit

# Where a desktop user's shell finds commands, in order (merged /usr).
PATH_FOLDERS = ("usr/bin", "usr/games")
INPUT_METHOD = re.compile(r"\binput[- ]?method|\bIM\b|immodule|inputcontext|\binput module", re.I)
# An input method's module for the toolkit, as opposed to its server.
INPUT_METHOD_MODULE = re.compile(r"\bIM[- ]?module|immodule|inputcontext|\binput (method )?module", re.I)
SHARED_OBJECT = re.compile(r"\.so(\.\d+)*$")


def exec_argv(value: str) -> Optional[list[str]]:
    """The argv of an Exec value, field codes removed, as a menu starts it with
    no file to open; None when its quotes do not close. Beyond the rules for
    Exec it reads what GLib's menus read too: single quotes, and a backslash
    outside quotes."""
    argv, word, quote = [], [], None
    in_word = had_code = False
    chars = iter(value)
    for char in chars:
        if char == "%":
            # %f %F %u %U %i %c %k and the deprecated codes all go: there is no
            # file to open, and --icon or a name is no use to a survey.
            code = next(chars, "")
            in_word = True
            if code == "%":
                word.append("%")
            else:
                had_code = True
        elif quote == '"':
            if char == '"':
                quote = None
            elif char == "\\":
                following = next(chars, "")
                word.append(following if following in '"`$\\' else char + following)
            else:
                word.append(char)
        elif quote == "'":
            if char == "'":
                quote = None
            else:
                word.append(char)
        elif char in "\"'":
            quote, in_word = char, True
        elif char == "\\":
            word.append(next(chars, ""))
            in_word = True
        elif char in " \t\n":
            # A word that was field codes alone goes; a quoted empty one stays.
            if in_word and (word or not had_code):
                argv.append("".join(word))
            word, in_word, had_code = [], False, False
        else:
            word.append(char)
            in_word = True
    if quote:
        return None
    if in_word and (word or not had_code):
        argv.append("".join(word))
    return argv


def shown(entry: Mapping[str, str]) -> bool:
    return entry.get("NoDisplay", "").lower() != "true" and entry.get("Hidden", "").lower() != "true"


# --- One package's programs -----------------------------------------------------

def shown_command(path: str) -> str:
    """How a survey names the program file at path: by its name in PATH,
    by its absolute path elsewhere."""
    folder, _, name = path.rpartition("/")
    return name if folder in PATH_FOLDERS else "/" + path


@dataclasses.dataclass
class Command:
    """Where a command's first word leads."""

    owner: Optional[str]     # the package whose file it starts, if the census knows it
    argv0: Optional[str]     # for the package's own files: the word a survey runs


class Programs:
    """A package's programs, as its own files and its siblings' (the packages
    of its source that it depends on or that depend on it) make them."""

    def __init__(self, deb: Deb, siblings: list[Deb], depended_on: Collection[str], toolkit: Toolkit) -> None:
        self.deb = deb
        self.siblings = siblings            # [Deb]
        self.depended_on = depended_on      # the names of the packages it depends on
        self.toolkit = toolkit
        self.alternatives = dict(deb.alternatives)
        for link, target in deb.alternatives.items():
            # A sibling's link to /etc/alternatives/NAME leads there too.
            self.alternatives.setdefault("etc/alternatives/" + link.rpartition("/")[2], target)

    def lookup(self, path: str) -> tuple[Optional[str], Optional[File]]:
        """(the package that ships path, its File), or (None, None)."""
        for deb in [self.deb, *self.siblings]:
            if path in deb.files:
                return deb.name, deb.files[path]
        return None, None

    def resolve(self, path: str) -> tuple[Optional[str], Optional[str], bool]:
        """(where path leads, the package that ships that, whether it went
        through an alternative); the package is None where path leads to no
        file that the package or its siblings ship."""
        through_alternative = False
        for _ in range(40):
            path = canonical(path)
            if path in self.alternatives:
                path, through_alternative = self.alternatives[path], True
                continue
            owner, file = self.lookup(path)
            if file is None:
                path = self.linked_folder(path)
                if path is None:
                    return None, None, through_alternative
            elif file.link is not None:
                path = file.link
            else:
                return path, owner, through_alternative
        return None, None, through_alternative

    def linked_folder(self, path: str) -> Optional[str]:
        """path with the first folder on its way that is a link followed, or
        None."""
        parts = path.split("/")
        for end in range(1, len(parts)):
            folder = "/".join(parts[:end])
            _, file = self.lookup(folder)
            if file is not None and file.link is not None:
                return "/".join([file.link, *parts[end:]])
        return None

    def command(self, word: str) -> Command:
        """The Command that word, a command's first word, starts."""
        if word.startswith("/"):
            starts = [canonical(word)]
        elif "/" in word:
            return Command(None, None)
        else:
            starts = [f"{folder}/{word}" for folder in PATH_FOLDERS]
        for start in starts:
            first, _ = self.lookup(start)
            if first is None and start not in self.alternatives:
                continue
            path, owner, through_alternative = self.resolve(start)
            if owner != self.deb.name:
                return Command(owner, None)
            if through_alternative:
                # The file, not the link, which may lead to another package's.
                return Command(owner, shown_command(path))
            if first in (self.deb.name, *self.depended_on):
                return Command(owner, word)
            # A sibling's link that installing the package does not bring.
            return Command(owner, shown_command(path))
        return Command(None, None)

    def names_own_file(self, argv: list[str]) -> bool:
        """Whether a word of argv, or of a shell command line in it, is one of
        the package's files: sh -c 'prog --x', env A=1 prog, padsp prog."""
        for word in argv:
            for part in shell_words(word) or [word]:
                if self.command(part).owner == self.deb.name:
                    return True
        return False

    def has_programs_in_path(self) -> bool:
        return any(path.rpartition("/")[0] in PATH_FOLDERS for path in self.deb.files)

    def entries(self) -> dict[str, tuple[dict[str, str], list[str]]]:
        """path -> (entry, argv) of its desktop entries: its own, less those
        that start another package's program, and its siblings' that start one
        of its own; argv as the survey runs it."""
        found = {}
        for deb in [self.deb, *self.siblings]:
            for where, entry in deb.entries.items():
                if entry.get("Type") != "Application" or not entry.get("Exec"):
                    continue
                argv = exec_argv(entry["Exec"])
                if argv is None:
                    say(f"{deb.name}: {where}: an Exec line whose quotes do not close, left out")
                    continue
                if not argv:
                    continue
                command = self.command(argv[0])
                if command.owner == self.deb.name:
                    found.setdefault(where, (entry, [command.argv0, *argv[1:]]))
                elif deb is not self.deb:
                    if command.owner is None and self.names_own_file(argv[1:]):
                        found.setdefault(where, (entry, argv))
                elif (command.owner in self.depended_on or self.names_own_file(argv[1:])
                      or (command.owner is None and not self.has_programs_in_path())):
                    # Its own entry that starts its programs through another's:
                    # a host that loads its plugin, an interpreter, a wrapper.
                    found.setdefault(where, (entry, argv))
        return found

    def programs(self) -> dict[str, Optional[File]]:
        """command -> the File it starts (None where that is no file of the
        package's) of its programs in the program folders, its siblings' links
        to them, and those that come through its alternatives."""
        found = {}
        for deb in [self.deb, *self.siblings]:
            for path in sorted(deb.files):
                if path.rpartition("/")[0] + "/" not in PROGRAM_FOLDERS[1:]:
                    continue
                if deb is not self.deb and deb.files[path].link is None:
                    continue
                target, owner, _ = self.resolve(path)
                if deb is not self.deb and owner != self.deb.name:
                    continue
                if deb is self.deb or deb.name in self.depended_on:
                    command = shown_command(path)
                else:
                    command = shown_command(target)
                file = self.deb.files[target] if owner == self.deb.name else None
                is_toolkits = file is not None and file.needed is not None and self.links_toolkit(file)
                if path.startswith(PROGRAM_FOLDERS[3]) and not is_toolkits:
                    # The administrator's scripts and daemons are no programs
                    # to survey; a program of the toolkit's there is.
                    continue
                found.setdefault(command, file)
        for link, path in sorted(self.deb.alternatives.items()):
            target, owner, _ = self.resolve(path)
            if owner == self.deb.name and self.deb.files[target].executable:
                found.setdefault(shown_command(path), self.deb.files[target])
        return found

    def links_toolkit(self, file: File) -> bool:
        """Whether a program file may be one of the toolkit's programs: it is no
        ELF file, or it links the toolkit or a library of the package's own."""
        if file is None or file.needed is None:
            return True
        own = {path.rpartition("/")[2] for path in self.deb.files}
        return any(self.toolkit.sonames.match(lib) or lib in own for lib in file.needed)


@dataclasses.dataclass
class Findings:
    """What the census makes of one package's files."""

    commands: list          # each an argv
    desktop: bool           # whether a desktop entry starts one of its programs
    ships_entries: bool     # whether it ships desktop entries, whatever they start
    shown_entries: list     # the entries a menu shows, of those that start its programs
    hidden: list            # the argvs of the others
    programs: list          # its program files' commands
    toolkit_programs: list  # those of them that may be the toolkit's
    shared_objects: bool    # whether it ships libraries or plugins


def findings(programs: Programs) -> Findings:
    entries = programs.entries()
    shown_entries = [(entry, argv) for entry, argv in entries.values() if shown(entry)]
    hidden = [argv for entry, argv in entries.values() if not shown(entry)]
    files = programs.programs()
    toolkit_programs = [command for command, file in files.items() if programs.links_toolkit(file)]
    if shown_entries:
        found = [argv for _, argv in shown_entries]
    elif toolkit_programs or not hidden:
        found = [[command] for command in toolkit_programs or files]
    else:
        found = hidden
    commands, seen = [], set()
    for argv in found:
        if tuple(argv) not in seen:
            seen.add(tuple(argv))
            commands.append(argv)
    return Findings(
        commands=commands, desktop=bool(entries), ships_entries=bool(programs.deb.entries),
        shown_entries=[entry for entry, _ in shown_entries], hidden=hidden, programs=list(files),
        toolkit_programs=toolkit_programs,
        shared_objects=any(SHARED_OBJECT.search(path) for path in programs.deb.files))


def left_out(fields: Mapping[str, str], found: Findings) -> Optional[str]:
    """Why a survey should leave the package out, or None."""
    name = fields["Package"]
    summary = fields["Description"]
    its_tags = tags(fields)
    if section(fields) in ("libs", "oldlibs", "libdevel", "introspection") or name.endswith(("-dev", "-dbg")):
        return "library/plugin"
    # An input method's module for the toolkit, or one that ships no program:
    # not its server or settings, which a survey can judge.
    if not (found.desktop or found.ships_entries) and any(
            (INPUT_METHOD_MODULE.search(text) or (INPUT_METHOD.search(text) and not found.commands))
            for text in (summary, name)):
        return "input method"
    if not found.commands:
        if found.shared_objects or section(fields) in LIBRARY_SECTIONS \
                or its_tags & {"role::shared-lib", "role::devel-lib", "role::plugin"}:
            return "library/plugin"
        return "no program"
    if not found.shown_entries:
        graphical = its_tags & {"interface::x11", "interface::graphical"}
        if (its_tags & {"interface::commandline", "interface::text-mode"} and not graphical) \
                or re.search(r"\bcommand[- ]line\b", summary, re.I) \
                or (found.programs and not found.toolkit_programs and not found.hidden):
            return "command-line tool"
    elif all(entry.get("Terminal", "").lower() == "true" for entry in found.shown_entries):
        return "command-line tool"
    return None
