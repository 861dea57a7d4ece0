"""The program's expected output, transcript.txt, for every check that
compares a run with it: as it stands, with the stand-ins' mark where the
screen is cleared, or in the form that another clear, and Windows, give it.

stand-in/clear_mark.hpp writes the mark out, for the C++ too; the stand-in
clear reads it from the same line."""

import re
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
TRANSCRIPT = (HERE / "transcript.txt").read_bytes()
MARK_HEADER = HERE / "stand-in" / "clear_mark.hpp"
# The line may end in CR LF, as it does in a checkout made with Git for
# Windows' default settings.
MARK_LINE = rb'^inline constexpr std::string_view clear_mark = "([^"\\]+)";\r?$'


def read_mark():
    found = re.search(MARK_LINE, MARK_HEADER.read_bytes(), re.MULTILINE)
    if not found:
        sys.exit(f"{MARK_HEADER} has no line /{MARK_LINE.decode()}/ that gives the mark")
    return found[1]


MARK = read_mark()
# The pauses, one where the transcript clears the screen.
PAUSES = TRANSCRIPT.count(MARK)


def expected_output(windows=False, clear=MARK):
    """The program's whole standard output for a run: the transcript, with
    clear where the screen is cleared (the stand-ins' mark; b"" for a clear
    that writes nothing, b"\\f" for cls writing to a file), and for a
    Windows program with each newline as CR LF."""
    return TRANSCRIPT.replace(b"\n", b"\r\n" if windows else b"\n").replace(MARK, clear)
