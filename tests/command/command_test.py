#!/usr/bin/python3
"""The rgba-colormap command against a scratch home, as a user who is not
root (as root, as nobody): what the session files it writes mean to sh and
to systemd, the user's lines kept, bad input and unwritable files refused
with nothing changed, interrupted and concurrent runs, and each wrong
state doctor recognises, on private Xvfb servers with and without picom.

usage: command_test.py [BUILD]"""

import atexit
import json
import os
import pathlib
import random
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unittest

from testlib import CHECKOUT, build_dir

BUILD = build_dir(sys.argv)
GENERATOR = pathlib.Path("/usr/lib/systemd/user-environment-generators/30-systemd-environment-d-generator")
# Not root: root writes where a user cannot, which would hide the
# unwritable-file cases.
UID = 65534 if os.geteuid() == 0 else None


def reachable(checkout):
    """The checkout as the test's user reaches it. As root, the commands run
    as nobody, to whom a checkout in a home of mode 700 (root's own) is
    closed: they get a copy, open to all, of what the command reads."""
    if UID is None:
        return checkout
    copy = pathlib.Path(tempfile.mkdtemp(prefix="command_test.checkout."))
    atexit.register(shutil.rmtree, copy, ignore_errors=True)
    shutil.copy(checkout / "CMakeLists.txt", copy)
    for name in ("scripts", "python", "docs", "data", "themes"):
        shutil.copytree(checkout / name, copy / name, ignore=shutil.ignore_patterns("__pycache__"))
    subprocess.run(["chmod", "-R", "a+rX", str(copy)], check=True)
    return copy


SOURCES = reachable(CHECKOUT)
COMMAND = SOURCES / "scripts" / "rgba-colormap"


class Home:
    """A scratch home of the test's user."""

    def __init__(self, base):
        self.path = pathlib.Path(tempfile.mkdtemp(dir=base))
        self.path.chmod(0o755)
        if UID is not None:
            os.chown(self.path, UID, UID)

    def env(self, **extra):
        env = {"HOME": str(self.path), "PATH": "/usr/bin:/bin", "XDG_RUNTIME_DIR": str(self.path),
               "LANG": "C.UTF-8"}
        env.update(extra)
        return env

    def run(self, *args, env=None, check=None, command=COMMAND):
        done = subprocess.run([str(command), *args], env=env or self.env(), capture_output=True, text=True,
                              user=UID, group=UID, extra_groups=[] if UID is not None else None, timeout=120)
        if check is not None:
            assert done.returncode == check, (args, done.returncode, done.stdout, done.stderr)
        return done

    def file(self, name, text=None, mode=None):
        path = self.path / name
        if text is not None:
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text)
            if UID is not None:
                for part in [path, *path.relative_to(self.path).parents]:
                    os.chown(self.path / part, UID, UID)
        if mode is not None:
            path.chmod(mode)
        return path

    def text(self, name):
        """The file's text, "" when it is not there."""
        path = self.path / name
        return path.read_text() if path.exists() else ""

    def snapshot(self):
        """Every file's bytes, and the links, but the command's lock."""
        found = {}
        for path in sorted(self.path.rglob("*")):
            key = str(path.relative_to(self.path))
            if path.is_symlink():
                found[key] = "-> " + os.readlink(path)
            elif path.is_file() and path.name != "lock":
                found[key] = path.read_bytes()
        return found

    def sourced(self, name):
        """GTK_RGBA_APPS as sh has it after sourcing the file."""
        return subprocess.run(["sh", "-c", '. "$1"; printf %s "${GTK_RGBA_APPS-unset}"', "sh",
                               str(self.path / name)], env=self.env(), capture_output=True, text=True,
                              check=True, timeout=30).stdout


class CommandTest(unittest.TestCase):
    def setUp(self):
        self.base = tempfile.mkdtemp(prefix="command_test.")
        os.chmod(self.base, 0o755)
        self.home = Home(self.base)

    def tearDown(self):
        shutil.rmtree(self.base, ignore_errors=True)

    def test_session_files_as_sessions_read_them(self):
        home = self.home
        home.file(".profile", "# my profile\nexport EDITOR=vi\n")
        home.run("choose", "searchmonkey", "org.gnome.DejaDup", check=0)
        home.run("choose", "mousepad", check=0)
        home.run("leave-out", "searchmonkey", check=0)
        for name in (".xsessionrc", ".profile"):
            self.assertEqual(home.sourced(name), "org.gnome.DejaDup:mousepad", name)
        if GENERATOR.exists():
            out = subprocess.run([str(GENERATOR)], env=home.env(), capture_output=True, text=True,
                                 timeout=30).stdout
            self.assertIn("GTK_RGBA_APPS=org.gnome.DejaDup:mousepad", out.splitlines())
        home.run("choose", "--all", check=0)
        value = home.sourced(".xsessionrc")
        self.assertTrue(value.startswith("allbut"), value)
        home.run("leave-out", "mousepad", check=0)
        self.assertIn(":mousepad", home.sourced(".profile"))
        home.run("choose", "mousepad", check=0)
        self.assertNotIn("mousepad", home.sourced(".profile").split(":"))
        self.assertEqual(home.file(".profile").read_text().splitlines()[:2],
                         ["# my profile", "export EDITOR=vi"])

    def test_bad_input_changes_nothing(self):
        home = self.home
        home.run("choose", "searchmonkey", check=0)
        home.run("amount", "0.6", check=0)
        before = home.snapshot()
        cases = [("choose", "a:b"), ("choose", ""), ("choose", "x'y"), ("choose", 'x"y'),
                 ("choose", "$(touch pwned)"), ("choose", "`id`"), ("choose", "a b"), ("choose", "a\nb"),
                 ("choose", "a\tb"), ("choose", "a\x1bb"), ("choose", "allbut"), ("leave-out", "a;b"),
                 ("choose", "gerbv"),  # breaks in every release's table
                 ("amount", "1.7"), ("amount", "-0"), ("amount", "abc"), ("amount", "nan"), ("amount", "inf"),
                 ("amount", "1e-1"), ("amount", ""), ("amount", "0.5", "--views", "2"),
                 ("amount", "--menus", "-0.5")]
        for args in cases:
            done = home.run(*args)
            self.assertEqual(done.returncode, 2, (args, done.stdout))
            self.assertIn("nothing changed", done.stderr, args)
            self.assertEqual(home.snapshot(), before, args)
        self.assertIn("breaks", home.run("choose", "gerbv").stderr)
        home.run("choose", "--force", "gerbv", check=0)
        self.assertEqual(home.sourced(".profile"), "searchmonkey:gerbv")
        if GENERATOR.exists():
            out = subprocess.run([str(GENERATOR)], env=home.env(), capture_output=True, text=True,
                                 timeout=30).stdout
            self.assertIn("GTK_RGBA_APPS=searchmonkey:gerbv", out.splitlines())
        self.assertFalse((home.path / "pwned").exists())

    def test_users_lines_kept(self):
        home = self.home
        dotfiles = home.file("dotfiles/profile", "umask 022\n# GTK_RGBA_APPS is set by rgba-colormap\n")
        os.symlink("dotfiles/profile", home.path / ".profile")
        os.chmod(dotfiles, 0o600)
        gtkrc = 'gtk-theme-name = "Raleigh"\ngtk-font-name = "Sans 10"'  # no line feed at the end
        css = "/* mine */\nlabel { color: red; }\n"
        home.file(".gtkrc-2.0", gtkrc)
        home.file(".config/gtk-3.0/gtk.css", css)
        home.run("choose", "searchmonkey", check=0)
        home.run("amount", "0.4", "--menus", "0.9", "--bars", "0.8", "--views", "1", check=0)
        home.run("blur", "off", check=0)
        self.assertTrue((home.path / ".profile").is_symlink())
        self.assertEqual(stat.S_IMODE(dotfiles.stat().st_mode), 0o600)
        self.assertEqual(home.sourced(".profile"), "searchmonkey")
        text = home.file(".gtkrc-2.0").read_text()
        self.assertTrue(text.startswith(gtkrc + "\n"), text)
        self.assertIn('gtk-theme-name = "Frosted"', text)
        self.assertIn('engine "rgba-glass" { opacity = 0.4 menu-opacity = 0.9 bar-opacity = 0.8 '
                      'view-opacity = 1 blur = FALSE }', text)
        text = home.file(".config/gtk-3.0/gtk.css").read_text()
        self.assertTrue(text.startswith(css), text)
        for line in ("@define-color rgba_glass alpha(@theme_bg_color, 0.4);",
                     "@define-color rgba_glass_view alpha(@theme_base_color, 1);",
                     "@define-color rgba_glass_blur transparent;"):
            self.assertIn(line, text.splitlines())
        home.run("blur", "on", check=0)
        self.assertNotIn("rgba_glass_blur", home.file(".config/gtk-4.0/gtk.css").read_text())
        home.run("leave-out", "searchmonkey", check=0)
        self.assertEqual(dotfiles.read_text(), "umask 022\n# GTK_RGBA_APPS is set by rgba-colormap\n")
        status = [json.loads(line) for line in home.run("status", "--json", check=0).stdout.splitlines()]
        self.assertEqual([record["what"] for record in status],
                         ["chosen", "gtk2", "gtk-3.0", "gtk-4.0", "session"])
        self.assertTrue(all(record.get("held", True) for record in status), status)

    def test_blur_changes_blur_alone(self):
        """blur neither turns the glass on nor binds GTK 2's engine; the
        recorded blur comes with the first amount, and amounts set before
        stay."""
        fresh = self.home
        fresh.run("blur", "off", check=0)
        self.assertNotIn("engine", fresh.text(".gtkrc-2.0"))
        for version in ("gtk-3.0", "gtk-4.0"):
            text = fresh.file(f".config/{version}/gtk.css").read_text()
            self.assertNotIn("@import", text)
            self.assertIn("@define-color rgba_glass_blur transparent;", text.splitlines())
        fresh.run("blur", "on", check=0)
        for name in (".gtkrc-2.0", ".config/gtk-3.0/gtk.css", ".config/gtk-4.0/gtk.css"):
            self.assertNotIn("rgba-colormap begin", fresh.text(name), name)
        fresh.run("blur", "off", check=0)
        fresh.run("amount", "0.5", check=0)
        self.assertIn('engine "rgba-glass" { opacity = 0.5 blur = FALSE }',
                      fresh.file(".gtkrc-2.0").read_text())
        self.assertIn("@import", fresh.file(".config/gtk-3.0/gtk.css").read_text())
        set_up = Home(self.base)
        set_up.run("amount", "0.5", "--views", "0.8", check=0)
        set_up.run("blur", "off", check=0)
        self.assertIn('engine "rgba-glass" { opacity = 0.5 view-opacity = 0.8 blur = FALSE }',
                      set_up.file(".gtkrc-2.0").read_text())
        lines = set_up.file(".config/gtk-4.0/gtk.css").read_text().splitlines()
        for line in ("@define-color rgba_glass alpha(@theme_bg_color, 0.5);",
                     "@define-color rgba_glass_view alpha(@theme_base_color, 0.8);",
                     "@define-color rgba_glass_blur transparent;"):
            self.assertIn(line, lines)
        for home in (fresh, set_up):
            status = [json.loads(line) for line in home.run("status", "--json", check=0).stdout.splitlines()]
            self.assertTrue(all(record.get("held", True) for record in status), status)

    def test_keep_theme_alone(self):
        home = self.home
        home.run("amount", "0.6", check=0)
        self.assertIn('gtk-theme-name = "Frosted"', home.file(".gtkrc-2.0").read_text())
        home.run("amount", "--keep-theme", check=0)
        text = home.file(".gtkrc-2.0").read_text()
        self.assertNotIn("gtk-theme-name", text)
        self.assertIn("opacity = 0.6", text)
        self.assertIn("alpha(@theme_bg_color, 0.6)", home.file(".config/gtk-3.0/gtk.css").read_text())
        # Without anything to set, amount is still refused.
        self.assertEqual(home.run("amount").returncode, 2)

    def test_a_value_set_by_hand_is_left_alone(self):
        for name in (".xsessionrc", ".config/environment.d/50-mine.conf"):
            home = Home(self.base)
            home.file(name, ("export " if name == ".xsessionrc" else "") + "GTK_RGBA_APPS=gimp\n")
            before = home.snapshot()
            done = home.run("choose", "searchmonkey")
            self.assertEqual(done.returncode, 2, name)
            self.assertIn(name.split("/")[-1], done.stderr)
            self.assertEqual(home.snapshot(), before, name)

    @unittest.skipIf(UID is None and os.geteuid() == 0, "root writes anywhere")
    def test_unwritable_files(self):
        home = self.home
        home.run("choose", "searchmonkey", check=0)
        before = home.snapshot()
        home.file(".config/gtk-4.0/gtk.css", "")
        home.file(".config/gtk-4.0", mode=0o555)
        done = home.run("amount", "0.5")
        self.assertEqual(done.returncode, 2)
        self.assertIn("~/.config/gtk-4.0/gtk.css", done.stderr)
        self.assertEqual({k: v for k, v in home.snapshot().items() if "gtk-4.0" not in k}, before)
        home.file(".config/gtk-4.0", mode=0o755)
        home.file(".gtkrc-2.0", "# mine, read-only\n", mode=0o444)
        done = home.run("amount", "0.5")
        self.assertEqual(done.returncode, 2)
        self.assertIn("~/.gtkrc-2.0", done.stderr)
        self.assertEqual(home.file(".gtkrc-2.0").read_text(), "# mine, read-only\n")
        self.assertFalse((home.path / ".config/gtk-3.0/gtk.css").exists())
        home.file(".", mode=0o555)
        home.file(".config", mode=0o555)
        done = home.run("leave-out", "searchmonkey")
        self.assertEqual(done.returncode, 2, done.stdout)
        self.assertIn("cannot write", done.stderr)
        self.assertEqual(home.sourced(".profile"), "searchmonkey")
        home.file(".", mode=0o755)
        home.file(".config", mode=0o755)

    def test_concurrent_runs_lose_nothing(self):
        home = self.home
        names = [f"program{i}" for i in range(8)]
        runs = [subprocess.Popen([str(COMMAND), "choose", name], env=home.env(), user=UID, group=UID,
                                 extra_groups=[] if UID is not None else None,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE) for name in names]
        for run in runs:
            _, err = run.communicate(timeout=120)
            self.assertEqual(run.returncode, 0, err)
        self.assertEqual(sorted(home.sourced(".xsessionrc").split(":")), names)

    def test_interrupted_runs_leave_whole_files(self):
        home = self.home
        home.file(".profile", "export EDITOR=vi\n" * 2000)
        home.run("choose", "first", check=0)
        old = home.snapshot()
        home.run("choose", "second", check=0)
        new = home.snapshot()
        home.run("leave-out", "second", check=0)
        for tried in range(20):
            run = subprocess.Popen([str(COMMAND), "choose", "second"], env=home.env(), user=UID, group=UID,
                                   extra_groups=[] if UID is not None else None, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, start_new_session=True)
            time.sleep(random.uniform(0.02, 0.4))
            os.killpg(run.pid, signal.SIGKILL)
            run.wait()
            now = home.snapshot()
            for key in (".profile", ".xsessionrc", ".config/environment.d/60-rgba-colormap.conf"):
                self.assertIn(now.get(key), (old.get(key), new.get(key)), (tried, key))
            home.run("leave-out", "second", check=0)
        self.assertEqual([path.name for path in home.path.rglob("*.new")], [],
                         "a run leaves no new file of a killed run behind")


def doctor(home, *args, compositor=False, rgba=True, env=None, screen=True, command=COMMAND):
    """doctor --json on a private Xvfb: {check: record}, exit status."""
    screen = [] if not screen else [sys.executable, "-m", "rgba_colormap.screen"] + \
        (["--compositor"] if compositor else []) + ([] if rgba else ["--no-rgba"])
    environment = home.env(PYTHONPATH=str(SOURCES / "python"), RGBA_BUILD=str(BUILD), **(env or {}))
    done = subprocess.run([*screen, str(command), "doctor", "--json", *args], env=environment,
                          capture_output=True, text=True, timeout=300)
    if done.returncode == 125:
        raise unittest.SkipTest(f"no private screen: {done.stderr}")
    return {record["check"]: record for record in map(json.loads, done.stdout.splitlines())}, done.returncode


# Each toolkit's module in the build tree, and where it goes under GTK_PATH.
MODULES = {"gtk2": (BUILD / "librgba-colormap.so", "modules"),
           "gtk3": (BUILD / "gtk-3.0" / "librgba-colormap.so", "3.0.0/modules"),
           "gtk4": (BUILD / "gtk-4.0/4.0.0/immodules/librgba-colormap.so", "4.0.0/immodules")}
NAMES = {"gtk2": "GTK 2", "gtk3": "GTK 3", "gtk4": "GTK 4"}


class DoctorTest(unittest.TestCase):
    """Each wrong state doctor recognises, and all well."""

    def setUp(self):
        self.base = tempfile.mkdtemp(prefix="command_test.")
        os.chmod(self.base, 0o755)
        self.home = Home(self.base)
        # Where GTK finds the build tree's modules, and Frosted for GTK 2.
        self.modules = self.stage("gtk", MODULES)
        frosted = self.home.path / ".themes" / "Frosted" / "gtk-2.0"
        frosted.mkdir(parents=True)
        shutil.copy(CHECKOUT / "themes/Frosted/gtk-2.0/gtkrc", frosted)

    def tearDown(self):
        shutil.rmtree(self.base, ignore_errors=True)

    def stage(self, name, toolkits):
        """A GTK_PATH folder with the build tree's modules of toolkits."""
        folder = pathlib.Path(self.base) / name
        for toolkit in toolkits:
            source, target = MODULES[toolkit]
            (folder / target).mkdir(parents=True, exist_ok=True)
            if source.exists():
                shutil.copy(source, folder / target)
        folder.mkdir(exist_ok=True)
        return folder

    def test_wrong_states(self):
        home = self.home
        well = {"GTK_PATH": str(self.modules), "GTK2_MODULES": "rgba-colormap",
                "GTK3_MODULES": "rgba-colormap",
                "GTK_RGBA_APPS": "searchmonkey"}
        # Nothing set up, no compositor, no RGBA visual.
        checks, status = doctor(home, rgba=False, env={"GTK_PATH": str(self.base)})
        self.assertEqual(status, 1)
        for check in ("compositor", "RGBA visual", "session GTK_RGBA_APPS", "GTK 2 module", "GTK 3 module",
                      "GTK 4 module", "session GTK2_MODULES", "session GTK3_MODULES", "GTK 2 theme",
                      "GTK 3 stylesheet", "GTK 4 stylesheet"):
            self.assertFalse(checks[check]["ok"], check)
            self.assertTrue(checks[check]["fix"], check)
        home.run("choose", "searchmonkey", check=0)
        home.run("amount", "0.6", check=0)
        checks, status = doctor(home, compositor=True, env=well)
        wrong = {check: record["text"] for check, record in checks.items() if not record["ok"]}
        # The stylesheets are where the package installs them, or not there.
        sheets_there = pathlib.Path("/usr/share/rgba-colormap/gtk-3.0/glass.css").is_file()
        expected = {} if sheets_there else {"GTK 3 stylesheet", "GTK 4 stylesheet"}
        self.assertEqual(set(wrong), set(expected), wrong)
        self.assertEqual(status, 0 if not expected else 1)
        checks, _ = doctor(home, compositor=True, env=dict(well, GTK_RGBA_APPS="gimp"))
        self.assertFalse(checks["session GTK_RGBA_APPS"]["ok"])
        self.assertIn("gimp", checks["session GTK_RGBA_APPS"]["text"])
        home.file(".gtkrc-2.0", "# emptied by hand\n")
        home.file(".config/gtk-4.0/gtk.css", "")
        checks, _ = doctor(home, compositor=True, env=well)
        self.assertFalse(checks["GTK 2 theme"]["ok"])
        self.assertFalse(checks["GTK 4 stylesheet"]["ok"])
        self.assertNotIn("is not installed", checks["GTK 4 stylesheet"]["text"])

    def installed(self):
        """The command as a package installs it, beside its stylesheets and
        tables, so that doctor finds the stylesheets installed."""
        prefix = pathlib.Path(self.base) / "usr"
        share = prefix / "share/rgba-colormap"
        shutil.copytree(SOURCES / "python", share / "python", ignore=shutil.ignore_patterns("__pycache__"))
        for version in ("gtk-3.0", "gtk-4.0"):
            (share / version).mkdir(parents=True)
            shutil.copy(SOURCES / "data" / version / "glass.css", share / version)
        (share / "tables").mkdir()
        for table in (SOURCES / "docs").glob("survey-*.jsonl"):
            shutil.copy(table, share / "tables")
        (prefix / "bin").mkdir()
        shutil.copy(COMMAND, prefix / "bin")
        subprocess.run(["chmod", "-R", "a+rX", str(prefix)], check=True)
        return prefix / "bin/rgba-colormap"

    def test_one_toolkit_alone(self):
        """With one toolkit's module installed, the others are information
        and their checks left out; all else right, doctor is content."""
        command = self.installed()
        own = {"gtk2": ["GTK 2 theme", "session GTK2_MODULES"],
               "gtk3": ["GTK 3 stylesheet", "session GTK3_MODULES"], "gtk4": ["GTK 4 stylesheet"]}
        home = self.home
        home.run("choose", "probe-program", check=0, command=command)  # in no table
        home.run("amount", "0.6", check=0, command=command)
        for kit in NAMES:
            env = {"GTK_PATH": str(self.stage(f"only-{kit}", [kit])), "GTK_RGBA_APPS": "probe-program"}
            if kit != "gtk4":
                env[f"GTK{kit[3]}_MODULES"] = "rgba-colormap"
            checks, status = doctor(home, compositor=True, env=env, command=command)
            wrong = {check: record["text"] for check, record in checks.items() if not record["ok"]}
            self.assertEqual((wrong, status), ({}, 0), kit)
            self.assertFalse(checks[f"{NAMES[kit]} module"]["info"], kit)
            for check in own[kit]:
                self.assertIn(check, checks, kit)
            for other in set(NAMES) - {kit}:
                self.assertTrue(checks[f"{NAMES[other]} module"]["info"], (kit, other))
                self.assertIn("apt-get install", checks[f"{NAMES[other]} module"]["fix"])
                for check in own[other]:
                    self.assertNotIn(check, checks, (kit, check))
        # A chosen program the tables know as GTK 2's, with GTK 3's module alone.
        gtk2_program = Home(self.base)
        gtk2_program.run("choose", "searchmonkey", check=0, command=command)
        gtk2_program.run("amount", "0.6", check=0, command=command)
        checks, status = doctor(gtk2_program, compositor=True, command=command,
                                env={"GTK_PATH": str(self.stage("only-gtk3", ["gtk3"])),
                                     "GTK_RGBA_APPS": "searchmonkey", "GTK3_MODULES": "rgba-colormap"})
        self.assertEqual(status, 1)
        self.assertEqual([check for check, record in checks.items() if not record["ok"]],
                         ["program searchmonkey module"], checks)
        # No module at all is wrong, whichever toolkits are set up.
        checks, status = doctor(home, compositor=True, command=command,
                                env={"GTK_PATH": str(self.stage("none", [])),
                                     "GTK_RGBA_APPS": "probe-program", "GTK3_MODULES": "rgba-colormap"})
        self.assertEqual(status, 1)
        self.assertFalse(checks["modules"]["ok"])
        for name in NAMES.values():
            self.assertFalse(checks[f"{name} module"]["ok"], name)
            self.assertFalse(checks[f"{name} module"]["info"], name)

    def test_no_display(self):
        checks, status = doctor(self.home, screen=False)
        self.assertEqual(status, 1)
        for check in ("compositor", "RGBA visual"):
            self.assertIn("no display", checks[check]["text"])

    @unittest.skipUnless(shutil.which("searchmonkey"), "no searchmonkey")
    def test_program(self):
        checks, _ = doctor(self.home, "searchmonkey", env={"GTK_PATH": str(self.modules)})
        self.assertTrue(checks["program searchmonkey"]["ok"], checks["program searchmonkey"])
        self.assertIn("searchmonkey", checks["program searchmonkey"]["text"])
        self.assertIn("works", checks["program searchmonkey verdict"]["text"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
