#!/usr/bin/env python3
"""Starts and ends the wine server of a build's wine prefix for one ctest run.

    wine.py start WINE
    wine.py stop

Run by the tests wine.start and wine.stop (see wine.cmake), with WINEPREFIX
and WINESERVER in the environment.  The ctest run that starts them, their
parent, holds the prefix from start to stop: it is written down in the
prefix.  Another run of the same build's tests that reaches wine.start
meanwhile waits there for its turn, and says so on its terminal, then takes
the prefix; it gives up, saying why, after WAIT_LIMIT seconds.  A run that
has ended, or was killed, holds nothing, and its server ends by itself soon
after its last wine program.
"""

import contextlib
import fcntl
import os
import subprocess
import sys
import time
from pathlib import Path

PREFIX = Path(os.environ["WINEPREFIX"])
WINESERVER = os.environ["WINESERVER"]
HOLDER = PREFIX / "test-run"
# Seconds that the server lasts once no wine program is left: long enough
# for the gaps between one test's programs and the next's, short enough that
# a run cut short leaves nothing of wine for long.
PERSISTENCE = 30
# Seconds that a run waits for another to let go of the prefix: a whole
# run of the tests takes well under a minute.
WAIT_LIMIT = 600


def process(pid):
    """Names a running process so that a later process of the same number
    is not taken for it: its number and start time, or None if it has ended,
    whether or not its parent has reaped it yet."""
    try:
        # The state is the 3rd field and the start time the 22nd; the 2nd,
        # the command's name, ends with the last ")".
        fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    except FileNotFoundError:
        return None
    except (OSError, IndexError):
        return f"{pid} ?"
    return None if fields[0] in ("Z", "X") else f"{pid} {fields[19]}"


def holder():
    """The run that holds the prefix, if it is still running."""
    try:
        pid, started = HOLDER.read_text().split()
    except (OSError, ValueError):
        return None
    return f"{pid} {started}" if process(int(pid)) == f"{pid} {started}" else None


@contextlib.contextmanager
def locked():
    """One run at a time looks at the holder and changes it."""
    with open(PREFIX / "test-run.lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        yield


def say(message):
    """Into the test's output, and onto the terminal that ctest runs on, if
    any: ctest shows a test's output only once the test has ended."""
    print(message, flush=True)
    with contextlib.suppress(OSError), open("/dev/tty", "w") as terminal:
        terminal.write(message + "\n")


def end_server():
    """Ends the prefix's server, and wine's processes with it."""
    subprocess.run([WINESERVER, "-k"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run([WINESERVER, "-w"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def take_turn(this_run):
    """Waits until no other live run holds the prefix, then holds it."""
    deadline = time.monotonic() + WAIT_LIMIT
    waiting_for = None
    while True:
        with locked():
            held_by = holder()
            if held_by in (None, this_run):
                HOLDER.write_text(this_run + "\n")
                return
        pid = held_by.split()[0]
        if time.monotonic() > deadline:
            sys.exit(f"wine.start: another test run of this build (ctest, process {pid}) has "
                     f"held its wine prefix {PREFIX} for over {WAIT_LIMIT} s; run the tests "
                     "again once it has finished")
        if held_by != waiting_for:
            say(f"wine.start: waiting for another test run of this build (ctest, process "
                f"{pid}) to finish with its wine prefix {PREFIX}")
            waiting_for = held_by
        time.sleep(0.5)


def start(wine, this_run):
    if not (PREFIX / "system.reg").exists():
        sys.exit(f"wine.start: there is no wine prefix {PREFIX} yet; build first "
                 "(cmake --build), which makes it")
    take_turn(this_run)
    # No live run holds the prefix, so a server still running is one that
    # a run cut short left: it goes, with whatever it still runs.
    end_server()
    # The server, then wine's own processes, on files rather than pipes:
    # they keep them open, and a test that reads them would wait for them.
    log = PREFIX / "wine.start.log"
    with open(os.devnull, "rb") as nothing, open(log, "wb") as output:
        for command in ([WINESERVER, f"--persistent={PERSISTENCE}"], [wine, "wineboot"]):
            status = subprocess.run(command, stdin=nothing, stdout=output, stderr=output).returncode
            if status != 0:
                stop(this_run)
                sys.exit(f"wine.start: {' '.join(command)} failed ({status}):\n"
                         + log.read_text(errors="replace"))


def stop(this_run):
    if not PREFIX.is_dir():
        print(f"wine.stop: there is no wine prefix {PREFIX}: nothing to end")
        return
    with locked():
        if holder() == this_run:
            end_server()
            HOLDER.unlink()
            return
    print("wine.stop: this run does not hold the wine prefix: nothing to end")


def main():
    if sys.argv[1:2] == ["start"] and len(sys.argv) == 3:
        action = lambda run: start(sys.argv[2], run)
    elif sys.argv[1:] == ["stop"]:
        action = stop
    else:
        sys.exit(__doc__)
    action(process(os.getppid()))


if __name__ == "__main__":
    main()
