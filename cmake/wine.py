#!/usr/bin/env python3
"""Starts and ends the wine server of a build's wine prefix for one ctest run.

    wine.py start WINE
    wine.py stop

Run by the tests wine.start and wine.stop (see wine.cmake), with WINEPREFIX
and WINESERVER in the environment.  The ctest run that starts them, their
parent, holds the prefix from start to stop: it is written down in the
prefix, and a second run of the same build's tests that starts while the
first one holds it stops at once and says why, leaving the first run's
server alone.  A run that was cut short holds nothing, and its server ends
by itself soon after its last wine program, so the next run starts afresh.
"""

import fcntl
import os
import subprocess
import sys
from pathlib import Path

PREFIX = Path(os.environ["WINEPREFIX"])
WINESERVER = os.environ["WINESERVER"]
HOLDER = PREFIX / "test-run"
# Seconds that the server lasts once no wine program is left: long enough
# for the gaps between one test's programs and the next's, short enough that
# a run cut short leaves nothing of wine for long.
PERSISTENCE = 30


def process(pid):
    """Names a running process so that a later process of the same number
    is not taken for it: its number and start time, or None if it is gone."""
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return None
    except PermissionError:
        pass
    try:
        # The start time is the 22nd field, and the 2nd, the command's
        # name, ends with the last ")".
        started = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[19]
    except (OSError, IndexError):
        started = "?"
    return f"{pid} {started}"


def holder():
    """The run that holds the prefix, if it is still running."""
    try:
        pid, started = HOLDER.read_text().split()
    except (OSError, ValueError):
        return None
    return f"{pid} {started}" if process(int(pid)) == f"{pid} {started}" else None


def end_server():
    """Ends the prefix's server, and wine's processes with it."""
    subprocess.run([WINESERVER, "-k"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run([WINESERVER, "-w"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def start(wine, this_run):
    held_by = holder()
    if held_by not in (None, this_run):
        sys.exit(f"wine.start: another test run of this build (ctest, process "
                 f"{held_by.split()[0]}) is using its wine prefix {PREFIX}; run the tests "
                 "again once it has finished")
    HOLDER.write_text(this_run + "\n")
    # A server may be running already: one that a run cut short left, or
    # test discovery's, which runs before wine.start.
    end_server()
    # The server, then wine's own processes, on files rather than pipes:
    # they keep them open, and a test that reads them would wait for them.
    log = PREFIX / "wine.start.log"
    with open(os.devnull, "rb") as nothing, open(log, "wb") as output:
        for command in ([WINESERVER, f"--persistent={PERSISTENCE}"], [wine, "wineboot"]):
            status = subprocess.run(command, stdin=nothing, stdout=output, stderr=output).returncode
            if status != 0:
                HOLDER.unlink()
                end_server()
                sys.exit(f"wine.start: {' '.join(command)} failed ({status}):\n"
                         + log.read_text(errors="replace"))


def stop(this_run):
    if holder() == this_run:
        end_server()
        HOLDER.unlink()
    else:
        print("wine.stop: this run does not hold the wine prefix: nothing to end")


def main():
    if sys.argv[1:2] == ["start"] and len(sys.argv) == 3:
        action = lambda run: start(sys.argv[2], run)
    elif sys.argv[1:] == ["stop"]:
        action = stop
    else:
        sys.exit(__doc__)
    this_run = process(os.getppid())
    # One run at a time looks at the holder and changes it.
    with open(PREFIX / "test-run.lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        action(this_run)


if __name__ == "__main__":
    main()
