"""Runs a command on a private X server: Xvfb, with picom compositing it
when asked, a magenta desktop and the pointer in a corner. The command
gets DISPLAY (and RGBA_SCREEN, the same), and its exit status is the status of this one; when the
server or the compositor cannot be started, it says so and exits with
status 125, so that a test tells its own failure from the harness's.

usage: python3 -m rgba_colormap.screen [--compositor] [--no-rgba] [--size WxH] COMMAND [ARG...]"""

from __future__ import annotations

import argparse
import os
import sys

from . import glass, processes, xserver

HARNESS_FAILED = 125


def main() -> int:
    parser = argparse.ArgumentParser(prog="python3 -m rgba_colormap.screen",
                                     description=__doc__.split("\n\n")[0])
    parser.add_argument("--compositor", action="store_true", help="run picom on it")
    parser.add_argument("--no-rgba", action="store_true",
                        help="a server without the 32-bit visual (-extension Composite)")
    parser.add_argument("--size", default="1280x1024", help="WIDTHxHEIGHT (default %(default)s)")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    options = parser.parse_args()
    if not options.command:
        parser.error("no COMMAND")
    if options.command[0] == "--":
        options.command = options.command[1:]
    width, _, height = options.size.partition("x")

    def work(registry, folder):
        server = xserver.Xvfb(registry, folder, size=(int(width), int(height)),
                              options=["-extension", "Composite"] if options.no_rgba else [])
        if options.compositor:
            xserver.start_picom(registry, server.x, folder)
        server.x.paint_desktop(glass.MAGENTA)
        server.x.warp_pointer(server.x.width - 1, server.x.height - 1)
        command = registry.spawn(options.command, env=dict(os.environ, DISPLAY=server.display,
                                                           RGBA_SCREEN=server.display))
        status = command.wait()
        registry.forget(command)
        return 128 - status if status < 0 else status

    return processes.run_tool("on a private screen", work, HARNESS_FAILED)


if __name__ == "__main__":
    sys.exit(main())
