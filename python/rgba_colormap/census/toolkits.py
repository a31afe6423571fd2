"""The toolkits a census can look for: each is a row of data, which the
census reads; nothing else in it knows one toolkit from another."""

from __future__ import annotations

import dataclasses
import re


@dataclasses.dataclass(frozen=True)
class Toolkit:
    name: str
    # How the tables and the help call it.
    label: str
    # The packages of its library, under the names releases gave it.
    libraries: tuple
    # The sonames of its libraries: a program file that links one of them is
    # one of the toolkit's programs.
    sonames: re.Pattern
    # Whether packages that reach it through a binding library count.
    bindings: bool
    # The tasks whose packages the census looks at, with their Depends and
    # Recommends closed over; none: the whole archive.
    tasks: tuple


DESKTOP_TASKS = ("task-gnome-desktop", "task-xfce-desktop", "task-mate-desktop",
                 "task-cinnamon-desktop", "task-lxde-desktop")
TOOLKITS = {
    "gtk2": Toolkit("gtk2", "GTK 2", ("libgtk2.0-0t64", "libgtk2.0-0"),
                    re.compile(r"^lib(gtk|gdk)(mm)?-(x11-2\.0|2\.4)\.so"), True, ()),
    "gtk3": Toolkit("gtk3", "GTK 3", ("libgtk-3-0t64", "libgtk-3-0"),
                    re.compile(r"^lib(gtk|gdk)(mm)?-3(\.0)?\.so"), False, DESKTOP_TASKS),
    "gtk4": Toolkit("gtk4", "GTK 4", ("libgtk-4-1",),
                    re.compile(r"^lib(gtk|gdk)(mm)?-4(\.0)?\.so"), False, DESKTOP_TASKS),
}
# Sections whose packages are a language's libraries.
LIBRARY_SECTIONS = {
    "libs", "oldlibs", "perl", "python", "ruby", "cli-mono", "ocaml", "haskell", "lua", "lisp",
    "java", "javascript", "php", "introspection", "interpreters",
}
