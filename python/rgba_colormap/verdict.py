"""The judgements of the survey and of the desktops run, from what runs
recorded alone.

next_step looks at the runs of a program made so far and says which run to
make next, or gives the survey's verdict; desktop_outcome judges what a
program showed on a desktop, chosen and left out. Neither touches a
process or a screen, so that both can be tested on recorded runs in
milliseconds."""

from __future__ import annotations

import dataclasses
import re
from typing import Optional, Union

from .shares import Glass

# A program lets the desktop through if more than this share of its
# windows' pixels, and this many at least, turn see-through with the module.
SEE_THROUGH_SHARE = 0.002
SEE_THROUGH_LEAST = 200
# With a translucent theme, or the stylesheet's glass in a GTK 4 program,
# only pixels that let through more than this share of the desktop are the
# program's own drawing turned see-through; the glass lets through less.
THEME_GLASS_MOST = 0.9
# The toolkits whose windows have alpha whether the module chose them or
# not (GTK 4's on X11 have depth 32 always): their depth tells nothing, and
# what the module does shows as the stylesheet's glass alone.
ALWAYS_ALPHA = ("gtk4",)

TROUBLE = re.compile(r"X Window System error|Details: serial|-CRITICAL \*\*|(Gtk|Gdk)-WARNING \*\*")


@dataclasses.dataclass
class Plan:
    """A run to make: without the module, or with it and GTK_RGBA_APPS=apps."""
    label: str
    module: bool = False
    apps: Optional[str] = None


@dataclasses.dataclass
class Run:
    """What one run showed. error is set when the survey could not carry
    the run out."""
    label: str
    module: bool = False
    apps: Optional[str] = None
    alive: bool = False
    ended: str = ""
    toolkits: list = dataclasses.field(default_factory=list)
    # Those of the program's own processes, not of what the bus started.
    program_toolkits: Optional[list[str]] = None
    notice: Optional[str] = None
    depths: list = dataclasses.field(default_factory=list)
    troubles: list = dataclasses.field(default_factory=list)
    glass: Glass = dataclasses.field(default_factory=Glass)
    error: str = ""
    # Whether the program went idle with its windows still before they were
    # shot; else they may not all have been painted yet.
    settled: bool = True


@dataclasses.dataclass
class Facts:
    """What is known of the program before it runs: the name GTK gives it
    unless it names itself (its file's), whether its file links a GTK
    (None: not an ELF file, so unknown), whether a translucent theme
    paints glass of its own, and the toolkits the survey has a module
    for."""
    name: str
    links_gtk: Optional[bool] = None
    theme_glass: bool = False
    modules: tuple = ("gtk2", "gtk3", "gtk4")


@dataclasses.dataclass
class Verdict:
    verdict: str
    problems: list = dataclasses.field(default_factory=list)
    name: Optional[str] = None
    toolkit: Optional[str] = None
    depths: list = dataclasses.field(default_factory=list)
    see_through: float = 0.0
    new_stderr: list = dataclasses.field(default_factory=list)


def next_step(runs: list[Run], facts: Facts, reruns: int) -> Union[Plan, Verdict]:
    """The Plan of the next run to make, or the Verdict."""
    for run in runs:
        if run.error:
            return Verdict("error", [run.error])
    by_label = {run.label: run for run in runs}
    alone = [run for run in runs if not run.module]
    if not alone:
        return Plan("alone")
    if not alone[0].alive:
        # Once more, for a program that fails only now and then.
        if len(alone) == 1:
            return Plan("alone2")
        if not alone[1].alive:
            if facts.links_gtk is False:
                return Verdict("not-gtk", [f"does not link GTK (and {alone[0].ended} on its own)"])
            return Verdict("fails-alone", [f"{alone[0].ended} without the module"])

    name = current_name(runs, facts)
    if "any" in by_label:
        if name is None:
            return Verdict("not-gtk", [f"loads {toolkit_names(runs)} but never runs its modules"])
    chosen = [run for run in runs if run.module and run.apps == name]
    if not chosen:
        return Plan("named" if "any" in by_label else "with", True, name)
    if chosen[0].notice is None and "any" not in by_label:
        if not any(run.toolkits for run in runs):
            return Verdict("not-gtk", ["never loads GTK"])
        if not set().union(*(run.toolkits for run in runs)) & set(facts.modules):
            return Verdict("not-gtk", [f"a {toolkit_names(runs)} program"])
        # It names itself: the notice tells the name when all are chosen.
        return Plan("any", True, "allbut")

    # Trouble with the module: run both ways a few times more, and count
    # what it does with the module and never without.
    toolkit = toolkit_of(chosen)
    always_alpha = toolkit in ALWAYS_ALPHA
    troubles = module_troubles(alone, chosen, name, facts, always_alpha)
    extra_alone = len(alone) - (1 if alone[0].alive else 2)
    if troubles and len(chosen) - 1 < reruns:
        if extra_alone < len(chosen):
            return Plan(f"alone{len(alone) + 1}")
        return Plan(f"with{len(chosen) + 1}", True, name)

    steady = [text for text, count, out_of in troubles if count == out_of]
    sometimes = [f"{text} (in {count} of {out_of} runs)"
                 for text, count, out_of in troubles if count < out_of]
    first = chosen[0]
    verdict = Verdict("works", steady + sometimes, name, toolkit, list(first.depths),
                      round(first.glass.share, 4), new_lines(alone, chosen))
    if steady:
        verdict.verdict = "breaks"
    elif sometimes:
        verdict.verdict = "flaky"
    elif not first.depths:
        verdict.problems = ["no visible window"]
    elif always_alpha:
        if not shows_glass(alone, first):
            verdict.verdict, verdict.problems = "no-effect", ["nothing lets the desktop through"]
    elif 32 not in first.depths:
        verdict.verdict, verdict.problems = "no-effect", ["its windows keep depth 24"]
    elif 24 in first.depths:
        verdict.problems = ["some of its windows keep depth 24"]
    return verdict


def companions(runs: list[Run], facts: Facts, plan: Plan, reruns: int) -> list[Plan]:
    """The runs that will follow plan whatever plan's run shows, so that
    they can run beside it, in the order next_step will ask for them: the
    first run with the module beside the first without, and every rerun
    still to come beside the first rerun without it."""
    if plan.module:
        return []
    if not runs:
        return [Plan("with", True, facts.name)]
    name = current_name(runs, facts)
    chosen = [run for run in runs if run.module and run.apps == name]
    if not chosen:
        return []
    alone = len([run for run in runs if not run.module])
    plans = []
    for k in range(reruns - len(chosen) + 1):
        if k:
            plans.append(Plan(f"alone{alone + 1 + k}"))
        plans.append(Plan(f"with{len(chosen) + 1 + k}", True, name))
    return plans


def current_name(runs: list[Run], facts: Facts) -> Optional[str]:
    """The name the runs with the module choose the program by: its file's,
    or the one the notice told when all were chosen."""
    for run in runs:
        if run.label == "any":
            return run.notice
    return facts.name


def module_troubles(alone: list[Run], chosen: list[Run], name: Optional[str], facts: Facts,
                    always_alpha: bool = False) -> list[tuple[str, int, int]]:
    """What goes wrong with the module and in no run without it: (text, how
    many runs with the module it shows in, of how many that could show
    it), in the order found. A toolkit whose windows always have alpha
    has its glass from the stylesheet: only wholly see-through pixels are
    wrong there."""
    found = {}

    def count(key, text, out_of=len(chosen)):
        found.setdefault(key, [text, 0, out_of])[1] += 1

    def seen(glass):
        return glass.beyond(THEME_GLASS_MOST) if facts.theme_glass or always_alpha else glass.see_through

    # Where the module is loaded in every run (GTK 4's), a run that left the
    # program out must find it untouched.
    for run in alone:
        if run.notice is not None:
            count("left out", f"acts when left out: notice for {run.notice}", len(alone))

    alone_troubles = {normalise(line) for run in alone for line in run.troubles}
    alone_died = not all(run.alive for run in alone)
    alone_windowless = any(run.alive and not run.depths for run in alone)
    # Where the desktop shows through is measured on windows that were
    # painted: a run whose program never settled may have been shot half
    # drawn, and tells nothing either way.
    alone_seen = max((seen(run.glass) for run in alone if run.alive and run.settled), default=0)
    settled = len([run for run in chosen if run.settled])
    for run in chosen:
        if run.notice != name:
            count("notice", f"no notice for {name}")
        if not run.alive:
            if not alone_died:
                count("died", f"{run.ended} with the module")
        elif not run.depths and not alone_windowless:
            count("windowless", "shows no window with the module")
        new = [line for line in run.troubles if normalise(line) not in alone_troubles]
        if new:
            count("stderr", f"new on stderr: {shown(new[0])}")
        more = seen(run.glass) - alone_seen
        if run.settled and more > SEE_THROUGH_LEAST and more > SEE_THROUGH_SHARE * run.glass.pixels:
            count("see-through", f"the desktop shows through {more / run.glass.pixels:.1%} of its windows",
                  settled)
    return [tuple(entry) for entry in found.values()]


def shows_glass(alone: list[Run], run: Run) -> bool:
    """Whether the desktop shows through more of run's windows than in any
    run without the module, by more than noise."""
    before = max((other.glass.see_through for other in alone if other.alive), default=0)
    more = run.glass.see_through - before
    return more > SEE_THROUGH_LEAST and more > SEE_THROUGH_SHARE * run.glass.pixels


def new_lines(alone: list[Run], chosen: list[Run]) -> list[str]:
    """The trouble lines that runs with the module printed and none without."""
    alone_troubles = {normalise(line) for run in alone for line in run.troubles}
    lines = []
    for run in chosen:
        for line in run.troubles:
            if normalise(line) not in alone_troubles and shown(line) not in lines:
                lines.append(shown(line))
    return lines


def toolkit_of(runs: list[Run]) -> Optional[str]:
    """The GTK the program runs: its own processes', or failing those (a
    program gone to the background, or a recorded run that did not tell)
    its session's."""
    for run in runs:
        for toolkit in ("gtk2", "gtk3", "gtk4"):
            if toolkit in (run.program_toolkits or run.toolkits):
                return toolkit
    return None


def toolkit_names(runs: list[Run]) -> str:
    names = {"gtk2": "GTK 2", "gtk3": "GTK 3", "gtk4": "GTK 4", "qt": "Qt"}
    found = sorted(set().union(*(run.toolkits for run in runs)))
    return " and ".join(names.get(t, t) for t in found) or "no GTK"


def trouble_lines(text: str) -> list[str]:
    """The lines of standard error that tell of trouble."""
    return [line for line in text.splitlines() if TROUBLE.search(line)]


def normalise(line: str) -> str:
    """A trouble line with what differs between runs anyway taken out:
    process ids, times, addresses, serials, scratch folders."""
    line = re.sub(r"^\([^)]*\): ", "", line)
    line = re.sub(r"/tmp/\S*", "TMP", line)
    line = re.sub(r"0x[0-9a-fA-F]+", "N", line)
    return re.sub(r"[0-9]+", "N", line)


def shown(line: str) -> str:
    """A trouble line as the detail shows it: without the program's name,
    process id and time."""
    line = re.sub(r"^\([^)]*\): ", "", line)
    return re.sub(r"[0-9:]+\.[0-9]+: ", "", line, count=1)


# --- The desktops run's judgement -------------------------------------------

@dataclasses.dataclass
class Showing:
    """What a program showed on a desktop, chosen or left out."""
    notice: bool = False
    # The depths of its X windows: a Wayland client has none.
    depths: list = dataclasses.field(default_factory=list)
    see_through: float = 0.0
    through: Optional[float] = None
    troubles: list = dataclasses.field(default_factory=list)
    shows_through: bool = False
    # GTK 3 gives the windows it decorates itself, with shadows the window
    # manager composites, the RGBA visual whether chosen or not.
    decorated: bool = False
    # Where GDK put its windows: x11 or wayland; None when it showed none.
    backend: Optional[str] = None
    # The contrast of a checkered desktop its glass keeps (1 unblurred), and
    # what that reads as (glass.blur_seen); None where no glass showed.
    contrast_kept: Optional[float] = None
    blur: Optional[str] = None


def shows_through(measured: Glass) -> bool:
    """Whether the desktop shows through the windows, by the survey's
    measure."""
    return measured.see_through > max(SEE_THROUGH_LEAST, SEE_THROUGH_SHARE * measured.pixels)


def desktop_outcome(program: str, toolkit: str, chosen: Showing, left_out: Showing) -> tuple[str, list[str]]:
    """The verdict on a program on a desktop, with its problems. A program
    that shows no window even when left out tells nothing of the module: it
    could not run on that desktop here."""
    if left_out.backend is None:
        return "error", [f"{program} showed no window on this desktop, even when left out"]
    problems = desktop_problems(toolkit, chosen, left_out)
    return ("breaks" if problems else "works"), problems


def desktop_problems(toolkit: str, chosen: Showing, left_out: Showing) -> list[str]:
    """The problems of a program of toolkit on a desktop: [] when it works.
    Depths are X's alone: every Wayland surface has alpha. Left out, GTK 4
    gives its X windows alpha all the same, and GTK 3 those it decorates
    itself: there only what shows through tells."""
    problems = []
    if not chosen.notice:
        problems.append("no notice")
    if left_out.notice:
        problems.append("a notice when left out")
    if chosen.backend is None:
        problems.append("no window")
    elif chosen.backend != left_out.backend:
        problems.append(f"on {chosen.backend} chosen, on {left_out.backend} left out")
    if chosen.backend == "x11" and set(chosen.depths) != {32}:
        problems.append(f"chosen, depths {','.join(map(str, chosen.depths)) or 'none'}")
    alpha_anyway = toolkit == "gtk4" or left_out.decorated
    if left_out.backend == "x11" and set(left_out.depths) - {24} - ({32} if alpha_anyway else set()):
        problems.append(f"left out, depths {','.join(map(str, left_out.depths)) or 'none'}")
    if not chosen.shows_through:
        problems.append("the desktop does not show through")
    if left_out.shows_through:
        problems.append("the desktop shows through when left out")
    if new_stderr(chosen, left_out):
        problems.append("new on stderr")
    return problems


def new_stderr(chosen: Showing, left_out: Showing) -> list[str]:
    """The trouble lines a program printed chosen and not left out."""
    before = {normalise(line) for line in left_out.troubles}
    return [shown(line) for line in chosen.troubles if normalise(line) not in before]
