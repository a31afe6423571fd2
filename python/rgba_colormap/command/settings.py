"""What the user set through the command, one record in
~/.config/rgba-colormap/settings.json; every block the command writes is
made from it."""

import dataclasses
import json

from . import files


@dataclasses.dataclass
class Settings:
    """allbut: every program but those in apps; else only those. None for
    an amount or blur not set: the theme's or stylesheet's stands."""
    apps: list = dataclasses.field(default_factory=list)
    allbut: bool = False
    amount: str = None
    menus: str = None
    bars: str = None
    views: str = None
    blur: bool = None
    # The GTK 2 theme the command picked, Frosted, or None.
    gtk2_theme: str = None

    def value(self):
        """GTK_RGBA_APPS: "" when nothing is chosen."""
        if self.allbut:
            return ":".join(["allbut", *self.apps])
        return ":".join(self.apps)


def path():
    return files.config_home() / "rgba-colormap" / "settings.json"


def load():
    text = files.read(path())
    if not text.strip():
        return Settings(), text
    try:
        values = json.loads(text)
        names = {field.name for field in dataclasses.fields(Settings)}
        return Settings(**{k: v for k, v in values.items() if k in names}), text
    except (ValueError, TypeError):
        raise files.CommandError(f"{files.shown(path())} is not the command's record; move it away") from None


def save(change, settings, old_text):
    change.set(path(), old_text, json.dumps(dataclasses.asdict(settings), indent=1) + "\n")
