#!/usr/bin/python3
"""Measures the module on the compositing desktops of a Debian release and
writes the table of desktops, docs/desktops.md.

usage: docs/make-desktops-table.py [--kept] [RELEASE] [--only DESKTOP...]

It runs scripts/desktops.sh here, when RELEASE is this system's (the
default), or in a fresh system of RELEASE (scripts/in-release.sh), keeps
its records in docs/desktops-RELEASE.jsonl, and writes docs/desktops.md
from the kept records of every release. --kept writes it from the kept
records alone; --only measures those desktops alone and puts their records
in place of the kept ones of theirs."""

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


def measure(release, only=()):
    argv = ["bash", "scripts/desktops.sh", *only]
    if release != this_release():
        argv = ["bash", str(root / "scripts/in-release.sh"), release, *argv]
    done = subprocess.run(argv, cwd=root, stdout=subprocess.PIPE, text=True)
    if done.returncode != 0:
        sys.exit(f"make-desktops-table: the desktops run failed with status {done.returncode}")
    return done.stdout


def merged(kept, measured, only):
    """The kept records with those of the desktops only in their place,
    measured anew; the desktops in the run's order."""
    sys.path.insert(0, str(root / "python"))
    from rgba_colormap.desktops.recipes import DESKTOPS

    order = [desktop.name for desktop in DESKTOPS]
    records = [record for record in kept if record["desktop"] not in only] + measured
    # A stable sort: each desktop's programs stay in the order measured.
    records.sort(key=lambda record: order.index(record["desktop"]) if record["desktop"] in order
                 else len(order))
    return "".join(json.dumps(record) + "\n" for record in records)


def read(path):
    return [json.loads(line) for line in path.read_text().splitlines() if line.strip()]


def cell(text):
    return str(text).replace("|", r"\|").replace("*", r"\*")


def percent(share):
    return f"{share * 100:.1f}%"


def backend(chosen, left_out):
    """Where GDK put the program's windows; records from before the runs
    told it had every program on X."""
    ran = [showing.get("backend", "x11") for showing in (chosen, left_out)]
    if ran[0] == ran[1]:
        return ran[0]
    return f"{ran[0] or 'none'} chosen, {ran[1] or 'none'} left out"


def blur(showing):
    """What the checkers' contrast read through the glass: blur or not, with
    the share of the contrast kept; none where no glass showed (an opaque
    window); — in records from before the runs read it."""
    if "contrast_kept" not in showing:
        return "—"
    if showing["contrast_kept"] is None:
        return "none: opaque" if not showing["shows_through"] else "—"
    return f"{showing['blur']} ({showing['contrast_kept'] * 100:.0f}% kept)"


def rows(records):
    for record in records:
        start = (f"| {record['label']} | {record.get('version') or '—'} | {record['session']} "
                 f"| {WAYS[record['way']]} | {record.get('program', '—')} |")
        if record["verdict"] == "error":
            yield start + f" | | | | | | | | | {cell('; '.join(record['problems']))} |"
            continue
        chosen, left_out = record["chosen"], record["left_out"]
        through = f" ({chosen['through'] * 100:.0f}% each)" if chosen.get("through") else ""
        verdict = record["verdict"] if record["verdict"] == "works" else \
            f"{record['verdict']}: {'; '.join(record['problems'])}"
        depths = [",".join(map(str, showing["depths"])) or "—" for showing in (chosen, left_out)]
        yield (start + f" {backend(chosen, left_out)} | {'yes' if chosen['notice'] else 'no'} "
               f"| {depths[0]} | {percent(chosen['see_through'])}{through} | {blur(chosen)} | {depths[1]} "
               f"| {percent(left_out['see_through'])} | {blur(left_out)} "
               f"| {cell('; '.join(record['new_stderr']))} "
               f"| {cell(verdict)} |")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("release", nargs="?", default=this_release())
    parser.add_argument("--kept", action="store_true")
    parser.add_argument("--only", nargs="+", metavar="DESKTOP", default=[])
    options = parser.parse_args()
    kept = root / f"docs/desktops-{options.release}.jsonl"
    if not options.kept:
        out = measure(options.release, options.only)
        if options.only:
            out = merged(read(kept) if kept.is_file() else [],
                         [json.loads(line) for line in out.splitlines() if line.strip()], options.only)
        kept.write_text(out)
    text = ["# rgba-colormap on the desktops", "",
            "The modules, the example theme and the stylesheets at work in the compositing desktops "
            "Debian ships, each on a private server with a fresh home: a stock GTK 2 program with the "
            "Frosted theme and stock GTK 3 and GTK 4 ones with their stylesheets, once chosen by "
            "`GTK_RGBA_APPS` and once left out. The modules are turned on the way each desktop's "
            "session does it, not by hand, and the programs start as its session starts them: in a "
            "Wayland session GTK 3 and 4 are Wayland clients and GTK 2 goes through Xwayland. "
            "\"Backend\" is where GDK put the windows: `x11` when the program is a client of the X "
            "server, `wayland` when it is not and its window shows on the compositor. Depths are the X "
            "windows' (every Wayland surface has alpha; GTK 4 gives its X windows alpha, chosen or "
            "not, and GTK 3 those it decorates itself, so there the desktop showing through tells). "
            "\"See-through\" is the share of the program's window pixels "
            "through which the desktop shows, and how much of the desktop each of them lets through, "
            "measured as the survey measures it, over a magenta and a green desktop, on the "
            "compositor's own screenshots; a Wayland window is found by what it changes on them (its "
            "stylesheet there draws no client-side shadow, which would be part of its surface). \"New "
            "on stderr\" is any X error, critical or GTK/Gdk warning printed when chosen and not when "
            "left out. Written by `docs/make-desktops-table.py` from `scripts/desktops.sh`'s records, "
            "kept in `docs/desktops-RELEASE.jsonl`.", "",
            "\"Blur\" is whether the compositor blurs what shows through the glass, read from two more "
            "shots, over a desktop checkered in magenta and green squares of 4 pixels and over the same "
            "with the colours swapped. Through unblurred glass that lets the share t of the desktop "
            "through, a pixel differs between the two by t times the checkers' contrast (the window's "
            "own colour cancels out), t being what the magenta and green shots measured for that "
            "pixel; a blur behind the glass mixes neighbouring squares and takes contrast away. The "
            "figure is the median, over the glass pixels (every second one each way), of the contrast "
            "kept: 100% unblurred, within the 8-bit rounding of the shots; it reads \"no blur\" from "
            "90% up, \"blur\" at 60% or less (a blur of 1.5 pixels' deviation keeps less than half of "
            "such checkers), \"unclear\" in between. A window that lets no desktop through reads "
            "\"none: opaque\": a left-out program's window, whatever the compositor does behind it. "
            "KWin blurs only the windows that ask it to (`_KDE_NET_WM_BLUR_BEHIND_REGION` on X, "
            "`org_kde_kwin_blur` on Wayland), its blur effect turned on as on a user's desktop (under "
            "Xvfb's software OpenGL it is off by default); compiz with its blur plugin, which blurs "
            "behind the translucent parts of 32-bit windows; \"picom with blur\" is picom with "
            "`blur-background` and its gaussian blur (size 12, deviation 5) in its configuration, on its "
            "XRender back end; the other compositors here do not blur. KWin on Wayland runs here in a "
            "window on Xvfb, where it composites with QPainter, which has no blur (KWin 5.27 says its "
            "OpenGL scene cannot bind pixmaps to EGL images there; KWin 6.3's support information "
            "gives QPainter): there it reads no blur whatever the windows ask.", ""]
    for release, label in RELEASES.items():
        kept = root / f"docs/desktops-{release}.jsonl"
        if not kept.is_file():
            continue
        records = read(kept)
        text += [f"## {label}", ""]
        notes = []
        if not any("backend" in record.get("chosen", {}) for record in records):
            notes.append("Measured before the runs started programs as Wayland sessions do: every "
                         "program here ran on X, through Xwayland in the Wayland sessions.")
        blurred = [f"{record['label']} ({record['session']})" for record in records
                   if "contrast_kept" in record.get("chosen", {})]
        if blurred and len(blurred) < len([record for record in records if "chosen" in record]):
            notes.append("Blur was read on " + "; ".join(dict.fromkeys(blurred)) + " alone, measured "
                         "again for it; the other rows are from a run before the runs read blur (—).")
        if not any(record.get("toolkit") == "gtk4" for record in records):
            notes.append("No GTK 4 program: measured before the checkout had its module and stylesheet.")
        text += [" ".join(notes), ""] if notes else []
        text += ["| desktop | version | session | turned on by | program | backend | chosen: notice "
                 "| depth | see-through | blur | left out: depth | see-through | blur | new on stderr "
                 "| verdict |",
                 "| --- | --- | --- | --- | --- | --- | --- | --- | ---: | --- | --- | ---: | --- | --- "
                 "| --- |",
                 *rows(records), ""]
    (root / "docs/desktops.md").write_text("\n".join(text))
    print("wrote docs/desktops.md", file=sys.stderr)


if __name__ == "__main__":
    main()
