"""Where the modules and the helpers are: in a checkout's build tree, built
when needed, or where the package installs them."""

from __future__ import annotations

import dataclasses
import os
import pathlib
import re
import shutil
import subprocess
from typing import Optional, Sequence

from .processes import HarnessError

CHECKOUT = pathlib.Path(__file__).resolve().parent.parent.parent
MODULE = "librgba-colormap.so"
# The glass for GTK 4, in a checkout; installed in <prefix>/share/rgba-colormap/gtk-4.0.
GTK4_STYLESHEET = pathlib.PurePosixPath("data/gtk-4.0/glass.css")
# And for GTK 3, which the survey imports only to show views as glass.
GTK3_STYLESHEET = pathlib.PurePosixPath("data/gtk-3.0/glass.css")
# Seconds a build of the parts the tools need may take.
BUILD_TIMEOUT = 1800


@dataclasses.dataclass
class Parts:
    """What GTK2_MODULES and GTK3_MODULES get to load the modules (a path,
    or the short name GTK finds in its own module folder; None for a
    module that is not there), and the folder of the helpers; from a build
    tree, the build, the GTK_PATH where GTK 2 finds the engine there, and
    the checkout's themes.

    GTK 4 loads its module from its input-method module folders at start,
    in every program: gtk4 says whether the module is there, gtk4_path is
    the GTK_PATH entry that leads a build tree's to it (None when GTK 4's
    own folder holds it), and gtk4_stylesheet is the glass that a user's
    ~/.config/gtk-4.0/gtk.css imports (None where there is none);
    gtk3_stylesheet the same for ~/.config/gtk-3.0/gtk.css."""
    gtk2_module: Optional[str]
    gtk3_module: Optional[str]
    tools: pathlib.Path
    build: Optional[pathlib.Path] = None
    gtk_path: Optional[str] = None
    themes: Optional[pathlib.Path] = None
    gtk4: bool = False
    gtk4_path: Optional[str] = None
    gtk4_stylesheet: Optional[str] = None
    gtk3_stylesheet: Optional[str] = None

    def __post_init__(self):
        if self.build is not None:
            self.gtk_path = self.gtk_path or str(self.build / "gtk-2.0")
            self.themes = self.themes or CHECKOUT / "themes"

    def tool(self, name: str) -> pathlib.Path:
        return self.tools / name

    def copied_to(self, folder: pathlib.Path) -> Parts:
        """The same parts, the modules, the engine and the themes that
        programs load copied to folder, open to every user: a build in a
        home of mode 700 is closed to the made-up users."""
        if self.build is None:
            return self
        folder.mkdir(mode=0o755)
        copy = dataclasses.replace(self)
        for name in ("gtk2_module", "gtk3_module"):
            if getattr(self, name):
                target = folder / name / MODULE
                target.parent.mkdir(mode=0o755)
                shutil.copy(getattr(self, name), target)
                setattr(copy, name, str(target))
        copy.gtk_path = str(folder / "gtk-2.0")
        shutil.copytree(self.gtk_path, copy.gtk_path, dirs_exist_ok=True)
        copy.themes = folder / "themes"
        shutil.copytree(self.themes, copy.themes)
        if self.gtk4_path:
            copy.gtk4_path = str(folder / "gtk-4.0")
            shutil.copytree(self.gtk4_path, copy.gtk4_path, dirs_exist_ok=True)
        for name, file in (("gtk4_stylesheet", "gtk-4.0-glass.css"),
                           ("gtk3_stylesheet", "gtk-3.0-glass.css")):
            if getattr(self, name):
                setattr(copy, name, str(folder / file))
                shutil.copy(getattr(self, name), getattr(copy, name))
        for parent, folders, files in os.walk(folder):
            for name in folders:
                os.chmod(os.path.join(parent, name), 0o755)
            for name in files:
                os.chmod(os.path.join(parent, name), 0o644)
        return copy


def in_checkout() -> bool:
    return (CHECKOUT / "CMakeLists.txt").is_file() and (CHECKOUT / "modules").is_dir()


def build_tree(targets: Sequence[str], build: Optional[pathlib.Path] = None) -> pathlib.Path:
    """The build tree (RGBA_BUILD, or the checkout's build/), configured if
    it is new and with targets built."""
    build = pathlib.Path(build or os.environ.get("RGBA_BUILD") or CHECKOUT / "build").resolve()
    if (build / "CMakeCache.txt").is_file():
        configure = ["cmake", str(build)]
    else:
        configure = ["cmake", "-S", str(CHECKOUT), "-B", str(build), "-DBUILD_TESTING=OFF"]
    for argv in (configure, ["cmake", "--build", str(build), "--target", *targets]):
        try:
            done = subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                                  timeout=BUILD_TIMEOUT)
        except subprocess.TimeoutExpired:
            raise HarnessError(f"{' '.join(argv)} did not end within {BUILD_TIMEOUT} s") from None
        if done.returncode != 0:
            raise HarnessError(f"{' '.join(argv)} failed:\n{done.stderr.strip()}")
    return build


def parts(tools: Sequence[str] = ('rgba_see_through',)) -> Parts:
    """The modules and helpers: from a build tree when run from a checkout
    or when RGBA_BUILD is set, else as installed."""
    if os.environ.get("RGBA_BUILD") or in_checkout():
        targets = ["rgba-colormap", "rgba-glass", *tools]
        gtk3, gtk4 = target_exists("rgba-colormap-gtk3"), target_exists("rgba-colormap-gtk4")
        targets += [target for target, there in (("rgba-colormap-gtk3", gtk3), ("rgba-colormap-gtk4", gtk4))
                    if there]
        build = build_tree(targets)
        stylesheet, stylesheet3 = CHECKOUT / GTK4_STYLESHEET, CHECKOUT / GTK3_STYLESHEET
        return Parts(str(build / MODULE), str(build / "gtk-3.0" / MODULE) if gtk3 else None,
                     build / "tools", build, gtk4=gtk4, gtk4_path=str(build / "gtk-4.0") if gtk4 else None,
                     gtk4_stylesheet=str(stylesheet) if stylesheet.is_file() else None,
                     gtk3_stylesheet=str(stylesheet3) if stylesheet3.is_file() else None)
    # Installed as <prefix>/share/rgba-colormap/python/rgba_colormap.
    prefix = pathlib.Path(__file__).resolve().parents[4]
    libexec = pathlib.Path(os.environ.get("RGBA_LIBEXEC", prefix / "libexec/rgba-colormap"))
    for tool in tools:
        if not os.access(libexec / tool, os.X_OK):
            raise HarnessError(f"no {tool} in {libexec} (set RGBA_LIBEXEC)")
    stylesheet = prefix / "share/rgba-colormap" / GTK4_STYLESHEET.relative_to("data")
    stylesheet3 = prefix / "share/rgba-colormap" / GTK3_STYLESHEET.relative_to("data")
    return Parts(installed_module("gtk-x11-2.0", "gtk-2.0/modules"),
                 installed_module("gtk-3", "gtk-3.0/modules"),
                 libexec, gtk4=installed_module("gtk-4", "gtk-4.0/4.0.0/immodules", "1") is not None,
                 gtk4_stylesheet=str(stylesheet) if stylesheet.is_file() else None,
                 gtk3_stylesheet=str(stylesheet3) if stylesheet3.is_file() else None)


def target_exists(target: str) -> bool:
    text = (CHECKOUT / "CMakeLists.txt").read_text() if in_checkout() else ""
    return target in text


def installed_module(library: str, folder: str, version: str = '0') -> Optional[str]:
    """"rgba-colormap" when the module lies in the module folder beside the
    toolkit's library (lib<library>.so.<version>), where GTK finds it; else
    None."""
    # A user's PATH may lack /sbin.
    ldconfig = shutil.which("ldconfig") or "/sbin/ldconfig"
    try:
        listing = subprocess.run([ldconfig, "-p"], capture_output=True, text=True, timeout=30).stdout
    except (OSError, subprocess.TimeoutExpired) as error:
        raise HarnessError(f"cannot list the libraries with ldconfig: {error}") from None
    for found in re.findall(rf"lib{re.escape(library)}\.so\.{version} .*=> (\S+)", listing):
        if (pathlib.Path(found).parent / folder / MODULE).is_file():
            return "rgba-colormap"
    return None
