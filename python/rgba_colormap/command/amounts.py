"""The glass: how much, for menus, bars and views, and the blur, in each
toolkit's own file: the engine's options in ~/.gtkrc-2.0, the
stylesheet's colours in GTK 3's and GTK 4's gtk.css."""

import os
import pathlib
import re

from . import files
from .settings import Settings

THEME = "Frosted"
ENGINE = "rgba-glass"


def stylesheet(version: str) -> str:
    """The glass stylesheet gtk.css imports: the one installed beside the
    command (<prefix>/share/rgba-colormap/python/rgba_colormap/command),
    else, from a checkout, the system's."""
    share = pathlib.Path(__file__).resolve().parents[3]
    installed = share / version / "glass.css"
    if share.name == "rgba-colormap" and installed.is_file():
        return str(installed)
    return f"/usr/share/rgba-colormap/{version}/glass.css"


# A plain decimal: what gtkrc's scanner and GTK's CSS both read alike.
AMOUNT = re.compile(r"[0-9]*\.?[0-9]+\Z|[0-9]+\.\Z")


def parse_amount(text: str, what: str = "amount") -> str:
    """The amount as written to the files, from 0 (clear) to 1 (opaque).
    A sign is refused, -0 too: amounts have none, and a minus is more
    likely a slip than a wish for clear glass."""
    if text.startswith(("-", "+")):
        raise files.CommandError(f"{what} {text}: amounts have no sign; 0 is clear glass, 1 opaque; "
                                 "nothing changed")
    if not AMOUNT.match(text):
        raise files.CommandError(f"{what} {text!r} is not a number from 0 (clear) to 1 (opaque), "
                                 "written as a plain decimal like 0.6; nothing changed")
    value = float(text)
    if value > 1:
        raise files.CommandError(f"{what} {text} is more than 1 (opaque); nothing changed")
    written = f"{value:.6f}".rstrip("0").rstrip(".")
    if float(written) != value:
        raise files.CommandError(f"{what} {text} has more than 6 decimals; nothing changed")
    return written


def gtkrc() -> pathlib.Path:
    return files.home() / ".gtkrc-2.0"


def gtk_css(version: str) -> pathlib.Path:
    return files.config_home() / version / "gtk.css"


def gtk2_body(settings: Settings) -> str | None:
    options = [(name, value) for name, value in (
        ("opacity", settings.amount), ("menu-opacity", settings.menus),
        ("bar-opacity", settings.bars), ("view-opacity", settings.views)) if value is not None]
    # blur is an option of the engine, so it waits for an amount to bind
    # the engine: bound on its own it would replace the theme's drawing.
    if options and settings.blur is not None:
        options.append(("blur", "TRUE" if settings.blur else "FALSE"))
    lines = []
    if settings.gtk2_theme:
        lines.append(f'gtk-theme-name = "{settings.gtk2_theme}"\n')
    if options:
        inner = " ".join(f"{name} = {value}" for name, value in options)
        lines.append(f'style "rgba-colormap" {{ engine "{ENGINE}" {{ {inner} }} }}\n')
        lines.append('class "GtkWidget" style "rgba-colormap"\n')
    return "".join(lines) or None


def css_body(settings: Settings, version: str) -> str | None:
    """Our block of gtk.css. The import, which turns the glass on, comes
    with an amount only: blur set alone writes the named colour alone,
    which does nothing until a stylesheet uses it."""
    lines = []
    if settings.amount is not None or settings.views is not None:
        lines.append(f'@import url("file://{stylesheet(version)}");\n')
    if settings.amount is not None:
        lines.append(f"@define-color rgba_glass alpha(@theme_bg_color, {settings.amount});\n")
    if settings.views is not None:
        lines.append(f"@define-color rgba_glass_view alpha(@theme_base_color, {settings.views});\n")
    if settings.blur is False:
        lines.append("@define-color rgba_glass_blur transparent;\n")
    return "".join(lines) or None


def write(change: files.Change, settings: Settings) -> None:
    """Adds the three toolkits' files to change."""
    for path, syntax, body in ((gtkrc(), files.SH, gtk2_body(settings)),
                               (gtk_css("gtk-3.0"), files.CSS, css_body(settings, "gtk-3.0")),
                               (gtk_css("gtk-4.0"), files.CSS, css_body(settings, "gtk-4.0"))):
        text = files.read(path)
        try:
            change.set(path, text, files.with_block(text, syntax, body))
        except ValueError as error:
            raise files.CommandError(f"{files.shown(path)}: {error}; nothing changed") from None


THEME_NAME = re.compile(r'^\s*gtk-theme-name\s*=\s*"([^"]*)"')


def users_gtk2_theme() -> str | None:
    """The GTK 2 theme the user's own lines in ~/.gtkrc-2.0 pick, or None
    (the desktop's settings daemon or GTK's default then decide)."""
    name = None
    for line in files.outside(files.read(gtkrc()), files.SH):
        found = THEME_NAME.match(line)
        if found:
            name = found.group(1)
    return name


def theme_file(name: str) -> pathlib.Path | None:
    """The theme's gtkrc where GTK 2 looks for it, or None."""
    data = os.environ.get("GTK_DATA_PREFIX")
    for folder in ([files.home() / ".themes", files.home() / ".local/share/themes"]
                   + ([pathlib.Path(data) / "share/themes"] if data else [])
                   + [pathlib.Path("/usr/share/themes")]):
        path = folder / name / "gtk-2.0" / "gtkrc"
        if path.is_file():
            return path
    return None


def draws_glass(name: str | None) -> bool:
    """Whether theme name's gtkrc draws with the rgba-glass engine."""
    path = theme_file(name) if name else None
    if path is None:
        return False
    try:
        text = path.read_text(errors="replace")
    except OSError:
        return False
    return any(re.match(rf'\s*engine\s+"{ENGINE}"', line) for line in text.splitlines())
