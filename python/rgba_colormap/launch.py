"""Starts a program as a made-up user, in the network namespace that
unshare --net made for it: brings up the loopback interface there, takes
the user's ids, and executes the program. With a network of its own, a
program cannot meet another copy of itself that runs beside it through a
fixed port or an abstract socket; X and the session bus it reaches by
their sockets in the file system.

usage (as root): unshare --net -- python3 launch.py UID PROGRAM [ARG...]

It imports nothing of the package, so that it needs no PYTHONPATH in the
program's environment."""

from __future__ import annotations

import fcntl
import os
import socket
import struct
import sys

SIOCGIFFLAGS, SIOCSIFFLAGS, IFF_UP = 0x8913, 0x8914, 0x1
# struct ifreq: the interface's name, then a union of 24 bytes whose first
# member here is the flags.
IFREQ = "16sH22x"


def loopback_up() -> None:
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        name, flags = struct.unpack(IFREQ, fcntl.ioctl(s, SIOCGIFFLAGS, struct.pack(IFREQ, b"lo", 0)))
        fcntl.ioctl(s, SIOCSIFFLAGS, struct.pack(IFREQ, b"lo", flags | IFF_UP))


def main() -> None:
    uid, argv = int(sys.argv[1]), sys.argv[2:]
    try:
        loopback_up()
        os.setgroups([])
        os.setgid(uid)
        os.setuid(uid)
        os.execvp(argv[0], argv)
    except OSError as error:
        sys.exit(f"launch: cannot start {argv[0]}: {error}")


if __name__ == "__main__":
    main()
