#!/usr/bin/python3
"""How the harness ends the processes it starts: every process of a
program's group goes, also one the program starts as it ends or one that
ignores TERM, whether one program is stopped or everything is ended."""

import signal
import subprocess
import sys
import unittest

from rgba_colormap import processes

READY = 'print("ready", flush=True)\ntime.sleep(600)\n'
IGNORES_TERM = "import signal, time\nsignal.signal(signal.SIGTERM, signal.SIG_IGN)\n" + READY
ENDS_ON_TERM = "import time\n" + READY
# As a compositor that starts its X server again when TERM to the group
# has ended it, and then ends itself.
LEAVES_ONE_BEHIND = """import os, signal, time
def ending(*_):
    if os.fork() == 0:
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
        os.execvp("sleep", ["sleep", "600"])
    os._exit(0)
signal.signal(signal.SIGTERM, ending)
""" + READY
# A child in the group that outlives its parent by ignoring TERM.
CHILD_IGNORES_TERM = """import os, signal, subprocess, sys, time
subprocess.Popen([sys.executable, "-c", "import signal, time\\n"
                  "signal.signal(signal.SIGTERM, signal.SIG_IGN)\\ntime.sleep(600)"])
time.sleep(0.2)
""" + READY


class Ending(unittest.TestCase):
    def start(self, registry, program):
        process = registry.spawn([sys.executable, "-c", program], stdout=subprocess.PIPE, text=True,
                                 start_new_session=True)
        self.addCleanup(processes.kill_group, process.pid, signal.SIGKILL)
        self.assertEqual(process.stdout.readline(), "ready\n")
        process.stdout.close()
        return process

    def test_nothing_of_the_group_lives_on(self):
        programs = {"ends on TERM": ENDS_ON_TERM, "ignores TERM": IGNORES_TERM,
                    "leaves one behind": LEAVES_ONE_BEHIND, "child ignores TERM": CHILD_IGNORES_TERM}
        for name, program in programs.items():
            for how in ("stop", "end_everything"):
                with self.subTest(program=name, how=how):
                    registry = processes.Registry()
                    process = self.start(registry, program)
                    if how == "stop":
                        registry.stop(process, grace=1)
                    else:
                        registry.end_everything()
                    self.assertIsNotNone(process.returncode, "the program was waited for")
                    self.assertFalse(processes.group_living(process.pid), "nothing of its group lives")

    def test_a_program_that_ended_by_itself(self):
        registry = processes.Registry()
        process = registry.spawn([sys.executable, "-c", "pass"], start_new_session=True)
        process.wait()
        registry.stop(process)
        registry.end_everything()
        self.assertEqual(process.returncode, 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
