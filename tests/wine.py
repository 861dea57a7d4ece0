#!/usr/bin/env python3
"""Starts the wine server of a build's wine prefix, and wine's own
processes, for the tests that run Windows programs in it.

    wine.py WINE

Run by the test wine.start (see cmake/wine.cmake), with WINEPREFIX and
WINESERVER in the environment.  The server lasts until PERSISTENCE seconds
after its last wine program, and then ends by itself, with wine's processes.
Test runs of the same build that overlap share it: one that finds it
running leaves it be, and nothing here ever ends it.
"""

import os
import subprocess
import sys
from pathlib import Path

from built import exit_unless_built

PREFIX = Path(os.environ["WINEPREFIX"])
WINESERVER = os.environ["WINESERVER"]
# Seconds that the server lasts once no wine program is left: long enough
# for the gaps between one test's programs and the next's, short enough that
# nothing of wine outlives a run for long.
PERSISTENCE = 30
# What `wineserver --persistent` exits with when a server is already
# running for the prefix.
ALREADY_RUNNING = 2


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    wine = sys.argv[1]
    exit_unless_built("wine.start", [wine])
    if not (PREFIX / "system.reg").exists():
        sys.exit(f"wine.start: there is no wine prefix {PREFIX} yet; build first "
                 "(cmake --build), which makes it")
    if PREFIX.stat().st_uid != os.getuid() or not os.access(PREFIX, os.W_OK):
        sys.exit(f"wine.start: the wine prefix {PREFIX} is not yours to write, and wine runs "
                 "only in a prefix of its user's own: run the tests as the user who built them")

    # The server, then wine's own processes, on a file rather than pipes:
    # they keep it open, and a test that reads them to their end would wait
    # for them.  The file is appended to, since a server that another run
    # started may still be writing to it.
    log = PREFIX / "wine.start.log"
    with open(os.devnull, "rb") as nothing, open(log, "ab") as output:
        start = output.tell()
        for command, fine in (([WINESERVER, f"--persistent={PERSISTENCE}"], (0, ALREADY_RUNNING)),
                              ([wine, "wineboot"], (0,))):
            status = subprocess.run(command, stdin=nothing, stdout=output, stderr=output,
                                    check=False).returncode
            if status not in fine:
                with open(log, "rb") as written:
                    written.seek(start)
                    sys.exit(f"wine.start: {' '.join(command)} failed ({status}):\n"
                             + written.read().decode(errors="replace"))


if __name__ == "__main__":
    main()
