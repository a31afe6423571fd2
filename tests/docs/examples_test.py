#!/usr/bin/python3
"""Every example of GTK_RGBA_APPS that the README, the guides, the manual
pages and the session files give must choose what it says: each program it
lists by name works with the module in a Debian 13 table, under the name
the program reports; each one an allbut line leaves out breaks, or is
flaky, there. So an example can never again choose nothing.

usage: examples_test.py"""

import re
import unittest

from rgba_colormap.records import BREAKING, read_records
from testlib import CHECKOUT as root

# Where users read examples; the tables of programs, and their summaries in
# the README, write their own allbut lines from the same records.
FILES = ["README.md", "HACKING.md", "docs/install.md", "docs/themes.md", "docs/costs.md",
         "docs/rgba-colormap.7", "docs/rgba-colormap.1", "docs/rgba-colormap-survey.1",
         "session/60rgba-colormap",
         "session/user-environment-generator"]
TABLES = ["docs/survey-trixie.jsonl", "docs/survey-trixie-gtk3.jsonl", "docs/survey-trixie-gtk4.jsonl"]
EXAMPLE = re.compile(r"GTK_RGBA_APPS=([A-Za-z0-9_.:+-]*)")


class Examples(unittest.TestCase):
    def test_examples_choose_what_they_say(self):
        by_name = {}
        for table in TABLES:
            for record in read_records((root / table).read_text().splitlines()):
                if record.name:
                    by_name.setdefault(record.name, set()).add(record.verdict)
        checked = 0
        for name in FILES:
            text = re.sub(r"<!-- program-tables begin.*?<!-- program-tables end -->",
                          lambda block: "\n" * block[0].count("\n"), (root / name).read_text(), flags=re.S)
            for number, line in enumerate(text.splitlines(), 1):
                for value in EXAMPLE.findall(line):
                    entries = [entry for entry in value.split(":") if entry]
                    leave_out = value.startswith("allbut")
                    for program in entries[1:] if leave_out else entries:
                        with self.subTest(f"{name}:{number}: {program}"):
                            verdicts = by_name.get(program, set())
                            if leave_out:
                                self.assertTrue(verdicts & set(BREAKING),
                                                f"{program} breaks in a Debian 13 table ({verdicts})")
                            else:
                                self.assertIn("works", verdicts,
                                              f"{program} works in a Debian 13 table ({verdicts})")
                            checked += 1
        self.assertGreater(checked, 0, "the files give examples")


if __name__ == "__main__":
    unittest.main()
