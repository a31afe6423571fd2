#!/usr/bin/python3
"""Tests the census (python/rgba_colormap/census.py): its parsers and
records on their own, and the whole census, run as scripts/census.py, over
a small archive that the test signs and serves on the loopback interface,
so that apt fetches and checks it as it does Debian's.

usage: census_test.py GTK2_PROGRAM
  GTK2_PROGRAM  an ELF program that links GTK 2 (the build's rgba_probe)
"""

import contextlib
import functools
import gzip
import hashlib
import http.server
import io
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest
from datetime import datetime, timezone
from pathlib import Path

from debian import deb822
from rgba_colormap import census
from rgba_colormap.census import debs, programs
from testlib import CHECKOUT

HERE = Path(__file__).resolve().parent
FIXTURE = HERE / "census"
CENSUS = CHECKOUT / "scripts" / "census.py"

GTK2_PROGRAM = None  # set from the command line
GTK4_PROGRAM = None  # built by gtk4_program
NOT_GTK2_PROGRAM = Path(shutil.which("true")).resolve()


class ExecTest(unittest.TestCase):
    def test_exec_values(self):
        cases = [
            ("gimp-2.10 %U", ["gimp-2.10"]),
            ('"/opt/My Program/run" %f', ["/opt/My Program/run"]),
            # Codes inside a word go and leave the rest of the word.
            ("foo --file=%f --icon %i %c %k", ["foo", "--file=", "--icon"]),
            ("foo %%d 100%%", ["foo", "%d", "100%"]),
            ('sh -c "echo \\"hi\\" \\$HOME \\`x\\` \\\\"', ["sh", "-c", 'echo "hi" $HOME `x` \\']),
            # Inside double quotes a backslash before another character stays.
            ('foo "a\\nb"', ["foo", "a\\nb"]),
            ("sh -c 'a b' \"\" %u", ["sh", "-c", "a b", ""]),
            ("  spaced\t out  ", ["spaced", "out"]),
            ('foo "unclosed', None),
        ]
        for value, argv in cases:
            with self.subTest(value=value):
                self.assertEqual(programs.exec_argv(value), argv)

    def test_string_escapes_come_before_the_exec_rules(self):
        entry = debs.desktop_entry(
            "[Desktop Entry]\nExec=\"/opt/a\\\\\\\\b\" x\\sy\nName=A\n"
            "[Desktop Action Other]\nExec=other\n")
        self.assertEqual(programs.exec_argv(entry["Exec"]), ["/opt/a\\b", "x", "y"])


class AlternativesTest(unittest.TestCase):
    def test_maintainer_scripts(self):
        cases = [
            # Master and slave, continued lines, a variable both ways.
            ("D=/usr/lib/ide\nupdate-alternatives \\\n  --install ${D}/ide ide $D/ide-gtk2 50 \\\n"
             "  --slave /usr/bin/ide-run ide-run $D/run\n",
             {"usr/lib/ide/ide": "usr/lib/ide/ide-gtk2", "usr/bin/ide-run": "usr/lib/ide/run"}),
            ("update-alternatives --quiet --install /usr/bin/pcb pcb /usr/bin/pcb-gtk 20 || true;"
             " update-alternatives --install /usr/bin/x x /usr/bin/y 1",
             {"usr/bin/pcb": "usr/bin/pcb-gtk", "usr/bin/x": "usr/bin/y"}),
            ("V='/usr/lib/a b'\nupdate-alternatives --install /usr/bin/ab ab \"$V/run\" 5\n",
             {"usr/bin/ab": "usr/lib/a b/run"}),
            # What only the shell knows is left out.
            ("update-alternatives --install /usr/bin/im im /etc/im/$1 10\n", {}),
            ("update-alternatives --remove x-terminal-emulator /usr/bin/foo\n", {}),
            ("# update-alternatives --install /usr/bin/a a /usr/bin/b 1\n", {}),
            ("update-alternatives --install /usr/bin/cut", {}),
        ]
        for script, links in cases:
            with self.subTest(script=script):
                self.assertEqual(debs.alternatives(script), links)


class RecordTest(unittest.TestCase):
    def test_a_record_reads_back_as_it_was(self):
        records = [
            census.Record("a", "1:2.0-1", "gtk2", "via libgtkmm-2.4-1t64", True,
                          [["/opt/My Program/run", "--title=100% \"wet\"", ""]], None),
            census.Record("b", "1", "gtk3", "libgtk-3-0t64", False, [], "no program",
                          ["task-gnome-desktop"]),
        ]
        lines = [record.to_json() for record in records]
        self.assertNotIn("tasks", lines[0])
        self.assertEqual(list(census.read_records(["", *lines])), records)

    def test_lines_that_are_no_record(self):
        good = ('"package": "a", "version": "1", "toolkit": "gtk2", "reaches": "x", '
                '"desktop": false, "commands": [["a"]]')
        cases = [
            ("{" + good + "}", None),
            ("{" + good + ', "left_out": "library/plugin", "verdict": "later"}', None),
            ("a\tb\tc", "not JSON"),
            ("[1]", "not a JSON object"),
            ("{" + good.replace('"package": "a", ', "") + "}", "no package"),
            ("{" + good.replace("false", '"no"') + "}", 'desktop is "no"'),
            ("{" + good.replace('[["a"]]', '["a"]') + "}", "commands is"),
            ("{" + good.replace('[["a"]]', '[[]]') + "}", "commands is"),
            ("{" + good + ', "left_out": ""}', "left_out is"),
        ]
        for line, error in cases:
            with self.subTest(line=line):
                if error is None:
                    self.assertEqual(len(list(census.read_records(["", line]))), 1)
                    continue
                with self.assertRaisesRegex(ValueError, f"^census line 2: {re.escape(error)}"):
                    list(census.read_records(["", line]))


@contextlib.contextmanager
def served(folder):
    """An HTTP server for folder on the loopback interface, and its URL."""
    handler = functools.partial(Quiet, directory=str(folder))
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    try:
        yield f"http://127.0.0.1:{server.server_address[1]}/debian"
    finally:
        server.shutdown()
        server.server_close()


class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def build_archive(root, gnupg):
    """Debian's layout under root/debian, release "fixture", from the
    fixture's Packages, Contents, links and maintainer scripts; returns the
    keyring that signs it."""
    debian = root / "debian"
    dists = debian / "dists" / "fixture"
    (dists / "main" / "binary-amd64").mkdir(parents=True)
    contents = (FIXTURE / "Contents").read_text()
    files = {}
    for line in contents.splitlines():
        # The file name may hold blanks.
        path, where = line.rsplit(None, 1)
        files.setdefault(where.rpartition("/")[2], []).append(path)
    links = {}
    for line in (FIXTURE / "links").read_text().splitlines():
        if line.strip() and not line.startswith("#"):
            package, path, target = line.split()
            links[package, path] = target

    stanzas = []
    for fields in deb822.Packages.iter_paragraphs((FIXTURE / "Packages").read_text(), use_apt_pkg=False):
        name = fields["Package"]
        tree = root / "trees" / name
        for path in files.get(name, []):
            target = tree / path
            target.parent.mkdir(parents=True, exist_ok=True)
            if (name, path) in links:
                target.symlink_to(links[name, path])
                continue
            if path in PROGRAMS:
                shutil.copy(PROGRAMS[path](), target)
            elif (FIXTURE / target.name).exists():
                shutil.copy(FIXTURE / target.name, target)
            elif path.endswith(".desktop"):
                target.write_text(f"[Desktop Entry]\nType=Application\nExec={name}\n")
            else:
                target.write_text("#!/bin/sh\n")
            target.chmod(0o644 if re.search(r"\.(desktop|gz|h|so(\.\d+)*)$|gtkrc$", path) else 0o755)
        (tree / "DEBIAN").mkdir(parents=True)
        control = "".join(f"{key}: {fields[key]}\n" for key in
                          ("Package", "Version", "Architecture", "Depends", "Pre-Depends")
                          if key in fields)
        (tree / "DEBIAN" / "control").write_text(
            control + "Maintainer: Nobody <nobody@example.org>\n"
            f"Description: {fields['Description'].splitlines()[0]}\n")
        if (FIXTURE / f"{name}.postinst").exists():
            shutil.copy(FIXTURE / f"{name}.postinst", tree / "DEBIAN" / "postinst")
            (tree / "DEBIAN" / "postinst").chmod(0o755)
        pool = debian / "pool" / name
        pool.mkdir(parents=True)
        version = fields["Version"].partition(":")[2] or fields["Version"]
        deb = pool / f"{name}_{version}_{fields['Architecture']}.deb"
        subprocess.run(["dpkg-deb", "--root-owner-group", "-Zgzip", "-b", str(tree), str(deb)],
                       check=True, capture_output=True)
        data = deb.read_bytes()
        stanza = "".join(f"{key}: {value}\n" for key, value in fields.items())
        stanzas.append(stanza + f"Filename: {deb.relative_to(debian)}\nSize: {len(data)}\n"
                       f"SHA256: {hashlib.sha256(data).hexdigest()}\n")
    indexes = {"main/binary-amd64/Packages": "\n".join(stanzas).encode(),
               "main/Contents-amd64": contents.encode(),
               "main/Contents-amd64.gz": gzip.compress(contents.encode())}
    sums = []
    for index, data in indexes.items():
        # Like Debian's, the Release names the uncompressed Contents, which
        # is not served: apt looks a target up by that name.
        if index != "main/Contents-amd64":
            (dists / index).write_bytes(data)
        sums.append(f" {hashlib.sha256(data).hexdigest()} {len(data)} {index}\n")
    date = datetime.now(timezone.utc).strftime("%a, %d %b %Y %H:%M:%S UTC")
    (dists / "Release").write_text(
        f"Origin: Fixture\nSuite: fixture\nCodename: fixture\nDate: {date}\n"
        "Architectures: amd64\nComponents: main\nSHA256:\n" + "".join(sums))
    env = dict(os.environ, GNUPGHOME=str(gnupg))
    gpg = ["gpg", "--batch", "--quiet", "--pinentry-mode", "loopback", "--passphrase", ""]
    subprocess.run(gpg + ["--quick-gen-key", "census test <test@example.org>", "ed25519", "sign",
                          "never"], env=env, check=True, capture_output=True)
    subprocess.run(gpg + ["--clearsign", "-o", str(dists / "InRelease"), str(dists / "Release")],
                   env=env, check=True, capture_output=True)
    keyring = root / "keyring.gpg"
    keyring.write_bytes(subprocess.run(gpg + ["--export"], env=env, check=True,
                                       capture_output=True).stdout)
    return keyring


def gtk4_program(folder):
    """An ELF program that links libgtk-4.so.1, as the census reads it: a
    stub library of that name is enough, and the program never runs."""
    folder.mkdir()
    cc = ["cc", "-x", "c", "-o"]
    subprocess.run([*cc[:-1], "-shared", "-Wl,-soname,libgtk-4.so.1", "-o", str(folder / "libgtk-4.so.1"),
                    "-"], input=b"int gtk_init(void) { return 0; }\n", check=True)
    subprocess.run([*cc, str(folder / "program"), "-", "-x", "none", "-Wl,--no-as-needed",
                    str(folder / "libgtk-4.so.1")],
                   input=b"int gtk_init(void);\nint main(void) { return gtk_init(); }\n", check=True)
    return folder / "program"


# The ELF programs of the fixture; its other programs are shell scripts.
PROGRAMS = {
    "usr/bin/fixture-gtk4-viewer": lambda: GTK4_PROGRAM,
    "usr/bin/fixture-gtk4-dump": lambda: NOT_GTK2_PROGRAM,
    "usr/bin/fixture-viewer": lambda: GTK2_PROGRAM,
    "usr/bin/fixture-viewer-dump": lambda: NOT_GTK2_PROGRAM,
    "usr/bin/fixture-cli": lambda: NOT_GTK2_PROGRAM,
    "usr/lib/fixture-draw/draw-gtk2": lambda: GTK2_PROGRAM,
    "usr/lib/fixture-chart/chart": lambda: GTK2_PROGRAM,
    "usr/lib/fixture-ide/ide-gtk2": lambda: GTK2_PROGRAM,
    "usr/bin/fixture-cad-gtk2": lambda: GTK2_PROGRAM,
    "usr/libexec/fixture-im-setup": lambda: GTK2_PROGRAM,
    "usr/libexec/fixture-im-engine": lambda: NOT_GTK2_PROGRAM,
    "usr/bin/fixture-im-pref": lambda: GTK2_PROGRAM,
    "usr/bin/fixture-im-dump": lambda: NOT_GTK2_PROGRAM,
}

# What the census must say of the fixture's GTK 2 packages, every one of
# them: (commands, reaches, desktop, left_out). Neither the GTK 2 library
# nor the programs that reach GTK 2 only through a package that is no
# binding (a library, or a program that calls itself a wrapper), or not at
# all, are among them.
EXPECTED = {
    "libgtkmm-2.4-1t64": ([], "libgtk2.0-0t64", False, "library/plugin"),
    "libkeybinder0": ([], "libgtk2.0-0t64", False, "library/plugin"),
    "fixture-paint": ([["/opt/Fixture Paint/paint", '--title=100% "wet" paint']],
                      "libgtk2.0-0t64", True, None),
    "fixture-viewer": ([["fixture-viewer"]], "libgtk2.0-0t64", False, None),
    "fixture-mm-game": ([["fixture-mm-game"]], "via libgtkmm-2.4-1t64", False, None),
    "fixture-gtkdialog": ([["fixture-gtkdialog"]], "libgtk2.0-0t64", False, None),
    "fixture-cli": ([["fixture-cli"]], "libgtk2.0-0t64", False, "command-line tool"),
    "libfixture-dev": ([["fixture-convert"]], "libgtk2.0-0t64", False, "library/plugin"),
    # A program for a device is surveyed: without its device it fails alone.
    "fixture-synth": ([["fixture-synth"]], "libgtk2.0-0t64", False, None),
    # The -common package's link and menu entry are the GTK 2 package's.
    "fixture-draw-gtk2": ([["fixture-draw"]], "libgtk2.0-0t64", True, None),
    # A link in a package that installing the GTK 2 one does not bring: the file.
    "fixture-chart-gtk2": ([["/usr/lib/fixture-chart/chart"]], "libgtk2.0-0t64", False, None),
    # Commands that update-alternatives puts in place: the file they lead to.
    "fixture-ide-gtk2": ([["/usr/lib/fixture-ide/ide-gtk2"]], "libgtk2.0-0t64", False, None),
    "fixture-cad-gtk2": ([["fixture-cad-gtk2"]], "libgtk2.0-0t64", True, None),
    # Its menu entry starts a program of the package it depends on, which
    # loads it.
    "fixture-keys-gtk": ([["fixture-keys", "--gui=gtk"]], "libgtk2.0-0t64", True, None),
    # Out of PATH, found by its path.
    "fixture-im-chewing": ([["/usr/libexec/fixture-im-setup"]], "libgtk2.0-0t64", True, None),
    # Its menu entry starts a program it does not ship; its own are surveyed.
    "fixture-im-tools": ([["fixture-im-pref"]], "libgtk2.0-0t64", False, None),
    "fixture-im-module": ([], "libgtk2.0-0t64", False, "input method"),
    "fixture-panel-clock": ([], "libgtk2.0-0t64", False, "library/plugin"),
    "fixture-theme": ([], "libgtk2.0-0t64", False, "no program"),
}

# With --toolkit gtk3: the GTK 3 packages that the tasks bring, with the
# tasks. Not fixture-other-shell (the second alternative), fixture-agent-a
# (a provider of a virtual package that the task brings another provider
# of), nor the GTK 2 packages.
EXPECTED_GTK3 = {
    "fixture-gtk3": ([["fixture-gtk3"]], True, ["task-gnome-desktop", "task-xfce-desktop"]),
    "fixture-shell": ([["fixture-shell"]], False, ["task-gnome-desktop"]),
    "fixture-viewer3": ([["fixture-viewer3"]], True, ["task-gnome-desktop"]),
    "fixture-agent-b": ([["fixture-agent-b"]], False, ["task-gnome-desktop"]),
    "fixture-panel": ([["fixture-panel"]], False, ["task-xfce-desktop"]),
}
# With --toolkit gtk4, the same rules: not fixture-gtk4-outside, which no
# task brings, and of fixture-gtk4-tools only the program that links GTK 4.
EXPECTED_GTK4 = {
    "fixture-gtk4": ([["fixture-gtk4"]], True, ["task-gnome-desktop"]),
    "fixture-gtk4-tools": ([["fixture-gtk4-viewer"]], False, ["task-gnome-desktop"]),
}
# Each toolkit that the census looks for in the desktop tasks, with the
# library its packages reach and what the census must say of them.
TASK_TOOLKITS = [("gtk3", "libgtk-3-0t64", EXPECTED_GTK3), ("gtk4", "libgtk-4-1", EXPECTED_GTK4)]


class CensusTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = Path(tempfile.mkdtemp(prefix="census-test."))
        cls.gnupg = cls.scratch / "gnupg"
        cls.gnupg.mkdir(mode=0o700)
        global GTK4_PROGRAM
        GTK4_PROGRAM = gtk4_program(cls.scratch / "gtk4")
        cls.keyring = build_archive(cls.scratch, cls.gnupg)

    @classmethod
    def tearDownClass(cls):
        subprocess.run(["gpgconf", "--kill", "gpg-agent"], env=dict(os.environ, GNUPGHOME=str(cls.gnupg)),
                       capture_output=True)
        shutil.rmtree(cls.scratch)

    def census(self, mirror, *options, release="fixture", cache="cache"):
        return subprocess.run(
            [sys.executable, str(CENSUS), "--mirror", mirror, "--keyring", str(self.keyring),
             "--arch", "amd64", "--cache", str(self.scratch / cache), *options, release],
            capture_output=True, text=True)

    def records(self, done):
        self.assertEqual(done.returncode, 0, done.stderr)
        records = list(census.read_records(io.StringIO(done.stdout)))
        self.assertEqual([r.package for r in records], sorted(r.package for r in records))
        return records

    def assert_records(self, done):
        records = self.records(done)
        self.assertEqual({r.package: (r.commands, r.reaches, r.desktop, r.left_out) for r in records},
                         EXPECTED)
        self.assertEqual({(r.toolkit, r.tasks) for r in records}, {("gtk2", None)})
        self.assertEqual({r.version for r in records if r.package == "libgtkmm-2.4-1t64"}, {"1:2.24.5-7"})

    def test_census_of_a_signed_archive(self):
        with served(self.scratch) as mirror:
            done = self.census(mirror)
        self.assert_records(done)
        # The cache holds all it needs: the server is gone.
        offline = self.census(mirror, "--offline")
        self.assertEqual((offline.returncode, offline.stdout), (0, done.stdout), offline.stderr)
        # What it kept of reading the packages is read again where damaged.
        kept = sorted((self.scratch / "cache").glob("fixture-amd64/debs/*.deb.json"))
        self.assertTrue(kept)
        kept[0].write_text('{"reader": "')
        for damaged in kept[1:]:
            damaged.write_text(damaged.read_text().replace('"files": {', '"files": {"x": 1, '))
        offline = self.census(mirror, "--offline")
        self.assertEqual((offline.returncode, offline.stdout), (0, done.stdout), offline.stderr)

    def test_programs_of_the_desktop_tasks(self):
        for toolkit, library, expected in TASK_TOOLKITS:
            with self.subTest(toolkit), served(self.scratch) as mirror:
                done = self.census(mirror, "--toolkit", toolkit)
                gtk2 = self.census(mirror)
                records = self.records(done)
                self.assertEqual({r.package: (r.commands, r.desktop, r.tasks) for r in records}, expected)
                self.assertEqual({(r.toolkit, r.reaches, r.left_out) for r in records},
                                 {(toolkit, library, None)})
                for task in ("task-mate-desktop", "task-cinnamon-desktop", "task-lxde-desktop"):
                    self.assertIn(f"fixture has no {task}", done.stderr)
                # They share a cache, and none spoils another's.
                self.assert_records(gtk2)
                again = self.census(mirror, "--toolkit", toolkit, "--offline")
                self.assertEqual((again.returncode, again.stdout), (0, done.stdout), again.stderr)

    def test_without_good_contents_it_reads_the_packages(self):
        def corrupt(dists):
            # As when a mirror serves a Contents file newer than its Release.
            (dists / "main/Contents-amd64.gz").write_bytes(
                gzip.compress(b"usr/bin/fixture-gtk3  x11/fixture-paint\n"))

        def leave_out(dists):
            release = (dists / "Release").read_text()
            release = "".join(line + "\n" for line in release.splitlines() if "Contents" not in line)
            (dists / "Release").write_text(release)
            (dists / "main/Contents-amd64.gz").unlink()
            env = dict(os.environ, GNUPGHOME=str(self.gnupg))
            subprocess.run(["gpg", "--batch", "--yes", "--clearsign", "-o", str(dists / "InRelease"),
                            str(dists / "Release")], env=env, check=True, capture_output=True)

        for change, says in [(corrupt, "could not fetch or verify the Contents index"),
                             (leave_out, "has no Contents index")]:
            with self.subTest(says=says):
                archive = self.scratch / change.__name__
                shutil.copytree(self.scratch / "debian", archive / "debian")
                change(archive / "debian/dists/fixture")
                with served(archive) as mirror:
                    done = self.census(mirror, cache=f"cache-{change.__name__}")
                self.assertIn(says, done.stderr)
                self.assert_records(done)

    def test_errors(self):
        with served(self.scratch) as mirror:
            unknown = self.census(mirror, release="nosuch", cache="cache-errors")
        unreachable = self.census("http://127.0.0.1:1/debian", cache="cache-errors")
        empty = self.census("http://127.0.0.1:1/debian", "--offline", cache="cache-empty")
        for done, status, says in [(unknown, 2, "nosuch: no such release"),
                                   (unreachable, 1, "cannot fetch fixture's indexes"),
                                   (empty, 1, "the cache has no Packages index")]:
            with self.subTest(says=says):
                self.assertEqual(done.returncode, status, done.stderr)
                self.assertIn(says, done.stderr)
                self.assertEqual(done.stdout, "")
        self.assertFalse((self.scratch / "cache-errors" / "nosuch-amd64").exists())


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    GTK2_PROGRAM = Path(sys.argv.pop(1)).resolve()
    unittest.main(verbosity=2)
