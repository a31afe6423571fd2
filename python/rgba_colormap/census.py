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
  tasks     with --toolkit gtk3: the desktop tasks that bring the package

GTK 2 (--toolkit gtk2, the default): every package that depends on GTK 2
itself or on a binding library. A binding library depends on GTK 2, is in a
section of libraries (libs, oldlibs, perl, ruby, cli-mono, ...), and is
either GObject introspection data or a package whose summary calls it a GTK
binding or wrapper: gtkmm, GTK#, ruby-gtk2, lablgtk2, gir1.2-gtk-2.0.

GTK 3 (--toolkit gtk3): the packages that depend on GTK 3 itself among
those that Debian's desktop tasks (GNOME, Xfce, MATE, Cinnamon, LXDE)
install, with their Depends and Recommends, closed over. Of the
alternatives of a relation, one that is already brought in satisfies it;
otherwise apt's choice is taken: the first alternative the release has. A
virtual package's provider is chosen once the real packages are in, which
most often bring one; failing that, the one of highest priority, then the
first by name.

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

Options: see --help.
"""

import argparse
import dataclasses
import hashlib
import importlib.util
import io
import json
import lzma
import os
import posixpath
import re
import shlex
import shutil
import struct
import subprocess
import sys
import tarfile
import tempfile
import zlib
from pathlib import Path

from debian import arfile, deb822, debfile
from elftools.common.exceptions import ELFError
from elftools.elf.elffile import ELFFile

# deb822 reads Packages faster with python3-apt, where it is installed.
FAST_PARSER = importlib.util.find_spec("apt_pkg") is not None


@dataclasses.dataclass(frozen=True)
class Toolkit:
    name: str
    # The packages of its library, under the names releases gave it.
    libraries: tuple
    # The sonames of its libraries: a program file that links one of them is
    # one of the toolkit's programs.
    sonames: re.Pattern
    # Whether packages that reach it through a binding library count.
    bindings: bool
    # The tasks whose packages the census looks at; none: the whole archive.
    tasks: tuple


DESKTOP_TASKS = ("task-gnome-desktop", "task-xfce-desktop", "task-mate-desktop",
                 "task-cinnamon-desktop", "task-lxde-desktop")
TOOLKITS = {
    "gtk2": Toolkit("gtk2", ("libgtk2.0-0t64", "libgtk2.0-0"),
                    re.compile(r"^lib(gtk|gdk)(mm)?-(x11-2\.0|2\.4)\.so"), True, ()),
    "gtk3": Toolkit("gtk3", ("libgtk-3-0t64", "libgtk-3-0"),
                    re.compile(r"^lib(gtk|gdk)(mm)?-3(\.0)?\.so"), False, DESKTOP_TASKS),
    "gtk4": Toolkit("gtk4", ("libgtk-4-1",), re.compile(r"^lib(gtk|gdk)(mm)?-4(\.0)?\.so"), False,
                    DESKTOP_TASKS),
}
# Sections whose packages are a language's libraries.
LIBRARY_SECTIONS = {
    "libs", "oldlibs", "perl", "python", "ruby", "cli-mono", "ocaml", "haskell", "lua", "lisp",
    "java", "javascript", "php", "introspection", "interpreters",
}
# Where a desktop user's shell finds commands, in order (merged /usr).
PATH_FOLDERS = ("usr/bin", "usr/games")
# Where programs are: the administrator's too, which a survey runs by path.
PROGRAM_FOLDERS = ("usr/share/applications/", "usr/bin/", "usr/games/", "usr/sbin/")
INPUT_METHOD = re.compile(r"\binput[- ]?method|\bIM\b|immodule|inputcontext|\binput module", re.I)
# An input method's module for the toolkit, as opposed to its server.
INPUT_METHOD_MODULE = re.compile(r"\bIM[- ]?module|immodule|inputcontext|\binput (method )?module", re.I)
SHARED_OBJECT = re.compile(r"\.so(\.\d+)*$")
# The fields of the Packages index that the census reads.
FIELDS = ["Package", "Version", "Architecture", "Source", "Section", "Priority", "Description", "Tag",
          "Depends", "Pre-Depends", "Recommends", "Provides", "Size"]
# apt's order of preference among a virtual package's providers.
PRIORITIES = {"required": 5, "important": 4, "standard": 3, "optional": 2, "extra": 1}


class CensusError(Exception):
    """A failure to tell the user about, with the exit status to end with."""

    def __init__(self, message, status=1):
        super().__init__(message)
        self.status = status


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
    left_out: "str | None" = None
    tasks: "list | None" = None

    def to_json(self):
        fields = dataclasses.asdict(self)
        if self.tasks is None:
            del fields["tasks"]
        return json.dumps(fields, ensure_ascii=False)

    @classmethod
    def from_json(cls, line):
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


def read_records(lines):
    """The records of the census's output lines (blank lines skipped);
    ValueError naming the line when one is no record."""
    for number, line in enumerate(lines, 1):
        if line.strip():
            try:
                yield Record.from_json(line)
            except ValueError as error:
                raise ValueError(f"census line {number}: {error}") from None


# --- The Packages index -------------------------------------------------------

def read_packages(streams):
    """Package name -> its fields (those the census reads; the summary for the
    description), from Packages indexes given as binary streams."""
    packages = {}
    for stream in streams:
        for paragraph in deb822.Packages.iter_paragraphs(stream, fields=FIELDS,
                                                         use_apt_pkg=FAST_PARSER):
            fields = dict(paragraph)
            if "Package" not in fields:
                continue
            fields["Description"] = fields.get("Description", "").split("\n")[0]
            packages[fields["Package"]] = fields
    return packages


def relations(fields, *names):
    """The relations of the named fields, each a list of the names of its
    alternatives."""
    groups = []
    for name in names:
        value = fields.get(name, "")
        if value.strip():
            groups += [[relation["name"] for relation in group]
                       for group in deb822.PkgRelation.parse_relations(value)]
    return groups


def names_in(fields, *names):
    return {name for group in relations(fields, *names) for name in group}


def source_of(fields):
    return fields.get("Source", fields["Package"]).split()[0]


def tags(fields):
    return {tag.strip() for tag in fields.get("Tag", "").replace("\n", " ").split(",") if tag.strip()}


def section(fields):
    return fields.get("Section", "").rpartition("/")[2]


# --- Who uses the toolkit ------------------------------------------------------

def toolkit_packages(packages, toolkit):
    """package -> how it reaches the toolkit ("libgtk2.0-0t64", "via ...")."""
    libraries = set(toolkit.libraries)
    direct = {}
    for name, fields in packages.items():
        found = names_in(fields, "Depends", "Pre-Depends") & libraries
        if found:
            # Of "libgtk2.0-0t64 | libgtk2.0-0", the one the release has.
            direct[name] = min(found, key=lambda lib: (lib not in packages, toolkit.libraries.index(lib)))
    how = dict(direct)
    if toolkit.bindings:
        bindings = {name for name in direct if is_binding(packages[name])}
        for name, fields in packages.items():
            through = sorted(names_in(fields, "Depends", "Pre-Depends") & bindings)
            if name not in how and through:
                how[name] = "via " + ",".join(through)
    return how


def is_binding(fields):
    """A library that another language's programs use the toolkit through."""
    summary = fields["Description"]
    return section(fields) in LIBRARY_SECTIONS and (
        section(fields) == "introspection"
        or (re.search(r"\bgtk", summary, re.I) and re.search(r"\b(bindings?|wrappers?)\b", summary, re.I))
    )


def providers_of(packages):
    providers = {}
    for name, fields in packages.items():
        for virtual in names_in(fields, "Provides"):
            providers.setdefault(virtual, []).append(name)
    return {virtual: sorted(names) for virtual, names in providers.items()}


def task_closure(packages, providers, task):
    """The packages that installing task brings with its Depends and
    Recommends, as apt picks them (see the module's documentation)."""
    brought, queue, virtual = {task}, [task], []

    def satisfied(group):
        return any(alternative in brought or brought.intersection(providers.get(alternative, ()))
                   for alternative in group)

    while queue or virtual:
        if not queue:
            # A virtual package's provider, only once the real packages are
            # in: the task most often brings one of them itself.
            group = virtual.pop(0)
            if not satisfied(group):
                alternative = next(a for a in group if a in packages or providers.get(a))
                queue.append(min(providers[alternative], key=lambda name: (
                    -PRIORITIES.get(packages[name].get("Priority"), 0), name)))
                brought.add(queue[-1])
            continue
        name = queue.pop(0)
        for group in relations(packages[name], "Pre-Depends", "Depends", "Recommends"):
            if satisfied(group):
                continue
            first = next((a for a in group if a in packages or providers.get(a)), None)
            if first in packages:
                brought.add(first)
                queue.append(first)
            elif first is not None:
                virtual.append(group)
    return brought


# --- Desktop entries -----------------------------------------------------------

def desktop_entry(text):
    """The keys of a desktop file's [Desktop Entry] group, values unescaped
    as strings ("\\s", "\\n", "\\t", "\\r", "\\\\")."""
    group, keys = None, {}
    for line in text.splitlines():
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        if line.startswith("["):
            group = line.strip("[]")
            continue
        if group != "Desktop Entry" or "=" not in line:
            continue
        key, _, value = line.partition("=")
        key = key.strip()
        if key not in keys:
            keys[key] = unescape_string(value.strip())
    return keys


def unescape_string(value):
    escapes = {"s": " ", "n": "\n", "t": "\t", "r": "\r", "\\": "\\"}
    return re.sub(r"\\(.)", lambda m: escapes.get(m.group(1), m.group(0)), value)


def exec_argv(value):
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


def shown(entry):
    return entry.get("NoDisplay", "").lower() != "true" and entry.get("Hidden", "").lower() != "true"


# --- Reading packages ------------------------------------------------------------

@dataclasses.dataclass
class File:
    link: "str | None" = None       # what a symbolic link points to, as a path in the package
    executable: bool = False
    needed: "list | None" = None    # an ELF file's DT_NEEDED entries; None for others


@dataclasses.dataclass
class Deb:
    """What the census reads of a package's .deb."""

    name: str
    files: dict          # path in the package (usr/bin/gimp) -> File
    entries: dict        # path of each desktop entry -> its [Desktop Entry] keys
    alternatives: dict   # link -> path, of the postinst's update-alternatives


def canonical(path):
    """A path in a package as the Contents index writes it (usr/bin/gimp),
    with /bin, /sbin and /lib merged into /usr as Debian's systems have them."""
    path = posixpath.normpath("/" + path).lstrip("/")
    if path.split("/", 1)[0] in ("bin", "sbin", "lib", "lib32", "lib64", "libx32"):
        path = "usr/" + path
    return path


def read_deb(name, path):
    """The Deb of the .deb at path."""
    files, texts, hard = {}, {}, {}
    try:
        deb = debfile.DebFile(str(path))
        postinst = deb.control.scripts().get("postinst", b"")
        for member, tar in data_members(deb):
            where = canonical(member.name)
            if member.isdir() or not where:
                continue
            if member.issym():
                files[where] = File(link=canonical(posixpath.join(posixpath.dirname(where), member.linkname)))
            elif member.islnk():
                hard[where] = canonical(member.linkname)
            elif member.isfile():
                files[where] = File(executable=bool(member.mode & 0o111))
                is_entry = where.startswith(PROGRAM_FOLDERS[0]) and where.endswith(".desktop")
                if is_entry or files[where].executable:
                    data = tar.extractfile(member).read()
                    if is_entry:
                        texts[where] = data.decode("utf-8", "replace")
                    else:
                        files[where].needed = elf_needed(data)
    except (arfile.ArError, tarfile.TarError, OSError, EOFError, lzma.LZMAError, zlib.error) as error:
        raise CensusError(f"cannot read {path}: {error}") from None
    for where, target in hard.items():
        files[where] = files.get(target, File())
        if target in texts:
            texts[where] = texts[target]
    entries = {}
    for where in files:
        if where.startswith(PROGRAM_FOLDERS[0]) and where.endswith(".desktop"):
            target = resolve_in(files, where)
            if target in texts:
                entries[where] = desktop_entry(texts[target])
            else:
                say(f"{path.name}: {where} points to {target}, not in the package")
    return Deb(name, files, entries, alternatives(postinst.decode("utf-8", "replace")))


# What read_deb made of a .deb is kept beside it, valid as long as this file
# is the same: decompressing the packages is most of a census's time.
READER = hashlib.sha256(Path(__file__).read_bytes()).hexdigest()


def kept_reading(path):
    return path.with_name(path.name + ".json")


def read_deb_kept(name, path):
    """read_deb(name, path), from what an earlier census kept where it can."""
    kept = kept_reading(path)
    try:
        data = json.loads(kept.read_text())
        if data["reader"] == READER and data["size"] == path.stat().st_size:
            return Deb(name, {where: File(*file) for where, file in data["files"].items()},
                       data["entries"], data["alternatives"])
    except (OSError, ValueError, KeyError, TypeError):
        pass
    deb = read_deb(name, path)
    data = {"reader": READER, "size": path.stat().st_size,
            "files": {where: [f.link, f.executable, f.needed] for where, f in deb.files.items()},
            "entries": deb.entries, "alternatives": deb.alternatives}
    partial = kept.with_name(kept.name + ".partial")
    partial.write_text(json.dumps(data))
    partial.replace(kept)
    return deb


def data_members(deb):
    """(member, its tar file) of the .deb's files, in the order they come."""
    part = next(name for name in deb.getnames() if name.startswith("data.tar"))
    if part.endswith(".zst"):
        # tarfile reads no zstd: python3-debian's own reading runs unzstd.
        tar = deb.data.tgz()
    else:
        # Read as a stream: going back in an xz stream decompresses it anew.
        tar = tarfile.open(fileobj=deb.getmember(part), mode="r|*")
    for member in tar:
        yield member, tar


def resolve_in(files, path, hops=40):
    while hops and path in files and files[path].link is not None:
        path, hops = files[path].link, hops - 1
    return path


def elf_needed(data):
    """The DT_NEEDED entries of an ELF file, or None if it is no ELF."""
    if data[:4] != b"\x7fELF":
        return None
    try:
        elf = ELFFile(io.BytesIO(data))
        for segment in elf.iter_segments():
            if segment.header.p_type == "PT_DYNAMIC":
                return [tag.needed for tag in segment.iter_tags("DT_NEEDED")]
        return []
    except (ELFError, ValueError, KeyError, IndexError, struct.error, UnicodeDecodeError):
        # A damaged ELF file links nothing that the census can tell.
        return []


def alternatives(script):
    """link -> path of each `update-alternatives --install LINK NAME PATH
    PRIORITY` (and its --slave LINK NAME PATH) in a maintainer script, as
    paths in the package; the script's plain variables (NAME=value) are
    expanded, and a link or path that needs more is left out."""
    variables, found = {}, {}
    for line in script.replace("\\\n", " ").splitlines():
        assignment = re.match(r"\s*(?:export\s+|readonly\s+|local\s+)?([A-Za-z_]\w*)=(.*)$", line)
        if assignment:
            words = shell_words(expand(assignment.group(2), variables))
            if words is not None and len(words) <= 1:
                variables[assignment.group(1)] = words[0] if words else ""
            continue
        words = shell_words(expand(line, variables), punctuation=True) or []
        for start, word in enumerate(words):
            if word != "update-alternatives":
                continue
            for index in range(start + 1, len(words)):
                if words[index] in ";&|()" or words[index] in ("&&", "||"):
                    break
                if words[index] in ("--install", "--slave") and index + 3 < len(words):
                    link, _, target = words[index + 1:index + 4]
                    if link.startswith("/") and target.startswith("/") and "$" not in link + target:
                        found[canonical(link)] = canonical(target)
    return found


def expand(text, variables):
    return re.sub(r"\$(?:\{([A-Za-z_]\w*)\}|([A-Za-z_]\w*))",
                  lambda m: variables.get(m.group(1) or m.group(2), m.group(0)), text)


def shell_words(text, punctuation=False):
    lexer = shlex.shlex(text, posix=True, punctuation_chars=";&|()" if punctuation else False)
    lexer.whitespace_split = True
    lexer.commenters = "#"
    try:
        return list(lexer)
    except ValueError:
        return None


# --- One package's programs -----------------------------------------------------

def shown_command(path):
    """How a survey names the program file at path: by its name in PATH,
    by its absolute path elsewhere."""
    folder, _, name = path.rpartition("/")
    return name if folder in PATH_FOLDERS else "/" + path


@dataclasses.dataclass
class Command:
    """Where a command's first word leads."""

    owner: "str | None"     # the package whose file it starts, if the census knows it
    argv0: "str | None"     # for the package's own files: the word a survey runs


class Programs:
    """A package's programs, as its own files and its siblings' (the packages
    of its source that it depends on or that depend on it) make them."""

    def __init__(self, deb, siblings, depended_on, toolkit):
        self.deb = deb
        self.siblings = siblings            # [Deb]
        self.depended_on = depended_on      # the names of the packages it depends on
        self.toolkit = toolkit
        self.alternatives = dict(deb.alternatives)
        for link, target in deb.alternatives.items():
            # A sibling's link to /etc/alternatives/NAME leads there too.
            self.alternatives.setdefault("etc/alternatives/" + link.rpartition("/")[2], target)

    def lookup(self, path):
        """(the package that ships path, its File), or (None, None)."""
        for deb in [self.deb, *self.siblings]:
            if path in deb.files:
                return deb.name, deb.files[path]
        return None, None

    def resolve(self, path):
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

    def linked_folder(self, path):
        """path with the first folder on its way that is a link followed, or
        None."""
        parts = path.split("/")
        for end in range(1, len(parts)):
            folder = "/".join(parts[:end])
            _, file = self.lookup(folder)
            if file is not None and file.link is not None:
                return "/".join([file.link, *parts[end:]])
        return None

    def command(self, word):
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

    def names_own_file(self, argv):
        """Whether a word of argv, or of a shell command line in it, is one of
        the package's files: sh -c 'prog --x', env A=1 prog, padsp prog."""
        for word in argv:
            for part in shell_words(word) or [word]:
                if self.command(part).owner == self.deb.name:
                    return True
        return False

    def has_programs_in_path(self):
        return any(path.rpartition("/")[0] in PATH_FOLDERS for path in self.deb.files)

    def entries(self):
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

    def programs(self):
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

    def links_toolkit(self, file):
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


def findings(programs):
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


def left_out(fields, found):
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


# --- apt ------------------------------------------------------------------------

CONTENTS_TARGET = """\
Acquire::IndexTargets::deb::Contents-deb {
  MetaKey "$(COMPONENT)/Contents-$(ARCHITECTURE)";
  ShortDescription "Contents-$(ARCHITECTURE)";
  Description "$(RELEASE)/$(COMPONENT) $(ARCHITECTURE) Contents (deb)";
  KeepCompressed "true";
};
"""


class Apt:
    """apt, with a configuration, sources and state of the census's own."""

    def __init__(self, root, release, mirror, keyring, arch, components):
        self.root = root
        self.release = release
        self.debs = root / "debs"
        empty = root / "empty"
        for folder in (empty, self.debs, root / "state", root / "cache", root / "log"):
            folder.mkdir(parents=True, exist_ok=True)
        (root / "status").touch()
        (root / "sources.list").write_text(
            f"deb [signed-by={keyring}] {mirror} {release} {' '.join(components)}\n")

        def quote(path):
            return '"' + str(path) + '"'

        settings = [
            # Nothing of the host's: its parts may hold hooks that run on update.
            ("Dir::Etc::main", "/dev/null"), ("Dir::Etc::parts", empty),
            ("Dir::Etc::sourcelist", root / "sources.list"), ("Dir::Etc::sourceparts", empty),
            ("Dir::Etc::preferences", "/dev/null"), ("Dir::Etc::preferencesparts", empty),
            ("Dir::Etc::trusted", "/dev/null"), ("Dir::Etc::trustedparts", empty),
            ("Dir::State", root / "state"), ("Dir::State::status", root / "status"),
            ("Dir::Cache", root / "cache"), ("Dir::Log", root / "log"),
            ("APT::Architecture", arch), ("APT::Architectures", arch),
            ("Acquire::Languages", "none"),
        ]
        if os.geteuid() == 0:
            # The user _apt cannot reach a cache in root's home; apt would fall
            # back to this itself, with a warning.
            settings.append(("APT::Sandbox::User", "root"))
        self.config = root / "apt.conf"
        self.config.write_text("".join(f"{key} {quote(value)};\n" for key, value in settings)
                               + CONTENTS_TARGET)
        self.env = dict(os.environ, APT_CONFIG=str(self.config), LC_ALL="C.UTF-8")

    def run(self, *args, cwd=None):
        return subprocess.run(args, env=self.env, cwd=cwd, capture_output=True, text=True)

    def update(self, contents=True):
        """Fetches the indexes; returns whether the Contents ones came too."""
        options = [] if contents else ["-o", "Acquire::IndexTargets::deb::Contents-deb::DefaultEnabled=false"]
        done = self.run("apt-get", "update", *options)
        said = done.stdout + done.stderr
        if re.search(r"does not have a Release file|404\s+Not Found.*Release", said):
            raise CensusError(f"{self.release}: no such release in the archive "
                              f"({self.mirror_line()})", 2)
        failed = re.findall(r"^Err:\d+ (.*)$", said, re.M)
        if failed and all("Contents" in line for line in failed) and contents:
            say(f"apt could not fetch or verify the Contents index ({'; '.join(failed)}); "
                "reading the packages' own files instead")
            return self.update(contents=False)
        if failed or done.returncode != 0:
            problems = "\n".join(line for line in said.splitlines()
                                 if line.startswith(("E:", "W:", "Err:", "  ")))
            raise CensusError(f"cannot fetch {self.release}'s indexes from the archive "
                              f"({self.mirror_line()}):\n{problems}")
        return contents

    def mirror_line(self):
        return (self.root / "sources.list").read_text().strip()

    def index_files(self, created_by):
        done = self.run("apt-get", "indextargets", "--format", "$(FILENAME)",
                        f"Created-By: {created_by}")
        if done.returncode != 0:
            raise CensusError(f"apt-get indextargets failed: {done.stderr.strip()}")
        return [Path(line) for line in done.stdout.split() if Path(line).exists()]

    def stream(self, path, consume):
        """consume(a binary stream of an index file's text), decompressed
        however apt keeps it, as it comes; returns what consume returns."""
        with tempfile.TemporaryFile() as errors:
            process = subprocess.Popen(["/usr/lib/apt/apt-helper", "cat-file", str(path)],
                                       env=self.env, stdout=subprocess.PIPE, stderr=errors)
            try:
                result = consume(process.stdout)
            finally:
                process.stdout.close()
                status = process.wait()
            if status != 0:
                errors.seek(0)
                raise CensusError(f"cannot read {path}: {errors.read().decode(errors='replace').strip()}")
        return result

    def download(self, packages, offline):
        """The .deb of each package, fetched unless the cache has it."""
        files = {name: self.debs / deb_name(fields) for name, fields in packages.items()}
        missing = [f"{name}={packages[name]['Version']}" for name, path in files.items()
                   if not path.exists() or path.stat().st_size != int(packages[name]["Size"])]
        if missing and offline:
            raise CensusError(f"the cache lacks {len(missing)} packages, such as {missing[0]}")
        if missing:
            say(f"downloading {len(missing)} packages")
            done = self.run("apt-get", "download", *missing, cwd=self.debs)
            if done.returncode != 0:
                raise CensusError(f"apt-get download failed:\n{done.stderr.strip()}")
        # Other versions of these packages are stale; other packages may be
        # another toolkit's census's.
        for name, path in files.items():
            for stale in self.debs.glob(f"{glob_escape(name)}_*"):
                if stale not in (path, kept_reading(path)) and stale.name.split("_")[0] == name:
                    stale.unlink()
        return files


def glob_escape(text):
    return re.sub(r"([*?\[])", r"[\1]", text)


def deb_name(fields):
    """The file name apt-get download gives a package."""
    version = fields["Version"].replace(":", "%3a")
    return f"{fields['Package']}_{version}_{fields['Architecture']}.deb"


def contents_programs(stream, wanted):
    """Package -> the files in program folders that it ships, of the wanted
    packages, from a Contents index's lines."""
    found = {}
    for line in io.TextIOWrapper(stream, encoding="utf-8", errors="replace"):
        if not line.startswith(PROGRAM_FOLDERS):
            continue
        # The file name may hold blanks; the packages are the last field.
        fields = line.rsplit(None, 1)
        if len(fields) != 2:
            continue
        for location in fields[1].split(","):
            name = location.rpartition("/")[2]
            if name in wanted:
                found.setdefault(name, set()).add(fields[0])
    return found


def say(message):
    print(f"census: {message}", file=sys.stderr)


# --- The census ---------------------------------------------------------------------

def census(apt, toolkit, offline=False):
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


def siblings_of(packages, names):
    """name -> the packages of its source package that it depends on,
    recommends, or that depend on or recommend it, less documentation and
    debugging symbols."""
    by_source = {}
    for name, fields in packages.items():
        by_source.setdefault(source_of(fields), []).append(name)
    relation = ("Pre-Depends", "Depends", "Recommends")
    found = {}
    for name in names:
        own = names_in(packages[name], *relation)
        found[name] = {
            other for other in by_source[source_of(packages[name])]
            if other != name and section(packages[other]) not in ("doc", "debug")
            and not re.search(r"-(doc|dbg|dbgsym)(-|$)", other)
            and (other in own or name in names_in(packages[other], *relation))}
    return found


def main(argv=None):
    parser = argparse.ArgumentParser(
        prog="census.py", usage="%(prog)s [OPTION...] RELEASE >census.jsonl",
        description=__doc__[__doc__.index("RELEASE is"):__doc__.index("Options:")],
        formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("release", metavar="RELEASE")
    parser.add_argument("--toolkit", choices=sorted(TOOLKITS), default="gtk2",
                        help="whose programs: GTK 2's in the whole archive, or GTK 3's in the "
                        "desktop tasks (default: %(default)s)")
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
