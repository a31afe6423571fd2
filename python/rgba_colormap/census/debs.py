"""What the census reads of a package's .deb: its files, links, the
libraries its ELF files link, its desktop entries and the commands its
postinst puts in place with update-alternatives."""

from __future__ import annotations

import dataclasses
import hashlib
import io
import json
import lzma
import posixpath
import re
import shlex
import struct
import tarfile
import zlib
from pathlib import Path
from typing import Iterator, Mapping, Optional

from debian import arfile, debfile
from elftools.common.exceptions import ELFError
from elftools.elf.elffile import ELFFile

from .archive import PROGRAM_FOLDERS, CensusError, say


@dataclasses.dataclass
class File:
    link: Optional[str] = None       # what a symbolic link points to, as a path in the package
    executable: bool = False
    needed: Optional[list[str]] = None    # an ELF file's DT_NEEDED entries; None for others


@dataclasses.dataclass
class Deb:
    """What the census reads of a package's .deb."""

    name: str
    files: dict          # path in the package (usr/bin/gimp) -> File
    entries: dict        # path of each desktop entry -> its [Desktop Entry] keys
    alternatives: dict   # link -> path, of the postinst's update-alternatives


def canonical(path: str) -> str:
    """A path in a package as the Contents index writes it (usr/bin/gimp),
    with /bin, /sbin and /lib merged into /usr as Debian's systems have them."""
    path = posixpath.normpath("/" + path).lstrip("/")
    if path.split("/", 1)[0] in ("bin", "sbin", "lib", "lib32", "lib64", "libx32"):
        path = "usr/" + path
    return path


def read_deb(name: str, path: Path) -> Deb:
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


def kept_reading(path: Path) -> Path:
    return path.with_name(path.name + ".json")


def read_deb_kept(name: str, path: Path) -> Deb:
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


def data_members(deb: debfile.DebFile) -> Iterator[tuple[tarfile.TarInfo, tarfile.TarFile]]:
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


def resolve_in(files: Mapping[str, File], path: str, hops: int = 40) -> str:
    while hops and path in files and files[path].link is not None:
        path, hops = files[path].link, hops - 1
    return path


def elf_needed(data: bytes) -> Optional[list[str]]:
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


def alternatives(script: str) -> dict[str, str]:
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


def expand(text: str, variables: Mapping[str, str]) -> str:
    return re.sub(r"\$(?:\{([A-Za-z_]\w*)\}|([A-Za-z_]\w*))",
                  lambda m: variables.get(m.group(1) or m.group(2), m.group(0)), text)


def shell_words(text: str, punctuation: bool = False) -> Optional[list[str]]:
    lexer = shlex.shlex(text, posix=True, punctuation_chars=";&|()" if punctuation else False)
    lexer.whitespace_split = True
    lexer.commenters = "#"
    try:
        return list(lexer)
    except ValueError:
        return None


# --- Desktop entries -----------------------------------------------------------

def desktop_entry(text: str) -> dict[str, str]:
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


def unescape_string(value: str) -> str:
    escapes = {"s": " ", "n": "\n", "t": "\t", "r": "\r", "\\": "\\"}
    return re.sub(r"\\(.)", lambda m: escapes.get(m.group(1), m.group(0)), value)
