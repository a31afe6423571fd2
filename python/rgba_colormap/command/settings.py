"""What the user set through the command, one record in
~/.config/rgba-colormap/settings.json; every block the command writes is
made from it."""

import dataclasses
import json
import pathlib

from . import files


@dataclasses.dataclass
class Settings:
    """allbut: every program but those in apps; else only those. None for
    an amount or blur not set: the theme's or stylesheet's stands."""
    apps: list[str] = dataclasses.field(default_factory=list)
    allbut: bool = False
    amount: str | None = None
    menus: str | None = None
    bars: str | None = None
    views: str | None = None
    blur: bool | None = None
    # The GTK 2 theme the command picked, Frosted, or None.
    gtk2_theme: str | None = None

    def value(self) -> str:
        """GTK_RGBA_APPS: "" when nothing is chosen."""
        if self.allbut:
            return ":".join(["allbut", *self.apps])
        return ":".join(self.apps)


def path() -> pathlib.Path:
    return files.config_home() / "rgba-colormap" / "settings.json"


def load() -> tuple[Settings, str]:
    text = files.read(path())
    if not text.strip():
        return Settings(), text
    try:
        values = json.loads(text)
        names = {field.name for field in dataclasses.fields(Settings)}
        return Settings(**{k: v for k, v in values.items() if k in names}), text
    except (ValueError, TypeError):
        raise files.CommandError(f"{files.shown(path())} is not the command's record; move it away") from None


def save(change: files.Change, settings: Settings, old_text: str) -> None:
    change.set(path(), old_text, json.dumps(dataclasses.asdict(settings), indent=1) + "\n")
