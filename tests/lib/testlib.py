"""What the Python tests share. The tests find it, and the harness, on the
import path that runs them: CTest gives every Python test
PYTHONPATH=tests/lib:python (rgba_add_python_test), and a run by hand or
by the autopkgtest sets the same."""

import pathlib
import shutil
import tempfile
import unittest

from rgba_colormap import processes
from rgba_colormap.desktops import recipes

CHECKOUT = pathlib.Path(__file__).resolve().parents[2]
# What the probes print, one file a case, as the C and shell tests read it too.
EXPECTED = pathlib.Path(__file__).resolve().parent / "expected"


def expected(name: str) -> str:
    """The expected output kept as tests/lib/expected/name."""
    return (EXPECTED / name).read_text()


def build_dir(argv: list[str]) -> pathlib.Path:
    """The build folder a test names as its first argument, taken off argv;
    the checkout's build when there is none."""
    return pathlib.Path(argv.pop(1)).resolve() if len(argv) > 1 else CHECKOUT / "build"


def running_desktop(case: unittest.TestCase, name: str) -> recipes.Running:
    """A desktop to start, in a scratch folder of its own, for one test:
    ended, with every process the test started, and its folder removed
    when the test ends, also when the desktop fails to start."""
    registry = processes.Registry()
    folder = pathlib.Path(tempfile.mkdtemp(prefix=f"rgba-{name}."))
    folder.chmod(0o711)
    running = recipes.Running(registry, folder)
    case.addCleanup(shutil.rmtree, folder, ignore_errors=True)
    case.addCleanup(registry.end_everything)
    case.addCleanup(running.end)
    return running
