#!/usr/bin/python3
"""The windows the harness finds on a screen, built by hand on a private
Xvfb as window managers and programs build them: frames with and without
a class of their own, a window no window manager manages, a popup."""

import pathlib
import shutil
import tempfile
import unittest

from xcffib.xproto import Atom, CW, PropMode, WindowClass

from rgba_colormap import processes, xserver


class Windows(unittest.TestCase):
    def setUp(self):
        self.registry = processes.Registry()
        self.folder = pathlib.Path(tempfile.mkdtemp(prefix="rgba-windows."))
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)
        self.addCleanup(self.registry.end_everything)
        self.server = xserver.Xvfb(self.registry, self.folder, size=(400, 300))
        self.addCleanup(self.server.end)
        self.x = self.server.x
        self.core = self.x.core

    def window(self, parent, wm_class=None, managed=False, override_redirect=False):
        window = self.x.conn.generate_id()
        self.core.CreateWindow(0, window, parent, 10, 10, 100, 80, 0, WindowClass.InputOutput, 0,
                               CW.OverrideRedirect, [int(override_redirect)])
        if wm_class:
            value = f"{wm_class}\0{wm_class}\0".encode()
            self.core.ChangeProperty(PropMode.Replace, window, Atom.WM_CLASS, Atom.STRING, 8, len(value),
                                     value)
        if managed:
            state = self.x.atom("WM_STATE")
            self.core.ChangeProperty(PropMode.Replace, window, state, state, 32, 2, [1, 0])
        self.core.MapWindow(window)
        return window

    def test_clients_below_frames_and_beside_them(self):
        root = self.x.root
        # A frame the window manager draws itself, and one a helper
        # program draws for it, which has a class of its own.
        self.window(self.window(root), "framed", managed=True)
        self.window(self.window(root, "frames-helper"), "framed-by-helper", managed=True)
        # No window manager's: a program's window with a child of its own,
        # and a popup.
        self.window(self.window(root, "unmanaged"))
        self.window(root, "popup", override_redirect=True)
        # Unmapped, so not shown.
        self.core.UnmapWindow(self.window(root, "hidden"))
        self.x.conn.flush()
        self.assertEqual(sorted(w.wm_class for w in self.x.windows()),
                         ["framed", "framed-by-helper", "popup", "unmanaged"])


if __name__ == "__main__":
    unittest.main()
