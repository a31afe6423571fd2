"""What the Python tests share. The tests find it, and the harness, on the
import path that runs them: CTest gives every Python test
PYTHONPATH=tests/lib:python (rgba_add_python_test), and a run by hand or
by the autopkgtest sets the same."""

import pathlib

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
