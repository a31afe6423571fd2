"""The installed GTK 4 module as a stock GTK 4 program meets it: chosen by
GTK_RGBA_APPS, the program prints the module's notice once its display
opens, and nothing else; left out, it prints nothing. On a private Xvfb,
and with --wayland also as a Wayland client of weston's headless back end.
Each run lasts until the program's window shows, so that a notice that
would come has come.

usage: program_notice_test.py [--wayland] [--gtk-path DIR] PROGRAM
  --gtk-path: GTK_PATH, for a module that is not in GTK's own folder"""

import argparse
import os
import re
import subprocess
import sys
import time

from rgba_colormap import notice, processes, xserver
from rgba_colormap.processes import HarnessError

# Seconds a program may take to show its window.
WINDOW_TIMEOUT = 60


def run(registry, folder, program, apps, backend, shown, gtk_path):
    """What program prints on standard output, run with GTK_RGBA_APPS=apps
    on backend ("x11" or "wayland") until shown(process, stderr file)."""
    env = {name: value for name, value in os.environ.items()
           if not name.startswith(("GTK_", "GDK_", "GSK_")) and name not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env.update(backend[1], GTK_RGBA_APPS=apps, GDK_BACKEND=backend[0], NO_AT_BRIDGE="1", GTK_A11Y="none",
               # Xvfb and weston's pixman renderer have no GL to speak of.
               GSK_RENDERER="cairo", XDG_RUNTIME_DIR=str(folder / "runtime"))
    if gtk_path:
        env["GTK_PATH"] = gtk_path
    tag = f"{backend[0]}-{apps.replace(':', '-')}"
    out, err = folder / f"{tag}.out", folder / f"{tag}.err"
    # Line-buffered, so that the notice is written before the program is
    # ended, as it is on a terminal.
    with open(out, "wb") as out_file, open(err, "wb") as err_file:
        process = registry.spawn(["stdbuf", "-oL", program], env=env, stdin=subprocess.DEVNULL,
                                 stdout=out_file, stderr=err_file, start_new_session=True)
    try:
        deadline = time.monotonic() + WINDOW_TIMEOUT
        while not shown(process, err):
            if process.poll() is not None:
                raise HarnessError(f"{program} ended ({processes.describe_status(process.returncode)}) "
                                   f"before its window showed: {err.read_text(errors='replace')[-2000:]}")
            if time.monotonic() > deadline:
                raise HarnessError(f"{program} showed no window within {WINDOW_TIMEOUT} s: "
                                   f"{err.read_text(errors='replace')[-2000:]}")
            time.sleep(0.2)
        # The notice comes as the display opens, before the window shows;
        # a moment more for one that would come late.
        time.sleep(1)
    finally:
        registry.stop(process)
    return out.read_text(errors="replace")


def start_weston(registry, folder):
    """A headless weston's socket, once it listens."""
    version = registry.run(["weston", "--version"], timeout=30)
    major = int(re.search(r"(\d+)\.", version).group(1))
    # Weston 12 took the back ends' short names; 10 (Debian 12) wants the file's.
    backend = "headless" if major >= 12 else "headless-backend.so"
    runtime = folder / "weston-runtime"
    runtime.mkdir(mode=0o700)
    with open(folder / "weston.log", "wb") as log:
        registry.spawn(["weston", f"--backend={backend}", "--use-pixman", "--socket=rgba-notice",
                        "--idle-time=0"],
                       env=dict(os.environ, XDG_RUNTIME_DIR=str(runtime)), stdin=subprocess.DEVNULL,
                       stdout=log, stderr=log, start_new_session=True)
    socket = runtime / "rgba-notice"
    deadline = time.monotonic() + 30
    while not socket.exists():
        if time.monotonic() > deadline:
            said = (folder / "weston.log").read_text(errors="replace")[-2000:]
            raise HarnessError(f"weston did not listen within 30 s: {said}")
        time.sleep(0.2)
    return str(socket)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--wayland", action="store_true", help="under weston too")
    parser.add_argument("--gtk-path", help="GTK_PATH for the program")
    parser.add_argument("program")
    options = parser.parse_args()
    program = options.program
    name = os.path.basename(program)
    failures = []

    def check(what, out, expected):
        ok = out == expected
        print(f"{'ok' if ok else 'not ok'} - {what} (got: {out!r})")
        if not ok:
            failures.append(what)

    def work(registry, folder):
        (folder / "runtime").mkdir(mode=0o700)
        server = xserver.Xvfb(registry, folder)

        def window_on_x(process, _err):
            return any(window.pid == process.pid for window in server.x.windows())

        backends = [(("x11", {"DISPLAY": server.display}), window_on_x, "on X")]
        if options.wayland:
            socket = start_weston(registry, folder)

            # The client's own log of the protocol: it acknowledges its
            # toplevel's first configure as it maps the window. (libwayland
            # writes xdg_surface@25, and xdg_surface#25 since 1.23.)
            def window_on_wayland(_process, err):
                return re.search(r"xdg_surface[@#]\d+\.ack_configure", err.read_text(errors="replace"))
            backends.append((("wayland", {"WAYLAND_DISPLAY": socket, "WAYLAND_DEBUG": "client"}),
                             window_on_wayland, "on Wayland"))
        for backend, shown, where in backends:
            out = run(registry, folder, program, name, backend, shown, options.gtk_path)
            check(f"GTK_RGBA_APPS={name}: {name} prints the notice alone {where}", out,
                  notice.text(name))
            out = run(registry, folder, program, f"allbut:{name}", backend, shown, options.gtk_path)
            check(f"GTK_RGBA_APPS=allbut:{name}: {name} prints nothing {where}", out, "")
        print(f"{len(failures)} failed")
        return 1 if failures else 0

    return processes.run_tool("program_notice_test", work)


if __name__ == "__main__":
    sys.exit(main())
