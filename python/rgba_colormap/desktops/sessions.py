"""Turning the module on as a desktop's session does, from this
checkout's install staged in a folder.

The ways:
  xsession  ~/.xsessionrc, then the Xsession.d script, as Xsession(5)
            sources them (the X11 desktops);
  systemd   ~/.config/environment.d, then the user manager's environment
            generators, ours among them, run by systemd's own code
            (systemd-analyze) (GNOME on Wayland, sway, weston);
  plasma    ~/.profile, then plasma-workspace/env, sourced as startplasma
            does (KWin on Wayland).
"""

from __future__ import annotations

import os
import pathlib

from .. import locate, processes
from ..processes import HarnessError

SCRIPT = "60rgba-colormap"


class Stage:
    """This checkout's install, staged in a folder: the module, the session
    scripts, the generator and the theme, which GTK_PATH and
    GTK_DATA_PREFIX point into."""

    def __init__(self, registry: processes.Registry, build: pathlib.Path, folder: pathlib.Path) -> None:
        self.root = folder / "stage"
        # All of it: the run builds only the parts it runs itself.
        registry.run(["cmake", "--build", str(build)], timeout=locate.BUILD_TIMEOUT)
        registry.run(["cmake", "--install", str(build)], timeout=120,
                     env=dict(os.environ, DESTDIR=str(self.root)))
        self.xsession_script = self.root / "etc/X11/Xsession.d" / SCRIPT
        self.plasma_script = self.root / "etc/xdg/plasma-workspace/env" / f"{SCRIPT}.sh"
        self.generator = self.root / "usr/lib/systemd/user-environment-generators" / SCRIPT
        self.data_prefix = self.root / "usr"
        self.stylesheets = {toolkit: self.root / f"usr/share/rgba-colormap/{folder}/glass.css"
                            for toolkit, folder in (("gtk3", "gtk-3.0"), ("gtk4", "gtk-4.0"))}
        # The folder each toolkit's GTK_PATH names: GTK 2 and 3 load the
        # module from its modules folder by the short name the session
        # scripts give it, GTK 4 from its input method modules folder
        # whenever it is installed.
        self.module_folders = {}
        for toolkit, pattern, up in (("gtk2", "gtk-2.0/modules", 2), ("gtk3", "gtk-3.0/modules", 2),
                                     ("gtk4", "gtk-4.0/4.0.0/immodules", 3)):
            found = sorted(self.root.glob(f"usr/lib/**/{pattern}/{locate.MODULE}"))
            if found:
                self.module_folders[toolkit] = found[0].parents[up - 1]
        for path in (self.xsession_script, self.plasma_script, self.generator):
            if not path.exists():
                raise HarnessError(f"the staged install has no {path.relative_to(self.root)}")
        # What Debian 12's startplasma runs to source plasma-workspace/env/*.sh
        # (plasma-workspace 5.27, libexec/plasma-sourceenv.sh), whose output
        # it takes as its own environment.
        self.sourceenv = folder / "plasma-sourceenv.sh"
        self.sourceenv.write_text("for i in $@\ndo\n    . $i >/dev/null\ndone\nenv -0\n")

    def has(self, toolkit: str) -> bool:
        """Whether the checkout has what a program of toolkit is measured
        with: its module and, but for GTK 2's theme, its stylesheet."""
        return toolkit in self.module_folders and (toolkit not in self.stylesheets
                                                   or self.stylesheets[toolkit].is_file())


ENV_D_GENERATOR = "/usr/lib/systemd/user-environment-generators/30-systemd-environment-d-generator"


def session_environment(registry: processes.Registry, stage: Stage, way: str, home: pathlib.Path,
                        base: dict[str, str]) -> dict[str, str]:
    """The environment that a session started way gives its programs, when
    the user's home has set GTK_RGBA_APPS its way and the session starts
    with base."""
    start = ["env", "-i", *(f"{k}={v}" for k, v in base.items()), f"HOME={home}"]
    if way == "xsession":
        out = registry.run([*start, "sh", "-e", "-c", '. "$HOME/.xsessionrc"; . "$1"; exec env -0', "_",
                            str(stage.xsession_script)], timeout=30)
    elif way == "plasma":
        out = registry.run([*start, "sh", "-c", '. "$HOME/.profile"; exec sh "$1" "$2"', "_",
                            str(stage.sourceenv), str(stage.plasma_script)], timeout=30)
    else:
        # systemd-analyze verify starts a user manager in test mode, which
        # runs the environment generators and hands what they built to the
        # unit generators, where one writes it down.
        manager = pathlib.Path(f"{home}.manager")
        for name in ("generators", "unit-generators", "units"):
            (manager / name).mkdir(parents=True)
        for generator in (ENV_D_GENERATOR, stage.generator):
            (manager / "generators" / pathlib.Path(generator).name).symlink_to(generator)
        written = manager / "environment"
        writer = manager / "unit-generators/write-down"
        writer.write_text(f'#!/bin/sh\nenv -0 >"{written}"\n')
        writer.chmod(0o755)
        (manager / "units/probe.service").write_text("[Service]\nExecStart=/bin/true\n")
        registry.run([*start, f"XDG_CONFIG_HOME={home}/.config",
                      f"SYSTEMD_ENVIRONMENT_GENERATOR_PATH={manager}/generators",
                      f"SYSTEMD_GENERATOR_PATH={manager}/unit-generators",
                      "systemd-analyze", "--user", "verify", "--generators=yes",
                      str(manager / "units/probe.service")], timeout=60)
        if not written.exists():
            raise HarnessError("the user manager ran no unit generator: no environment to read")
        out = written.read_text(errors="surrogateescape")
    return dict(entry.split("=", 1) for entry in out.split("\0") if "=" in entry)


# What the runs add to each stylesheet in a Wayland session. There GTK
# draws a window's shadow into its surface, and no compositor here tells
# where in that surface the window lies (X has _GTK_FRAME_EXTENTS): without
# the shadow the surface is the window, as the shots find it.
NO_SHADOWS = {"gtk3": "decoration, decoration:backdrop { box-shadow: none; margin: 0; }\n",
              "gtk4": "window.csd, window.csd:backdrop { box-shadow: none; margin: 0; }\n"}
