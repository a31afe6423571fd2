"""rgba-colormap: chooses the programs that get glass, sets how much, and
says what is wrong (man rgba-colormap)."""

import argparse
import json
import os
import shutil
import sys

from . import amounts, doctor, files, session, settings as stored, tables

PROGRAM = "rgba-colormap"


def arguments(argv: list[str]) -> argparse.Namespace:
    parser = argparse.ArgumentParser(prog=PROGRAM, description=__doc__.split("\n\n")[0])
    commands = parser.add_subparsers(dest="command", required=True, metavar="COMMAND")
    choose = commands.add_parser("choose", help="give these programs glass")
    choose.add_argument("--force", action="store_true",
                        help="also those this release's tables say break")
    choose.add_argument("--all", action="store_true",
                        help="every program but those the tables say break (allbut)")
    choose.add_argument("names", nargs="*", metavar="NAME")
    leave = commands.add_parser("leave-out", help="take these programs off the list")
    leave.add_argument("names", nargs="+", metavar="NAME")
    amount = commands.add_parser("amount", help="how opaque the glass is, from 0 (clear) to 1")
    amount.add_argument("amount", nargs="?", metavar="A")
    for option, what in (("--menus", "menus"), ("--bars", "menu bars and tool bars (GTK 2)"),
                         ("--views", "lists, text and other views")):
        amount.add_argument(option, metavar=option[2].upper(), help=f"the amount for {what}")
    amount.add_argument("--keep-theme", action="store_true",
                        help="keep your GTK 2 theme even if it does not draw glass")
    blur = commands.add_parser("blur", help="blur what shows through, where the compositor can")
    blur.add_argument("state", choices=("on", "off"))
    commands.add_parser("status", help="what is set, where, and whether this session has it")
    check = commands.add_parser("doctor", help="check everything glass needs, one line a check")
    check.add_argument("program", nargs="?", metavar="PROGRAM",
                       help="also run PROGRAM briefly on a private X server")
    for sub in (check, commands.choices["status"]):
        sub.add_argument("--json", action="store_true", help="JSON records, one a line")
    return parser.parse_args(argv)


def refuse_bad_names(names: list[str]) -> None:
    problems = [f"{name!r}: {why}" for name in names for why in [session.check_name(name)] if why]
    if problems:
        raise files.CommandError("not a program's name: " + "; ".join(problems) + "; nothing changed")


def choose(options: argparse.Namespace, settings: stored.Settings) -> list[str]:
    said = []
    refuse_bad_names(options.names)
    release = tables.release()
    table = tables.load(release)
    if not options.force:
        refused = []
        for name in options.names:
            for toolkit, record in tables.troubles(table, name):
                refused.append(f"{name}: {record.verdict} in the {toolkit} table of {release} "
                               f"({record.detail or 'no detail'})")
        if refused:
            raise files.CommandError("\n".join(refused) + "\nnothing changed; --force chooses it anyway")
    if options.all:
        settings.allbut = True
        breaking = sorted({record.name or record.program for records in table.values()
                           for _, record in records if record.verdict in ("breaks", "flaky")
                           and record.command and shutil.which(record.command[0])})
        settings.apps = [name for name in settings.apps if name not in options.names]
        settings.apps += [name for name in breaking if name not in settings.apps]
        said.append("every program is chosen" + (f" but {', '.join(settings.apps)}" if settings.apps
                                                 else ""))
        if breaking:
            said.append(f"left alone as this release's tables say they break: {', '.join(breaking)}")
    elif settings.allbut:
        settings.apps = [name for name in settings.apps if name not in options.names]
        said.append(f"chosen again: {', '.join(options.names)}")
    else:
        settings.apps += [name for name in options.names if name not in settings.apps]
        said.append(f"chosen: {', '.join(settings.apps) or 'nothing'}")
    return said


def leave_out(options: argparse.Namespace, settings: stored.Settings) -> list[str]:
    refuse_bad_names(options.names)
    if settings.allbut:
        settings.apps += [name for name in options.names if name not in settings.apps]
        return [f"left alone: {', '.join(settings.apps)}"]
    unknown = [name for name in options.names if name not in settings.apps]
    settings.apps = [name for name in settings.apps if name not in options.names]
    return [f"chosen: {', '.join(settings.apps) or 'nothing'}"] + \
        ([f"not chosen before: {', '.join(unknown)}"] if unknown else [])


def set_amounts(options: argparse.Namespace, settings: stored.Settings) -> list[str]:
    given = [(name, getattr(options, name)) for name in ("amount", "menus", "bars", "views")]
    if all(value is None for _, value in given) and not options.keep_theme:
        raise files.CommandError("give an amount A, from 0 (clear) to 1 (opaque), "
                                 "or --menus, --bars, --views, or --keep-theme")
    parsed = {name: amounts.parse_amount(value, "amount" if name == "amount" else f"--{name}")
              for name, value in given if value is not None}
    for name, value in parsed.items():
        setattr(settings, name, value)
    said = [f"GTK 2, 3 and 4: {name} {value}" for name, value in parsed.items()]
    if options.menus is not None or options.bars is not None:
        said.append("GTK 3 and 4 menus and bars take the window's glass; --menus and --bars set GTK 2's")
    return said + pick_theme(options, settings)


def pick_theme(options: argparse.Namespace, settings: stored.Settings) -> list[str]:
    if options.keep_theme:
        if settings.gtk2_theme:
            settings.gtk2_theme = None
            return ["GTK 2: your own theme again"]
        return ["GTK 2: your own theme is kept"]
    if settings.gtk2_theme:
        return []
    theme = amounts.users_gtk2_theme()
    if amounts.draws_glass(theme):
        return []
    settings.gtk2_theme = amounts.THEME
    return [f"GTK 2: your theme ({theme or 'the default'}) does not draw glass, so {amounts.THEME} is "
            f"picked in {files.shown(amounts.gtkrc())}; to undo: rgba-colormap amount --keep-theme"
            + ("" if amounts.theme_file(amounts.THEME) else
               f" ({amounts.THEME} is in the package gtk2-engines-rgba-glass, not installed)")]


def set_blur(options: argparse.Namespace, settings: stored.Settings) -> list[str]:
    """Records the blur; the glass itself stays as it is."""
    settings.blur = options.state == "on"
    said = [f"GTK 3 and 4: blur {options.state}"]
    if settings.amount is None and settings.views is None:
        said[0] += " where a stylesheet draws glass; the glass is not turned on (rgba-colormap amount A does)"
    if any(getattr(settings, name) is not None for name in ("amount", "menus", "bars", "views")):
        said.append(f"GTK 2: blur {options.state}")
    else:
        said.append(f"GTK 2: blur {options.state} is recorded, and written with the first amount "
                    "(rgba-colormap amount A): the engine takes it only with the glass")
    return said


def change(options: argparse.Namespace) -> list[str]:
    """Runs a command that changes files, under the lock; returns what to tell."""
    with files.locked():
        settings, old = stored.load()
        before = settings.value()
        work = files.Change()
        if options.command == "choose":
            if not options.names and not options.all:
                raise files.CommandError("name the programs to choose, or give --all")
            said = choose(options, settings)
        elif options.command == "leave-out":
            said = leave_out(options, settings)
        elif options.command == "amount":
            said = set_amounts(options, settings)
        else:
            said = set_blur(options, settings)
        if options.command in ("choose", "leave-out"):
            session.write(work, settings.value())
        else:
            amounts.write(work, settings)
        stored.save(work, settings, old)
        work.commit()
        written = sorted({files.shown(shown_as) for _, _, shown_as in work.files.values()
                          if shown_as != stored.path()})
        said.append("written: " + (", ".join(written) if written else "nothing (already so)"))
        if options.command in ("choose", "leave-out"):
            said.append(f"GTK_RGBA_APPS={settings.value()}")
            if settings.value() != before or os.environ.get(session.VARIABLE, "") != settings.value():
                said += session.tell_running_session(settings.value())
        else:
            said.append("programs read their theme when they start: start them again")
        return said


def main(argv: list[str] | None = None) -> int:
    options = arguments(sys.argv[1:] if argv is None else argv)
    try:
        if options.command == "status":
            lines = doctor.status(stored.load()[0])
        elif options.command == "doctor":
            results = doctor.run(stored.load()[0], options.program)
            if options.json:
                for result in results:
                    print(json.dumps(result.record(), ensure_ascii=False))
            else:
                for result in results:
                    print(result.line())
            return 0 if all(result.ok for result in results) else 1
        else:
            lines = change(options)
    except files.CommandError as error:
        print(f"{PROGRAM}: {error}", file=sys.stderr)
        return 2
    except KeyboardInterrupt:
        # Files are written whole or not at all, whenever it came.
        print(f"{PROGRAM}: interrupted", file=sys.stderr)
        return 130
    if options.command == "status" and options.json:
        for record in lines:
            print(json.dumps(record, ensure_ascii=False))
    else:
        for line in lines:
            print(line if isinstance(line, str) else line["text"])
    return 0
