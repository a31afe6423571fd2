#!/usr/bin/python3
"""Runs the survey over some programs of this release's table, installing
their packages, and fails where a verdict differs from the table's kept
records (docs/survey-RELEASE.jsonl): both the survey and the table must
stay right. And the survey with views as glass (--views), over GTK 2's and
GTK 4's programs with views.

usage: survey_test.py BUILD_DIR PROGRAM..."""

import json
import os
import pathlib
import subprocess
import sys
import unittest

from rgba_colormap.records import read_records
from testlib import CHECKOUT as root


def release():
    for line in pathlib.Path("/etc/os-release").read_text().splitlines():
        if line.startswith("VERSION_CODENAME="):
            return line.partition("=")[2]
    return None


class Survey(unittest.TestCase):
    def test_verdicts_as_the_table_says(self):
        name = release()
        kept = root / f"docs/survey-{name}.jsonl"
        self.assertTrue(kept.is_file(), f"there is a table of programs for Debian {name}")
        table = {record.program: record for record in read_records(kept.read_text().splitlines())}
        census = [json.loads(line) for line in
                  (root / f"docs/census-{name}.jsonl").read_text().splitlines() if line.strip()]
        packages = {pathlib.Path(argv[0]).name: row["package"] for row in census for argv in row["commands"]}
        for program in PROGRAMS:
            self.assertIn(program, table, f"{program} is in the table of Debian {name}'s programs")
        subprocess.run(["bash", str(root / "scripts/install-deps.sh"),
                        *sorted({packages.get(p, p) for p in PROGRAMS})], check=True)
        done = subprocess.run([str(root / "scripts/rgba-colormap-survey"), "--json", *PROGRAMS],
                              env=dict(os.environ, RGBA_BUILD=BUILD), stdout=subprocess.PIPE, text=True)
        self.assertEqual(done.returncode, 0)
        found = read_records(done.stdout.splitlines())
        self.assertEqual([record.program for record in found], PROGRAMS, "one record a program, in order")
        for record in found:
            with self.subTest(record.program):
                expected = table[record.program]
                self.assertEqual((record.verdict, record.name), (expected.verdict, expected.name),
                                 f"{record.program}: {record.detail}")

    def test_views_as_glass(self):
        """With --views the views of gworldclock (GTK 2, a list) and GTK 4's
        demo are glass, which the survey judges no fault: they work, and
        much more of their windows lets the desktop through than the
        window's glass around the views does without it."""
        programs = ["gworldclock", "gtk4-demo"]
        subprocess.run(["bash", str(root / "scripts/install-deps.sh"), "gworldclock", "gtk-4-examples"],
                       check=True)
        shares = {}
        for views in ([], ["--views", "0.8"]):
            done = subprocess.run([str(root / "scripts/rgba-colormap-survey"), "--json", "--theme", "Frosted",
                                   *views, *programs],
                                  env=dict(os.environ, RGBA_BUILD=BUILD), stdout=subprocess.PIPE, text=True)
            self.assertEqual(done.returncode, 0)
            for record in read_records(done.stdout.splitlines()):
                self.assertEqual(record.verdict, "works", f"{record.program} {views}: {record.detail}")
                shares.setdefault(record.program, []).append(record.see_through)
        for program, (opaque, glass) in shares.items():
            with self.subTest(program):
                self.assertLess(opaque, glass - 0.2, "the views are glass with --views, opaque without")


if __name__ == "__main__":
    BUILD, *PROGRAMS = sys.argv[1:]
    sys.argv[1:] = []
    unittest.main()
