"""What is set and whether it works: status reads the command's record and
the files; doctor checks each thing glass needs, one result a check."""

import dataclasses
import os
import pathlib
import select
import subprocess
import sysconfig
import time

from . import amounts, files, session, tables
from .settings import Settings

# Seconds a program checked by doctor gets to print the notice.
NOTICE_WAIT = 15


@dataclasses.dataclass
class Result:
    """One check. An information (info) is ok: it tells of a choice, such
    as a toolkit left without its module, not of a fault."""
    check: str
    ok: bool
    text: str
    fix: str = ""
    info: bool = False

    def line(self) -> str:
        kind = "info" if self.info else "ok" if self.ok else "WRONG"
        return f"{kind}  {self.check}: {self.text}" + (
            f"\n      {'to add it' if self.info else 'mend'}: {self.fix}" if self.fix else "")

    def record(self) -> dict:
        return dataclasses.asdict(self)


def _holds(path, syntax, body):
    """Whether the file's block is what the record makes of it."""
    try:
        return files.split(files.read(path), syntax)[1] == body
    except (ValueError, files.CommandError):
        return False


def status(settings: Settings) -> list[dict]:
    """Records, each with its text."""
    out = []
    value = settings.value()
    places = []
    for path, syntax in session.session_files():
        held = _holds(path, syntax, session.body(path, value))
        places.append(files.shown(path) + ("" if held else " (differs: edited by hand?)"))
    chosen = ("every program but " + ", ".join(settings.apps) if settings.allbut and settings.apps
              else "every program" if settings.allbut else ", ".join(settings.apps) or "nothing")
    out.append({"what": "chosen", "value": value, "files": places,
                "text": f"chosen: {chosen} (GTK_RGBA_APPS={value}) in {', '.join(places)}"})
    set_ = [f"{name} {getattr(settings, key)}" for name, key in (
        ("amount", "amount"), ("menus", "menus"), ("bars", "bars"), ("views", "views"))
        if getattr(settings, key) is not None]
    blur = {None: "the theme's", True: "on", False: "off"}[settings.blur]
    held = _holds(amounts.gtkrc(), files.SH, amounts.gtk2_body(settings))
    theme = f"; theme {settings.gtk2_theme} picked" if settings.gtk2_theme else ""
    out.append({"what": "gtk2", "file": str(amounts.gtkrc()), "held": held,
                "text": f"GTK 2 ({files.shown(amounts.gtkrc())}{'' if held else ', differs'}): "
                        f"{', '.join(set_) or 'the theme’s amounts'}, blur {blur}{theme}"})
    for version, name in (("gtk-3.0", "GTK 3"), ("gtk-4.0", "GTK 4")):
        path = amounts.gtk_css(version)
        held = _holds(path, files.CSS, amounts.css_body(settings, version))
        css = [item for item in set_ if not item.startswith(("menus", "bars"))]
        out.append({"what": version, "file": str(path), "held": held,
                    "text": f"{name} ({files.shown(path)}{'' if held else ', differs'}): "
                            f"{', '.join(css) or 'the stylesheet’s amount'}, blur {blur}; "
                            "menus and bars take the window's glass"})
    here = os.environ.get(session.VARIABLE)
    same = here == value or (here is None and not value)
    out.append({"what": "session", "value": here, "same": same,
                "text": "this session: " + ("GTK_RGBA_APPS is not set" if here is None
                                            else f"GTK_RGBA_APPS={here}")
                        + (", as the files have it" if same else
                           ", not what the files have: log in again, or start programs from a new login")})
    return out


def multiarch() -> str:
    return sysconfig.get_config_var("MULTIARCH") or "x86_64-linux-gnu"


def module_places(toolkit: str) -> list[pathlib.Path]:
    """Where GTK finds the toolkit's module by its short name."""
    lib = pathlib.Path("/usr/lib") / multiarch()
    extra = [pathlib.Path(p) for p in os.environ.get("GTK_PATH", "").split(":") if p]
    if toolkit == "gtk2":
        return [lib / "gtk-2.0/modules", *(p / "modules" for p in extra),
                files.home() / ".gtk-2.0/modules"]
    if toolkit == "gtk3":
        return [lib / "gtk-3.0/modules", *(p / "3.0.0/modules" for p in extra),
                *(p / "modules" for p in extra)]
    return [lib / "gtk-4.0/4.0.0/immodules", *(p / "4.0.0/immodules" for p in extra)]


# The toolkit library each toolkit's module links: GTK 2 and 3 look in the
# same GTK_PATH folders, and pass over the other's module there.
LIBRARIES = {"gtk2": b"libgtk-x11-2.0.so.0", "gtk3": b"libgtk-3.so.0", "gtk4": b"libgtk-4.so.1"}


def links(path: pathlib.Path, library: bytes) -> bool:
    """Whether the module at path is there and links the toolkit's library."""
    try:
        return library in path.read_bytes()
    except OSError:
        return False


PACKAGES = {"gtk2": "rgba-colormap-gtk2-module", "gtk3": "rgba-colormap-gtk3-module",
            "gtk4": "rgba-colormap-gtk4-module"}


NAMES = {"gtk2": "GTK 2", "gtk3": "GTK 3", "gtk4": "GTK 4"}
# The variable the session scripts set for each toolkit; GTK 4 finds its
# module by itself.
VARIABLES = {"gtk2": "GTK2_MODULES", "gtk3": "GTK3_MODULES"}


def installed_modules() -> dict[str, pathlib.Path]:
    """{toolkit: the folder its module is in}, for the toolkits whose module
    GTK finds."""
    found = {}
    for toolkit in NAMES:
        places = [place for place in module_places(toolkit)
                  if links(place / "librgba-colormap.so", LIBRARIES[toolkit])]
        if places:
            found[toolkit] = places[0]
    return found


def judged(installed: dict[str, pathlib.Path]) -> list[str]:
    """The toolkits whose checks count: those whose module is installed, as
    the user installs only the modules of the programs they run; all three
    when none is, as nothing tells which the user wants."""
    return [toolkit for toolkit in NAMES if toolkit in installed] or list(NAMES)


def check_modules(installed: dict[str, pathlib.Path]) -> list[Result]:
    if not installed:
        results = [Result("modules", False, "no rgba-colormap module is installed: no program gets glass",
                          f"sudo apt-get install {PACKAGES['gtk3']}, and the modules of the other "
                          "toolkits your chosen programs use")]
    else:
        results = []
    for toolkit, name in NAMES.items():
        if toolkit in installed:
            results.append(Result(f"{name} module", True, f"in {installed[toolkit]}"))
        elif installed:
            results.append(Result(f"{name} module", True, f"not installed: {name} programs get no glass, "
                                  "and its checks are left out", f"sudo apt-get install {PACKAGES[toolkit]}",
                                  info=True))
        else:
            places = module_places(toolkit)
            results.append(Result(f"{name} module", False, f"not in {', '.join(map(str, places[:2]))}",
                                  f"sudo apt-get install {PACKAGES[toolkit]}"))
    for toolkit in judged(installed):
        if toolkit not in VARIABLES:
            continue
        variable = VARIABLES[toolkit]
        value = os.environ.get(variable, "")
        there = any(item == "rgba-colormap" or item.endswith("/librgba-colormap.so")
                    for item in value.split(":"))
        results.append(Result(f"session {variable}", there,
                              f"{variable}={value} names rgba-colormap" if there
                              else f"{variable} does not name rgba-colormap",
                              "" if there else "log in again: the session scripts of rgba-colormap-common "
                              "set it at login when GTK_RGBA_APPS is set"))
    return results


def check_chosen(settings: Settings, installed: dict[str, pathlib.Path]) -> list[Result]:
    """A chosen program this release's tables know, of a toolkit whose
    module is not installed, would get no glass."""
    if settings.allbut or not installed:
        return []
    try:
        table = tables.load(tables.release())
    except files.CommandError:
        return []
    results = []
    for name in settings.apps:
        missing = sorted({toolkit for toolkit, _ in table.get(name, ()) if toolkit not in installed})
        if missing:
            results.append(Result(f"program {name} module", False,
                                  f"{name} is a {', '.join(NAMES[kit] for kit in missing)} program in this "
                                  "release's tables, and that module is not installed",
                                  "sudo apt-get install " + " ".join(PACKAGES[kit] for kit in missing)))
    return results


def check_display() -> list[Result]:
    display = os.environ.get("DISPLAY")
    if not display:
        return [Result(check, False, "no display (DISPLAY is not set): cannot tell",
                       "run it in your desktop session") for check in ("compositor", "RGBA visual")]
    from .. import xserver
    from ..processes import HarnessError
    try:
        x = xserver.XConnection(display)
    except HarnessError as error:
        return [Result(check, False, f"cannot tell: {error}", "run it in your desktop session")
                for check in ("compositor", "RGBA visual")]
    try:
        composited = x.composited()
        results = [Result("compositor", composited,
                          f"a compositing manager owns _NET_WM_CM_S{x.screen_number}" if composited
                          else f"no compositing manager runs on {display}",
                          "" if composited else "turn on your desktop's compositing, or start picom"),
                   Result("RGBA visual", x.rgba_visual,
                          f"{display} offers a 32-bit TrueColor visual" if x.rgba_visual
                          else f"{display} offers no 32-bit TrueColor visual",
                          "" if x.rgba_visual else "the X server needs the Composite extension (remove "
                          "Option \"Composite\" \"Disable\" from xorg.conf)")]
    except HarnessError as error:
        results = [Result(check, False, f"cannot tell: {error}") for check in ("compositor", "RGBA visual")]
    finally:
        x.close()
    return results


def check_session(settings: Settings) -> list[Result]:
    value = settings.value()
    here = os.environ.get(session.VARIABLE)
    if not value:
        return [Result("session GTK_RGBA_APPS", False, "no program is chosen", "rgba-colormap choose NAME")]
    if here is None:
        return [Result("session GTK_RGBA_APPS", False, "this session has no GTK_RGBA_APPS",
                       "log in again (the files have GTK_RGBA_APPS=" + value + ")")]
    if here != value:
        return [Result("session GTK_RGBA_APPS", False,
                       f"this session has GTK_RGBA_APPS={here}, the files {value}", "log in again")]
    return [Result("session GTK_RGBA_APPS", True, f"GTK_RGBA_APPS={value}, as in the files")]


def check_looks(settings: Settings, kits: list[str]) -> list[Result]:
    """GTK 2's theme and the stylesheets, of the toolkits in kits."""
    results = []
    if "gtk2" in kits:
        picked = settings.gtk2_theme
        theme = amounts.users_gtk2_theme()
        used = picked or theme
        # Our block comes last in ~/.gtkrc-2.0, so a theme picked there wins.
        if picked and not _holds(amounts.gtkrc(), files.SH, amounts.gtk2_body(settings)):
            used = theme
        glass = amounts.draws_glass(used)
        if glass:
            text, fix = f"{used} draws with rgba-glass", ""
        elif used and amounts.theme_file(used) is None:
            text = f"the theme {used} is not installed"
            fix = ("sudo apt-get install gtk2-engines-rgba-glass" if used == amounts.THEME
                   else "rgba-colormap amount 0.75 (picks Frosted)")
        else:
            text = f"the theme {used or '(none named in ~/.gtkrc-2.0)'} does not draw with rgba-glass"
            fix = ("rgba-colormap amount 0.75 (picks Frosted), or pick Frosted in your theme switcher; "
                   "a settings daemon's theme overrides ~/.gtkrc-2.0")
        results.append(Result("GTK 2 theme", glass, text, fix))
    for toolkit, version in (("gtk3", "gtk-3.0"), ("gtk4", "gtk-4.0")):
        if toolkit not in kits:
            continue
        name = NAMES[toolkit]
        path = amounts.gtk_css(version)
        line = f'@import url("file://{amounts.stylesheet(version)}");'
        try:
            text = files.read(path)
        except files.CommandError:
            text = ""
        imported = any(row.strip() == line for row in text.splitlines())
        sheet = pathlib.Path(amounts.stylesheet(version)).is_file()
        results.append(Result(f"{name} stylesheet", imported and sheet,
                              f"{files.shown(path)} imports {amounts.stylesheet(version)}"
                              if imported and sheet
                              else f"{amounts.stylesheet(version)} is not installed" if imported
                              else f"{files.shown(path)} does not import the glass",
                              "" if imported and sheet else "sudo apt-get install rgba-colormap-common"
                              if imported else "rgba-colormap amount 0.75"))
    return results


def check_program(program: str, installed: dict[str, pathlib.Path]) -> list[Result]:
    """Runs program briefly on a private Xvfb with every program chosen,
    and reads the name it reports; its toolkit and this release's verdict
    come from the tables."""
    from .. import locate, notice, processes, runs, xserver
    release = tables.release()
    found = {}
    try:
        table = tables.load(release)
    except files.CommandError:
        table = {}

    def work(registry, folder):
        parts = locate.parts(tools=())
        server = xserver.Xvfb(registry, folder)
        runtime = folder / "runtime"
        runtime.mkdir(mode=0o700)
        # As the survey runs programs: X11 alone, a session bus of its own,
        # and standard output by lines, so that the notice comes before the end.
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(folder),
               "DISPLAY": server.display, "GDK_BACKEND": "x11", "XDG_RUNTIME_DIR": str(runtime),
               "LANG": "C.UTF-8", "NO_AT_BRIDGE": "1", "GTK_RGBA_APPS": "allbut"}
        # The modules as the session loads them, found where GTK looks,
        # through the user's GTK_PATH too; from a checkout, the build's.
        env["GTK2_MODULES"] = parts.gtk2_module or "rgba-colormap"
        env["GTK3_MODULES"] = parts.gtk3_module or "rgba-colormap"
        gtk_path = [path for path in (parts.gtk4_path, os.environ.get("GTK_PATH")) if path]
        if gtk_path:
            env["GTK_PATH"] = ":".join(gtk_path)
        process = registry.spawn(["dbus-run-session", "--", "stdbuf", "-oL", "-eL", program], env=env,
                                 cwd=folder, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL, start_new_session=True)
        out = b""
        deadline = time.monotonic() + NOTICE_WAIT
        while notice.MARK not in out and time.monotonic() < deadline:
            if not select.select([process.stdout], [], [], 0.2)[0]:
                continue
            chunk = os.read(process.stdout.fileno(), 4096)
            if not chunk:
                break
            out += chunk
        found["toolkits"] = runs.toolkits(processes.session_pids(process.pid))
        registry.stop(process)
        for name in notice.names(out.decode(errors="replace")):
            found["name"] = name
        return 0

    status = processes.run_tool("doctor", work)
    if status:
        return [Result(f"program {program}", False, "could not be run on a private X server (see above)")]
    name = found.get("name")
    results = [Result(f"program {program}", name is not None,
                      f"reports the name {name}" if name else
                      f"printed no notice within {NOTICE_WAIT} s: not a GTK program, or it did not start",
                      "" if name else "check that it is a GTK 2, 3 or 4 program and starts on its own")]
    rows = table.get(name, []) + [row for row in table.get(program, []) if row not in table.get(name, [])]
    kits = found.get("toolkits") or sorted({kit for kit, _ in rows})
    toolkit = ", ".join(kits) or "unknown"
    missing = [kit for kit in kits if kit in NAMES and kit not in installed]
    if missing:
        results.append(Result(f"program {program} module", False,
                              f"{program} is a {', '.join(NAMES[kit] for kit in missing)} program, and that "
                              "module is not installed",
                              "sudo apt-get install " + " ".join(PACKAGES[kit] for kit in missing)))
    if rows:
        verdicts = "; ".join(f"{record.verdict} ({kit}{': ' + record.detail if record.detail else ''})"
                             for kit, record in rows)
        bad = any(record.verdict in ("breaks", "flaky") for _, record in rows)
        results.append(Result(f"program {program} verdict", not bad,
                              f"toolkit {toolkit}; {release}'s table: {verdicts}",
                              f"rgba-colormap leave-out {name or program}" if bad else ""))
    else:
        results.append(Result(f"program {program} verdict", True,
                              f"toolkit {toolkit}; not in {release}'s tables: "
                              f"rgba-colormap-survey {program} tells"))
    return results


def run(settings: Settings, program: str | None = None) -> list[Result]:
    """Every check, in the order told."""
    installed = installed_modules()
    kits = judged(installed)
    results = (check_display() + check_session(settings) + check_modules(installed)
               + check_chosen(settings, installed) + check_looks(settings, kits))
    if program:
        results += check_program(program, installed)
    return results
