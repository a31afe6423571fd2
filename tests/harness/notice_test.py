#!/usr/bin/python3
"""The module's notice as the harness writes and reads it: the names found
in a program's output are exactly those of the notices in it, on lines of
their own, whatever the program printed around them."""

import unittest

from rgba_colormap import notice


class Notice(unittest.TestCase):
    def test_names_in_output(self):
        cases = [
            ("nothing", "", []),
            ("the notice alone", notice.text("gimp"), ["gimp"]),
            ("after a line left open", "loading..." + notice.text("gimp") + "done\n", ["gimp"]),
            ("a name with blanks and a colon", notice.text("Web Browser: x"), ["Web Browser: x"]),
            ("each of two", notice.text("a") + notice.text("b"), ["a", "b"]),
            ("an empty name", notice.text(""), [""]),
            ("not at the start of the line", "said progname=gimp; RGBA=on\n", []),
            ("something after it", "progname=gimp; RGBA=on.\n", []),
            ("another state", "progname=gimp; RGBA=off\n", []),
            ("CRLF", "progname=gimp; RGBA=on\r\n", ["gimp"]),
        ]
        for what, output, names in cases:
            with self.subTest(what):
                self.assertEqual(notice.names(output), names)

    def test_text_is_one_line_between_breaks(self):
        """What a C probe compares byte for byte: the notice on a line of its
        own, even after output that left its line open."""
        self.assertEqual(notice.text("rgba_probe"), "\nprogname=rgba_probe; RGBA=on\n")
        self.assertEqual(notice.text("x").strip("\n"), notice.line("x"))

    def test_mark_is_in_every_notice(self):
        """Readers that wait on growing output stop at the mark."""
        for name in ("a", "", "x; y"):
            with self.subTest(name=name):
                self.assertIn(notice.MARK, notice.text(name).encode())


if __name__ == "__main__":
    unittest.main()
