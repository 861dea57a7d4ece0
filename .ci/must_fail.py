#!/usr/bin/env python3
"""The pieces that decide whether a check passes, each given a known-bad
case, which it must fail, and fail for its own reason.

    .ci/must_fail.py [--list] [CASE ...]
    .ci/must_fail.py --try STATUS PATTERN -- COMMAND [ARG ...]

Each row runs one piece (a function of the proof's scripts, a tool in the
strict mode that CI runs it in, a check of .ci/run's) on a case it must
reject, in a process of its own, in the project's root, with TMP naming a
folder of its own.  The rows are in .ci/known_bad/, a module for each
subject.  A row is either bash or a Python function, which is called with
that folder, with .ci/ and tests/ on Python's path.  It must exit with the
row's status, and its output (standard output and standard error,
together) must hold what the row says it does.  A row that passes, or
fails another way, fails this script, which shows what it wrote.  With no
CASE named, every row runs.  --try runs one command as a row would.
"""

import argparse
import os
import re
import shlex
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path[:0] = [str(HERE), str(HERE.parent / "tests")]
from proof import ROOT, command_line  # noqa: E402
from known_bad import Bad, check  # noqa: E402
from known_bad import bench, build, ci_run, readme, tests, workflows, zip_compare  # noqa: E402

CASES = (ci_run.CASES + zip_compare.CASES + workflows.CASES + readme.CASES + tests.CASES
         + bench.CASES + build.CASES)


def attempt(row, folder):
    """Runs the row in a process of its own; returns None if it failed as
    it must, else why not."""
    if callable(row.command):
        command = [sys.executable, __file__, "--call", row.name]
    else:
        command = ["bash", "-c", row.command]
    result = subprocess.run(command, cwd=ROOT, env={**os.environ, "TMP": str(folder)},
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, check=False, timeout=600)
    output = result.stdout.decode(errors="replace")
    if result.returncode != row.status:
        return f"exited {result.returncode}, not {row.status}:\n{output}"
    if not re.search(row.says, output):
        return f"does not say /{row.says}/:\n{output}"
    return None


def main():
    parser = command_line(
        __doc__,
        (["--list"], {"action": "store_true", "help": "list the rows' names"}),
        (["--try"], {"nargs": 2, "metavar": ("STATUS", "PATTERN"), "dest": "attempt",
                     "help": "try one command, given after --, as a row would"}),
        (["--call"], {"metavar": "CASE", "help": argparse.SUPPRESS}),
        (["cases"], {"nargs": "*", "metavar": "CASE"}))
    options = parser.parse_args()
    rows = {row.name: row for row in CASES}
    if options.call is not None:
        # A Python row, in the process that attempt() started for it.
        if not callable(getattr(rows.get(options.call), "command", None)):
            parser.error(f"--call: no Python row named '{options.call}'")
        if not os.path.isdir(os.environ.get("TMP", "")):
            parser.error("--call: TMP names no folder for the row")
        rows[options.call].command(Path(os.environ["TMP"]))
        return
    if options.list:
        print("\n".join(rows))
        return
    check(len(rows) == len(CASES), "no two rows have one name",
          f"{len(CASES) - len(rows)} names are taken twice")
    if options.attempt:
        status, says = options.attempt
        if not options.cases:
            parser.error("--try needs a command after --")
        if not re.fullmatch(r"\d+", status):
            parser.error(f"--try: the status '{status}' is not a number")
        chosen = [Bad("the command tried", shlex.join(options.cases), int(status), says)]
    else:
        unknown = [name for name in options.cases if name not in rows]
        check(not unknown, "each case named is a row", f"no row named {unknown}")
        chosen = [row for row in CASES if not options.cases or row.name in options.cases]
    with tempfile.TemporaryDirectory(prefix="must-fail-") as tmp:
        for number, row in enumerate(chosen):
            folder = Path(tmp, str(number))
            folder.mkdir()
            why = attempt(row, folder)
            check(why is None, f"{row.name}", why or "")


if __name__ == "__main__":
    main()
