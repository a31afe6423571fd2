#!/usr/bin/python3
"""Surveys every GTK program of a Debian release and writes its table.

usage: docs/make-program-tables.py [--toolkit gtk2|gtk3|gtk4] [--desktop-only] [--kept] RELEASE

The census (scripts/census.py) lists the release's programs of the toolkit
(for GTK 3 and 4, those of the desktop tasks); the survey
(scripts/rgba-colormap-survey) runs the commands of those it does not
leave out, in a fresh system of the release (scripts/in-release.sh) with
all of their packages installed, plus controls that the table's module
cannot enter. With --desktop-only, only the programs that have a desktop
entry. Both
keep their records in docs/: census-NAME.jsonl and survey-NAME.jsonl (NAME
is the release, with -gtk3 or -gtk4 for GTK 3 or 4), and --kept writes the
tables from those again without a census or a survey.

It writes docs/programs-NAME.md, one row a command, with the ready
GTK_RGBA_APPS line that leaves out every program that breaks or is flaky,
and the release's summary in README.md, between the program-tables
markers: the counts by verdict, the link and the line.
"""

import argparse
import collections
import datetime
import json
import pathlib
import subprocess
import sys

root = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(root / "python"))

from rgba_colormap import census  # noqa: E402
from rgba_colormap.census.toolkits import TOOLKITS  # noqa: E402
from rgba_colormap.records import BREAKING, VERDICTS, read_records  # noqa: E402
from rgba_colormap.verdict import ALWAYS_ALPHA  # noqa: E402

# Programs that the table's module cannot enter, each with its package and
# toolkit (None: no GTK at all): the survey must say so of them. A
# toolkit's own table has none of its programs among them.
CONTROLS = {"xterm": ("xterm", None), "gtk4-demo": ("gtk-4-examples", "gtk4")}
RELEASES = {"bookworm": "Debian 12", "trixie": "Debian 13"}
# The name the modules' notice gives a program that had none when the module
# started: no GTK_RGBA_APPS line can name it.
NAMELESS = "(null)"


def controls(toolkit):
    """program -> package of the controls of a toolkit's table."""
    return {program: package for program, (package, its) in CONTROLS.items() if its != toolkit}


def controls_reach(toolkit):
    """Who cannot enter a toolkit's controls: no module, when none of them
    is a GTK program; else the table's own module (another's may)."""
    if all(its is None for program, (package, its) in CONTROLS.items() if its != toolkit):
        return "no module can enter"
    return f"the {TOOLKITS[toolkit].label} module cannot enter"


def run_census(release, toolkit):
    argv = [sys.executable, str(root / "scripts/census.py"), release]
    if toolkit != "gtk2":
        argv += ["--toolkit", toolkit]
    return subprocess.run(argv, stdout=subprocess.PIPE, text=True, check=True).stdout


def commands_of(rows, desktop_only):
    """{program: (argv, row)} for the commands to survey, in census order,
    and the rows left out. A command's program is its name where it lies in
    PATH, its path elsewhere."""
    commands, left_out = {}, []
    for row in rows:
        if row.left_out or (desktop_only and not row.desktop):
            left_out.append(row)
            continue
        for argv in row.commands:
            path = pathlib.PurePosixPath(argv[0])
            in_path = str(path.parent) in (".", "/usr/bin", "/usr/games", "/bin")
            commands.setdefault(path.name if in_path else argv[0], (argv, row))
    return commands, left_out


def run_survey(release, toolkit, commands, theme=None):
    added = {} if theme else controls(toolkit)
    packages = sorted({row.package for _, row in commands.values()} | set(added.values()))
    lines = [json.dumps({"program": program, "command": argv}) for program, (argv, _) in commands.items()]
    lines += [json.dumps({"program": program, "command": [program]}) for program in added]
    # Installed all at once, or one by one where that fails: a package that
    # will not install leaves its programs "not installed". The commands go
    # in through the environment: what runs before the survey (mmdebstrap,
    # apt) may read standard input.
    inside = r'''
set -euo pipefail
bash scripts/install-deps.sh survey >&2
export DEBIAN_FRONTEND=noninteractive
if ! sudo -E apt-get install -y -q --no-install-recommends "$@" </dev/null >&2; then
  for package in "$@"; do
    sudo -E apt-get install -y -q --no-install-recommends "$package" </dev/null >&2 ||
      echo "could not install $package" >&2
  done
fi
printf '%s\n' "$RGBA_SURVEY_COMMANDS" >"$HOME/commands.jsonl"
# shellcheck disable=SC2086 # options are words
exec scripts/rgba-colormap-survey --json $RGBA_SURVEY_OPTIONS --commands "$HOME/commands.jsonl"
'''
    options = f"--theme {theme}" if theme else ""
    done = subprocess.run(["bash", str(root / "scripts/in-release.sh"), release, "env",
                           f"RGBA_SURVEY_OPTIONS={options}", f"RGBA_SURVEY_COMMANDS={chr(10).join(lines)}",
                           "bash", "-c", inside, "_", *packages], stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, text=True)
    # Exit status 3: some programs got "error", which the table shows.
    if done.returncode not in (0, 3):
        sys.exit(f"make-program-tables: the survey failed with status {done.returncode}")
    return done.stdout


def cell(text):
    return str(text).replace("|", r"\|").replace("*", r"\*")


def write_table(name, release, toolkit, rows, commands, left_out, records, desktop_only):
    label = RELEASES.get(release, f"Debian {release}")
    kit = TOOLKITS[toolkit].label
    verdicts, table, breaking, nameless = collections.Counter(), [], set(), []
    for record in records:
        argv, row = commands.get(record.program, (None, None))
        if row:
            verdicts[record.verdict] += 1
        if record.verdict in BREAKING and record.name == NAMELESS:
            nameless.append(record.program)
        elif record.verdict in BREAKING and record.name:
            breaking.add(record.name)
        command = " ".join(record.command) if record.command and len(record.command) > 1 else ""
        package = row.package if row else controls(toolkit).get(record.program, "?")
        table.append(f"| `{cell(record.program)}` | {package} "
                     f"| {cell(record.name or '—')} | {record.verdict} | {cell(record.detail)} "
                     f"| {cell(row.reaches) if row else '—'} |"
                     + (f" `{cell(command)}` |" if command else " |"))
    allbut = ":".join(["allbut", *sorted(breaking)])
    which = "with a desktop entry " if desktop_only else ""
    where = ("of Debian's desktop tasks (GNOME, Xfce, MATE, Cinnamon, LXDE) "
             if TOOLKITS[toolkit].tasks else "")
    if toolkit in ALWAYS_ALPHA:
        runs = (f"with the module loaded, as {kit} loads it where it is installed, and the stylesheet's "
                "glass imported in the user's `gtk.css`, once left out of `GTK_RGBA_APPS` and once "
                "chosen; its windows have alpha either way, so the verdict rests on the glass, new "
                "messages and whether it runs")
    else:
        runs = "once without the module and once with it"
    census_command = f"scripts/census.py {release}" + (f" --toolkit {toolkit}" if toolkit != "gtk2" else "")
    text = [f"# {kit} programs of {label} ({release}) with the RGBA colormap", "",
            f"Every {kit} program {where}of {label} {which}that the census "
            f"(`{census_command}`) found, surveyed by `rgba-colormap-survey` in a fresh {label} "
            "system, as a desktop user of its own, with all of their packages installed, each command "
            "started without arguments on a private Xvfb under `picom`, with GTK's stock theme and a "
            f"clean home, {runs}. Written by "
            f"`docs/make-program-tables.py` on {datetime.date.today().isoformat()}, from "
            f"`docs/census-{name}.jsonl` and `docs/survey-{name}.jsonl`; "
            f"{' and '.join(f'`{c}`' for c in controls(toolkit))} "
            f"{'are controls' if len(controls(toolkit)) > 1 else 'is a control'} that "
            f"{controls_reach(toolkit)}. "
            "The verdicts are explained in `man rgba-colormap-survey`.", "",
            "| verdict | commands |", "| --- | ---: |"]
    text += [f"| {v} | {verdicts[v]} |" for v in VERDICTS if verdicts[v]]
    text += ["", "Every program that breaks or is flaky, left out:", "", "```sh",
             f"export GTK_RGBA_APPS={allbut}", "```", "", *nameless_note(nameless),
             "| program | package | name it reports | verdict | what goes wrong | reaches "
             f"{kit} through | command |",
             "| --- | --- | --- | --- | --- | --- | --- |", *table, "",
             "Left out of the survey, with the census's reason:", "",
             "| package | why |", "| --- | --- |"]
    text += [f"| {row.package} | {row.left_out or 'no desktop entry'} |" for row in left_out]
    (root / f"docs/programs-{name}.md").write_text("\n".join(text) + "\n")
    return label, verdicts, allbut, nameless


def nameless_note(programs):
    """The lines that tell which programs that break no line can leave out."""
    if not programs:
        return []
    return [f"Left in: {', '.join(f'`{p}`' for p in programs)}, which report no name when the module "
            f"starts (`{NAMELESS}`), so that no `GTK_RGBA_APPS` line can name them.", ""]


def write_summary(name, release, toolkit, label, verdicts, allbut, nameless, packages, left_out):
    readme = root / "README.md"
    text = readme.read_text()
    begin, end = "<!-- program-tables begin", "<!-- program-tables end -->"
    start, stop = text.index(begin), text.index(end)
    entries = {}
    for entry in text[start:stop].split("\n#### ")[1:]:
        entries[entry.split("\n")[0]] = "#### " + entry.rstrip("\n")
    counts = ", ".join(f"{v} {verdicts[v]}" for v in VERDICTS if verdicts[v])
    kit = TOOLKITS[toolkit].label
    heading = f"{label} ({release}), {kit}"
    entries[heading] = "\n".join([
        f"#### {heading}", "",
        f"{packages} {kit} program packages, {left_out} of them left out of the survey; "
        f"the {sum(verdicts.values())} commands of the others by verdict: {counts}. "
        f"[The table](docs/programs-{name}.md).", "", "```sh", f"export GTK_RGBA_APPS={allbut}", "```",
        *(["", *nameless_note(nameless)][:-1] if nameless else [])])
    ordered = [entries[k] for k in sorted(entries, reverse=True)]
    new = begin + ": written by docs/make-program-tables.py -->\n" + "\n\n".join(ordered) + "\n"
    readme.write_text(text[:start] + new + text[stop:])


def write_theme_table(name, release, theme, commands, stock, records):
    """docs/programs-NAME-THEME.md: the verdicts of the programs that work
    with GTK's stock theme, again with the theme."""
    label = RELEASES.get(release, f"Debian {release}")
    before = {record.program: record for record in stock}
    verdicts = collections.Counter(record.verdict for record in records)
    changed = [record for record in records if record.verdict != "works"]
    ordered = sorted(records, key=lambda r: (r.verdict == "works", r.program))
    rows = [f"| `{cell(r.program)}` | {commands[r.program][1].package} | {r.verdict} | {cell(r.detail)} | "
            f"{r.see_through * 100:.1f}% |" for r in ordered]
    text = [f"# GTK 2 programs of {label} ({release}) with the theme {theme}", "",
            f"Every program that works with the module and GTK's stock theme in "
            f"[the table](programs-{name}.md), surveyed again with the theme {theme} picked in "
            f"`~/.gtkrc-2.0` (`rgba-colormap-survey --theme {theme}`), in a fresh {label} system. "
            "The theme's glass lets the desktop through by design; the survey counts only pixels that "
            "let it through wholly, the program's own drawing turned see-through. Written by "
            f"`docs/make-program-tables.py --theme {theme}` on {datetime.date.today().isoformat()}, "
            f"from `docs/survey-{name}-{theme.lower()}.jsonl`.", "",
            "| verdict | commands |", "| --- | ---: |"]
    text += [f"| {v} | {verdicts[v]} |" for v in VERDICTS if verdicts[v]]
    text += ["", f"{len(changed)} of {len(records)} verdicts change with the theme; they come first.", "",
             "| program | package | verdict | what goes wrong | see-through with the module |",
             "| --- | --- | --- | --- | ---: |", *rows]
    (root / f"docs/programs-{name}-{theme.lower()}.md").write_text("\n".join(text) + "\n")
    return [(r.program, before[r.program].verdict, r.verdict, r.detail) for r in changed]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("release")
    parser.add_argument("--toolkit", choices=TOOLKITS, default="gtk2")
    parser.add_argument("--desktop-only", action="store_true")
    parser.add_argument("--kept", action="store_true", help="write the tables from the kept records")
    parser.add_argument("--theme", metavar="NAME",
                        help="survey the programs that work with GTK's stock theme again with this one")
    options = parser.parse_args()
    name = options.release + ("" if options.toolkit == "gtk2" else f"-{options.toolkit}")
    if options.theme:
        rows = list(census.read_records((root / f"docs/census-{name}.jsonl").read_text().splitlines()))
        commands, _ = commands_of(rows, options.desktop_only)
        stock = read_records((root / f"docs/survey-{name}.jsonl").read_text().splitlines())
        works = {r.program: commands[r.program] for r in stock
                 if r.verdict == "works" and r.program in commands}
        themed_file = root / f"docs/survey-{name}-{options.theme.lower()}.jsonl"
        if not options.kept:
            themed_file.write_text(run_survey(options.release, options.toolkit, works, options.theme))
        changed = write_theme_table(name, options.release, options.theme, commands, stock,
                                    read_records(themed_file.read_text().splitlines()))
        for program, before, after, detail in changed:
            print(f"{program}: {before} -> {after} {detail}", file=sys.stderr)
        return
    census_file, survey_file = root / f"docs/census-{name}.jsonl", root / f"docs/survey-{name}.jsonl"
    if not options.kept:
        census_file.write_text(run_census(options.release, options.toolkit))
    rows = list(census.read_records(census_file.read_text().splitlines()))
    commands, left_out = commands_of(rows, options.desktop_only)
    if not options.kept:
        survey_file.write_text(run_survey(options.release, options.toolkit, commands))
    records = read_records(survey_file.read_text().splitlines())
    label, verdicts, allbut, nameless = write_table(name, options.release, options.toolkit, rows, commands,
                                                    left_out, records, options.desktop_only)
    write_summary(name, options.release, options.toolkit, label, verdicts, allbut, nameless, len(rows),
                  len(left_out))
    print(f"wrote docs/programs-{name}.md", file=sys.stderr)


if __name__ == "__main__":
    main()
