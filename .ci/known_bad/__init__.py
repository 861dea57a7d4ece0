"""The rows of .ci/must_fail.py, a module for each subject: each module's
CASES is its rows, in order.  Here are what a row is, and the helpers that
rows of more than one subject use."""

import re
import shlex
import subprocess
import sys
from dataclasses import dataclass
from pathlib import Path
from typing import Callable, Union

from proof import ROOT, Checker

# The folder of the proof's scripts.
HERE = Path(__file__).resolve().parent.parent
check = Checker("must-fail")
__all__ = ["Bad", "HERE", "ROOT", "check", "each_fails", "ended", "failed_with", "last_lines",
           "write_script"]


@dataclass(frozen=True)
class Bad:
    name: str                         # what the piece is, and the bad case it is given
    command: Union[str, Callable]     # bash, or a function called with TMP's folder
    status: int                       # the exit status it must end with
    says: str                         # a pattern that its output must hold


def failed_with(call, *arguments):
    """Calls a check that raises checks.Failed, and exits as a failed case
    does, with the failure's words."""
    from checks import Failed
    try:
        call(*arguments)
    except Failed as failed:
        sys.exit(f"failed: {failed}")


def each_fails(cases):
    """Runs each (what, call) of a table of known-bad cases, each of which
    must stop its check (sys.exit, as a Checker does) or raise checks.Failed,
    with what passes kept off the output; prints what each failed with, on
    one line, and exits 1 where every case failed, else 0."""
    import contextlib
    import io
    from checks import Failed
    passed = False
    for what, call in cases:
        try:
            with contextlib.redirect_stdout(io.StringIO()):
                call()
        except SystemExit as stop:
            print(f"{what}: {' / '.join(str(stop.code).splitlines())}")
            continue
        except Failed as failed:
            print(f"{what}: {' / '.join(str(failed).splitlines())}")
            continue
        print(f"{what}: passed")
        passed = True
    sys.exit(0 if passed else 1)


def write_script(path, text):
    """A small executable script, for a row that needs a stand-in program."""
    path.write_text(text)
    path.chmod(0o755)
    return path


def last_lines(tmp, cases):
    """Runs each case's command, its words' TMP standing for the row's
    folder, and prints how it ended: its status and its last line."""
    for words, _, _ in cases:
        result = subprocess.run([word.replace("TMP", str(tmp)) for word in words],
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True, check=False)
        last = result.stdout.rstrip("\n").rpartition("\n")[2]
        print(f"{shlex.join(words)}: exit {result.returncode}: {last}")
    sys.exit(1)


def ended(cases):
    """The pattern of what last_lines prints for the cases, whose last
    lines are patterns too."""
    return r"\A" + "".join(re.escape(f"{shlex.join(words)}: exit {status}: ") + last + r"\n"
                           for words, status, last in cases) + r"\Z"
