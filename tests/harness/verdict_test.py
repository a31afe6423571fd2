#!/usr/bin/python3
"""The judgements of rgba_colormap.verdict. The survey's, on recorded
runs: each case gives how a program behaves in the runs the survey asks
for, and the verdict it must get, with the runs it takes to get there. The
desktops run's, on what a program showed on a desktop chosen and left
out."""

import unittest

from rgba_colormap.shares import Glass
from rgba_colormap.verdict import Facts, Plan, Run, Showing, companions, desktop_outcome, next_step

CRITICAL = "(prog:123): Gtk-CRITICAL **: 12:00:00.001: gtk_widget_show: assertion 'x' failed"
BAD_MATCH = "The program 'prog' received an X Window System error."


def glass(see_through, pixels=100_000, level=255):
    through = [0] * 256
    through[level] = see_through
    return Glass(pixels, see_through, through)


def program(alone=None, chosen=None, named=None, notice="prog"):
    """How a program behaves: alone(n) and chosen(n) give the fields of its
    n-th run (from 1) without and with the module; named(apps) says what
    the notice shows for GTK_RGBA_APPS=apps (default: the name when listed
    or with allbut)."""

    def behave(plan, number):
        if plan.module:
            shown = named(plan.apps) if named else (notice if plan.apps in (notice, "allbut") else None)
            fields = dict(alive=True, toolkits=["gtk2"], depths=[32], notice=shown)
            fields.update((chosen or (lambda n: {}))(number))
        else:
            fields = dict(alive=True, toolkits=["gtk2"], depths=[24])
            fields.update((alone or (lambda n: {}))(number))
        return Run(plan.label, plan.module, plan.apps, **fields)

    return behave


def gtk4(alone=None, chosen=None):
    """A GTK 4 program: depth 32 in every run, chosen or not, and the module
    loaded in every run, as where it is installed."""

    def fields(given, extra):
        return lambda n: {"toolkits": ["gtk4"], "depths": [32], **extra, **(given or (lambda n: {}))(n)}

    return program(alone=fields(alone, {}), chosen=fields(chosen, {"glass": glass(60_000, level=64)}))


def judge(behave, facts=None, reruns=2):
    """The verdict and the labels of the runs made, in order. The
    companions of a run (the runs to make beside it) must be the runs that
    follow it, in order, as long as no run without the module shows
    something amiss (which may make them needless, never different)."""
    facts = facts or Facts("prog", True)
    runs, counts, expected = [], {False: 0, True: 0}, []
    while True:
        step = next_step(runs, facts, reruns)
        if expected:
            assert step == expected.pop(0), (step, expected)
        if not isinstance(step, Plan):
            return step, [run.label for run in runs]
        counts[step.module] += 1
        expected = companions(runs, facts, step, reruns) or expected
        run = behave(step, counts[step.module])
        if not run.module and (not run.alive or run.troubles):
            expected = []
        runs.append(run)


class Verdicts(unittest.TestCase):
    def test_verdicts(self):
        cases = [
            # what, behaviour, facts, verdict, problems, runs
            ("works", program(), None, "works", [], ["alone", "with"]),
            ("no visible window", program(alone=lambda n: {"depths": []}, chosen=lambda n: {"depths": []}),
             None,
             "works", ["no visible window"], ["alone", "with"]),
            ("keeps depth 24", program(chosen=lambda n: {"depths": [24, 24]}), None,
             "no-effect", ["its windows keep depth 24"], ["alone", "with"]),
            ("some windows keep 24", program(chosen=lambda n: {"depths": [32, 24]}), None,
             "works", ["some of its windows keep depth 24"], ["alone", "with"]),
            ("a critical in every run with it",
             program(chosen=lambda n: {"troubles": [CRITICAL]}), None, "breaks",
             ["new on stderr: Gtk-CRITICAL **: gtk_widget_show: assertion 'x' failed"],
             ["alone", "with", "alone2", "with2", "alone3", "with3"]),
            ("an X error in one run of three",
             program(chosen=lambda n: {"troubles": [BAD_MATCH] if n == 1 else []}), None, "flaky",
             ["new on stderr: " + BAD_MATCH + " (in 1 of 3 runs)"],
             ["alone", "with", "alone2", "with2", "alone3", "with3"]),
            ("the same critical without the module too, in a rerun",
             program(alone=lambda n: {"troubles": [CRITICAL.replace("123", "456")] if n == 2 else []},
                     chosen=lambda n: {"troubles": [CRITICAL]}), None,
             "works", [], ["alone", "with", "alone2"]),
            ("dies with it", program(chosen=lambda n: {"alive": False, "ended": "killed by signal 6"}),
             None, "breaks", ["killed by signal 6 with the module"],
             ["alone", "with", "alone2", "with2", "alone3", "with3"]),
            ("see-through with it",
             program(chosen=lambda n: {"glass": glass(30_000)}, alone=lambda n: {"glass": glass(100)}),
             None, "breaks", ["the desktop shows through 29.9% of its windows"],
             ["alone", "with", "alone2", "with2", "alone3", "with3"]),
            ("see-through in every run that settled",
             program(chosen=lambda n: {"glass": glass(30_000), "settled": n != 2},
                     alone=lambda n: {"glass": glass(100)}),
             None, "breaks", ["the desktop shows through 29.9% of its windows"],
             ["alone", "with", "alone2", "with2", "alone3", "with3"]),
            ("seemingly see-through, but never settled, as it was shot half drawn",
             program(chosen=lambda n: {"glass": glass(30_000), "settled": False},
                     alone=lambda n: {"glass": glass(25_000), "settled": False}),
             None, "works", [], ["alone", "with"]),
            ("a few see-through pixels are noise",
             program(chosen=lambda n: {"glass": glass(150)}), None, "works", [], ["alone", "with"]),
            ("a theme's glass is not the program's",
             program(chosen=lambda n: {"glass": glass(60_000, level=64)}), Facts("prog", True, True),
             "works", [], ["alone", "with"]),
            ("with a theme, wholly see-through pixels still are",
             program(chosen=lambda n: {"glass": glass(60_000, level=255)}), Facts("prog", True, True),
             "breaks", ["the desktop shows through 60.0% of its windows"],
             ["alone", "with", "alone2", "with2", "alone3", "with3"]),
            ("fails alone, twice", program(alone=lambda n: {"alive": False, "ended": "exit status 1"}),
             None, "fails-alone", ["exit status 1 without the module"], ["alone", "alone2"]),
            ("fails alone once only", program(alone=lambda n: {"alive": n != 1, "ended": "exit status 1"}),
             None, "works", [], ["alone", "alone2", "with"]),
            ("links no GTK and fails",
             program(alone=lambda n: {"alive": False, "ended": "exit status 2", "toolkits": []}),
             Facts("prog", False), "not-gtk", ["does not link GTK (and exit status 2 on its own)"],
             ["alone", "alone2"]),
            ("never loads GTK", program(alone=lambda n: {"toolkits": []},
                                        chosen=lambda n: {"toolkits": [], "notice": None}),
             None, "not-gtk", ["never loads GTK"], ["alone", "with"]),
            ("a GTK 4 program, and no module for GTK 4",
             program(alone=lambda n: {"toolkits": ["gtk4"]},
                     chosen=lambda n: {"toolkits": ["gtk4"], "notice": None}),
             Facts("prog", True, modules=("gtk2", "gtk3")), "not-gtk", ["a GTK 4 program"],
             ["alone", "with"]),
            # GTK 4's windows have depth 32 chosen or not: the stylesheet's
            # glass tells what the module did.
            ("GTK 4, the glass shows", gtk4(), None, "works", [], ["alone", "with"]),
            ("GTK 4, nothing lets the desktop through", gtk4(chosen=lambda n: {"glass": glass(0)}), None,
             "no-effect", ["nothing lets the desktop through"], ["alone", "with"]),
            ("GTK 4, beside a GTK 3 service the bus started",
             gtk4(alone=lambda n: {"toolkits": ["gtk3", "gtk4"], "program_toolkits": ["gtk4"]},
                  chosen=lambda n: {"toolkits": ["gtk3", "gtk4"], "program_toolkits": ["gtk4"],
                                    "glass": glass(0)}), None,
             "no-effect", ["nothing lets the desktop through"], ["alone", "with"]),
            ("GTK 4, as see-through on its own as chosen",
             gtk4(alone=lambda n: {"glass": glass(60_000, level=64)}), None,
             "no-effect", ["nothing lets the desktop through"], ["alone", "with"]),
            ("GTK 4, its video turns wholly see-through",
             gtk4(chosen=lambda n: {"glass": glass(30_000, level=64) + glass(20_000, level=255)}), None,
             "breaks", ["the desktop shows through 10.0% of its windows"],
             ["alone", "with", "alone2", "with2", "alone3", "with3"]),
            ("GTK 4, the module acts when left out", gtk4(alone=lambda n: {"notice": "prog"}), None,
             "breaks", ["acts when left out: notice for prog"],
             ["alone", "with", "alone2", "with2", "alone3", "with3"]),
            ("GTK 4, a critical with it", gtk4(chosen=lambda n: {"troubles": [CRITICAL]}), None, "breaks",
             ["new on stderr: Gtk-CRITICAL **: gtk_widget_show: assertion 'x' failed"],
             ["alone", "with", "alone2", "with2", "alone3", "with3"]),
            ("a GTK 3 program works", program(alone=lambda n: {"toolkits": ["gtk3"]},
                                              chosen=lambda n: {"toolkits": ["gtk3"]}),
             None, "works", [], ["alone", "with"]),
            ("names itself", program(notice="Prog"), None, "works", [], ["alone", "with", "any", "named"]),
            ("loads GTK but never runs modules", program(named=lambda apps: None), None, "not-gtk",
             ["loads GTK 2 but never runs its modules"], ["alone", "with", "any"]),
        ]
        for what, behave, facts, verdict, problems, runs in cases:
            with self.subTest(what):
                step, made = judge(behave, facts)
                self.assertEqual((step.verdict, step.problems, made), (verdict, problems, runs))

    def test_names_and_toolkit(self):
        step, _ = judge(program(notice="Prog", chosen=lambda n: {"depths": [32, 32]}))
        self.assertEqual((step.name, step.toolkit, step.depths), ("Prog", "gtk2", [32, 32]))

    def test_new_stderr_lists_each_new_line_once(self):
        step, _ = judge(program(chosen=lambda n: {"troubles": [CRITICAL, BAD_MATCH]}), reruns=0)
        self.assertEqual(step.new_stderr, ["Gtk-CRITICAL **: gtk_widget_show: assertion 'x' failed",
                                           BAD_MATCH])

    def test_reruns_zero_judges_on_one_run_each(self):
        step, made = judge(program(chosen=lambda n: {"troubles": [CRITICAL]}), reruns=0)
        self.assertEqual((step.verdict, made), ("breaks", ["alone", "with"]))

    def test_a_run_the_survey_could_not_make_is_an_error(self):
        def behave(plan, number):
            run = program()(plan, number)
            if plan.module:
                run.error = "picom did not start compositing on :7"
            return run

        step, made = judge(behave)
        self.assertEqual((step.verdict, step.problems, made),
                         ("error", ["picom did not start compositing on :7"], ["alone", "with"]))


# --- The desktops run's judgement -------------------------------------------------

DESKTOP_CHOSEN = dict(notice=True, depths=[32], see_through=0.5, through=0.25, shows_through=True,
                      backend="x11")
DESKTOP_LEFT_OUT = dict(depths=[24], backend="x11")
# A Wayland client: windows without an X depth.
WAYLAND = dict(depths=[], backend="wayland")
DEPTH_WARNING = "Gdk-WARNING **: Attempt to draw a drawable with depth 24 to a drawable with depth 32"


class DesktopOutcome(unittest.TestCase):
    def test_cases(self):
        cases = [
            ("works", {}, {}, []),
            ("works, GTK 3 decorates its own windows", {}, dict(depths=[32], decorated=True), []),
            ("left out with alpha, undecorated", {}, dict(depths=[32]), ["left out, depths 32"]),
            ("works, a Wayland client", WAYLAND, WAYLAND, []),
            ("a Wayland client, opaque", dict(WAYLAND, shows_through=False), WAYLAND,
             ["the desktop does not show through"]),
            ("a Wayland client, glass left out", WAYLAND, dict(WAYLAND, shows_through=True),
             ["the desktop shows through when left out"]),
            ("a Wayland client, no notice", dict(WAYLAND, notice=False), WAYLAND, ["no notice"]),
            ("on X chosen, on Wayland left out", {}, WAYLAND, ["on x11 chosen, on wayland left out"]),
            ("no glass", dict(shows_through=False), {}, ["the desktop does not show through"]),
            ("not switched", dict(notice=False, depths=[24], shows_through=False), {},
             ["no notice", "chosen, depths 24", "the desktop does not show through"]),
            ("switched when left out", {}, dict(notice=True, depths=[32]),
             ["a notice when left out", "left out, depths 32"]),
            ("no window when chosen", dict(depths=[], shows_through=False, backend=None), {},
             ["no window", "the desktop does not show through"]),
            ("a new warning", dict(troubles=[DEPTH_WARNING]), {}, ["new on stderr"]),
            ("a warning either way", dict(troubles=[DEPTH_WARNING]), dict(troubles=[DEPTH_WARNING]), []),
        ]
        for name, chosen, left_out, problems in cases:
            with self.subTest(name):
                found = desktop_outcome("prog", "gtk3", Showing(**{**DESKTOP_CHOSEN, **chosen}),
                                        Showing(**{**DESKTOP_LEFT_OUT, **left_out}))
                self.assertEqual(found, ("breaks" if problems else "works", problems))

    def test_gtk4_left_out_is_judged_by_what_shows_through(self):
        """GTK 4 gives every X window alpha: left out, depth 32 is its own,
        and only the desktop showing through tells the module acted."""
        cases = [
            ("works, depth 32 left out", {}, []),
            ("glass left out", dict(shows_through=True, see_through=0.6),
             ["the desktop shows through when left out"]),
            ("a notice left out", dict(notice=True), ["a notice when left out"]),
        ]
        for name, left_out, problems in cases:
            with self.subTest(name):
                found = desktop_outcome("prog", "gtk4", Showing(**DESKTOP_CHOSEN),
                                        Showing(**{**DESKTOP_LEFT_OUT, "depths": [32], **left_out}))
                self.assertEqual(found, ("breaks" if problems else "works", problems))

    def test_no_window_even_left_out_is_not_the_modules(self):
        none = Showing(**{**DESKTOP_CHOSEN, "backend": None, "shows_through": False})
        for left_out in (Showing(), Showing(depths=[])):
            with self.subTest(left_out=left_out):
                self.assertEqual(desktop_outcome("prog", "gtk3", none, left_out),
                                 ("error", ["prog showed no window on this desktop, even when left out"]))


if __name__ == "__main__":
    unittest.main()
