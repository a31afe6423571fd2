#!/usr/bin/python3
"""Measures the module on the compositing desktops of a Debian release and
writes the table of desktops, docs/desktops.md.

usage: docs/make-desktops-table.py [--kept] [RELEASE]

It runs scripts/desktops.sh here, when RELEASE is this system's (the
default), or in a fresh system of RELEASE (scripts/in-release.sh), keeps
its records in docs/desktops-RELEASE.jsonl, and writes docs/desktops.md
from the kept records of every release. --kept writes it from the kept
records alone."""

import argparse
import json
import pathlib
import subprocess
import sys

root = pathlib.Path(__file__).resolve().parent.parent
RELEASES = {"trixie": "Debian 13 (trixie)", "bookworm": "Debian 12 (bookworm)"}
WAYS = {"xsession": "`~/.xsessionrc`, Xsession.d script",
        "systemd": "`~/.config/environment.d`, systemd generator",
        "plasma": "`~/.profile`, plasma-workspace/env script"}


def this_release():
    for line in pathlib.Path("/etc/os-release").read_text().splitlines():
        if line.startswith("VERSION_CODENAME="):
            return line.partition("=")[2]
    return None


def measure(release):
    argv = ["bash", "scripts/desktops.sh"]
    if release != this_release():
        argv = ["bash", str(root / "scripts/in-release.sh"), release, *argv]
    done = subprocess.run(argv, cwd=root, stdout=subprocess.PIPE, text=True)
    if done.returncode != 0:
        sys.exit(f"make-desktops-table: the desktops run failed with status {done.returncode}")
    return done.stdout


def cell(text):
    return str(text).replace("|", r"\|").replace("*", r"\*")


def percent(share):
    return f"{share * 100:.1f}%"


def rows(records):
    for record in records:
        start = (f"| {record['label']} | {record.get('version') or '—'} | {record['session']} "
                 f"| {WAYS[record['way']]} | {record.get('program', '—')} |")
        if record["verdict"] == "error":
            yield start + f" | | | | | | {cell('; '.join(record['problems']))} |"
            continue
        chosen, left_out = record["chosen"], record["left_out"]
        through = f" ({chosen['through'] * 100:.0f}% each)" if chosen.get("through") else ""
        verdict = record["verdict"] if record["verdict"] == "works" else \
            f"{record['verdict']}: {'; '.join(record['problems'])}"
        yield (start + f" {'yes' if chosen['notice'] else 'no'} | {','.join(map(str, chosen['depths']))} "
               f"| {percent(chosen['see_through'])}{through} | {','.join(map(str, left_out['depths']))} "
               f"| {percent(left_out['see_through'])} | {cell('; '.join(record['new_stderr']))} "
               f"| {cell(verdict)} |")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("release", nargs="?", default=this_release())
    parser.add_argument("--kept", action="store_true")
    options = parser.parse_args()
    if not options.kept:
        (root / f"docs/desktops-{options.release}.jsonl").write_text(measure(options.release))
    text = ["# rgba-colormap on the desktops", "",
            "The modules, the example theme and the stylesheet at work in the compositing desktops "
            "Debian ships, each on a private server with a fresh home: a stock GTK 2 program with the "
            "Frosted theme and a stock GTK 3 one with the stylesheet, once chosen by `GTK_RGBA_APPS` "
            "and once left out. The module is turned on the way each desktop's "
            "session does it, not by hand. \"See-through\" is the share of the program's window pixels "
            "through which the desktop shows, and how much of the desktop each of them lets through, "
            "measured as the survey measures it, over a magenta and a green desktop; \"new on "
            "stderr\" is any X error, critical or GTK/Gdk warning printed when chosen and not when left "
            "out. Written by `docs/make-desktops-table.py` from `scripts/desktops.sh`'s records, "
            "kept in `docs/desktops-RELEASE.jsonl`.", ""]
    for release, label in RELEASES.items():
        kept = root / f"docs/desktops-{release}.jsonl"
        if not kept.is_file():
            continue
        records = [json.loads(line) for line in kept.read_text().splitlines() if line.strip()]
        text += [f"## {label}", "",
                 "| desktop | version | session | turned on by | program | chosen: notice | depth "
                 "| see-through | left out: depth | see-through | new on stderr | verdict |",
                 "| --- | --- | --- | --- | --- | --- | --- | ---: | --- | ---: | --- | --- |",
                 *rows(records), ""]
    (root / "docs/desktops.md").write_text("\n".join(text))
    print("wrote docs/desktops.md", file=sys.stderr)


if __name__ == "__main__":
    main()
