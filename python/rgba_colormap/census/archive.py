"""The archive, through apt with a configuration, sources and state of the
census's own in its cache, so that apt checks the archive's signatures and
nothing of the host's apt setup is read or written: the Packages and
Contents indexes, and the packages themselves."""

from __future__ import annotations

import importlib.util
import io
import os
import re
import subprocess
import sys
import tempfile
from pathlib import Path
from typing import Any, Callable, Collection, IO, Iterable, Mapping, Optional, Sequence

from debian import deb822

# deb822 reads Packages faster with python3-apt, where it is installed.
FAST_PARSER = importlib.util.find_spec("apt_pkg") is not None
# Where programs are: the administrator's too, which a survey runs by path.
PROGRAM_FOLDERS = ("usr/share/applications/", "usr/bin/", "usr/games/", "usr/sbin/")
# The fields of the Packages index that the census reads.
FIELDS = ["Package", "Version", "Architecture", "Source", "Section", "Priority", "Description", "Tag",
          "Depends", "Pre-Depends", "Recommends", "Provides", "Size"]


class CensusError(Exception):
    """A failure to tell the user about, with the exit status to end with."""

    def __init__(self, message: str, status: int = 1) -> None:
        super().__init__(message)
        self.status = status


def say(message: str) -> None:
    print(f"census: {message}", file=sys.stderr)


def read_packages(streams: Iterable[IO[bytes]]) -> dict[str, dict[str, str]]:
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

    def __init__(self, root: Path, release: str, mirror: str, keyring: Optional[str], arch: str,
                 components: Sequence[str]) -> None:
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

    def run(self, *args: str, cwd: Optional[Path] = None) -> subprocess.CompletedProcess[str]:
        return subprocess.run(args, env=self.env, cwd=cwd, capture_output=True, text=True)

    def update(self, contents: bool = True) -> bool:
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

    def mirror_line(self) -> str:
        return (self.root / "sources.list").read_text().strip()

    def index_files(self, created_by: str) -> list[Path]:
        done = self.run("apt-get", "indextargets", "--format", "$(FILENAME)",
                        f"Created-By: {created_by}")
        if done.returncode != 0:
            raise CensusError(f"apt-get indextargets failed: {done.stderr.strip()}")
        return [Path(line) for line in done.stdout.split() if Path(line).exists()]

    def stream(self, path: Path, consume: Callable[[IO[bytes]], Any]) -> Any:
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

    def download(self, packages: Mapping[str, Mapping[str, str]], offline: bool) -> dict[str, Path]:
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
        # Other versions of these packages are stale, with what was kept
        # beside them; other packages may be another toolkit's census's.
        for name, path in files.items():
            for stale in self.debs.glob(f"{glob_escape(name)}_*"):
                if not stale.name.startswith(path.name) and stale.name.split("_")[0] == name:
                    stale.unlink()
        return files


def glob_escape(text: str) -> str:
    return re.sub(r"([*?\[])", r"[\1]", text)


def deb_name(fields: Mapping[str, str]) -> str:
    """The file name apt-get download gives a package."""
    version = fields["Version"].replace(":", "%3a")
    return f"{fields['Package']}_{version}_{fields['Architecture']}.deb"


def contents_programs(stream: IO[bytes], wanted: Collection[str]) -> dict[str, set[str]]:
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
