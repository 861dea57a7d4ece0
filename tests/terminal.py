#!/usr/bin/env python3
"""The program in a real terminal, with the real `clear`.

    terminal.py [RUNNER ...] PROGRAM

Runs PROGRAM, the loop-demo executable (under RUNNER, such as wine, where
one is given), in the one pane of a tmux server of its own, types an answer
at each pause with send-keys, and reads the screen with capture-pane: each
pause waits with its prompt on the screen, and each answer clears the
screen before the next count.  Exits 0 when all of that holds, 1 when it
does not, saying why, and 77, the tests' SKIP_RETURN_CODE, where tmux is
not installed.
"""

import os
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import time
from pathlib import Path

from end_to_end import DEADLINE, MARK, SKIPPED, SYSTEM_PATH, TRANSCRIPT, sanitizer_options


def trimmed(lines):
    lines = [line.rstrip() for line in lines]
    while lines and not lines[-1]:
        lines.pop()
    return lines


class Terminal:
    """A tmux server of its own, with the program in its one pane."""

    def __init__(self, tmp, command):
        # Nothing here is left to the host: tmux, and the pane with it, runs
        # with only PATH and the sanitizers' options in its environment; the
        # pane's command runs in sh, whatever the login shell; the terminal
        # is one that every terminfo database has; and the pane keeps no
        # history, so that what it shows is all that is left of the
        # program's output, whether or not the terminal's clear also empties
        # the history.  The pane stays, empty of tmux's own words, once the
        # program has ended, and its shell writes the exit status down (tmux
        # 3.3's #{pane_dead_status} is now and then never set).
        config = Path(tmp) / "tmux.conf"
        config.write_text("set -g status off\n"
                          "set -g default-shell /bin/sh\n"
                          "set -g default-terminal screen\n"
                          "set -g history-limit 0\n"
                          "set -g remain-on-exit on\n"
                          "set -g remain-on-exit-format ''\n")
        self.socket = str(Path(tmp) / "tmux.socket")
        self.env = {"PATH": SYSTEM_PATH, **sanitizer_options()}
        self.status = Path(tmp) / "status"
        status = shlex.quote(str(self.status))
        self.tmux("-f", str(config), "new-session", "-d", "-x", "80", "-y", "40",
                  f"{shlex.join(command)}; echo $? >{status}.new && mv {status}.new {status}")

    def tmux(self, *args, check=True):
        return subprocess.run(["tmux", "-S", self.socket, *args], env=self.env,
                              capture_output=True, text=True, check=check).stdout

    def exit_status(self):
        """The program's exit status once it has ended, else None."""
        return int(self.status.read_text()) if self.status.exists() else None

    def screen(self):
        return trimmed(self.tmux("capture-pane", "-p").split("\n"))

    def type_line(self, text):
        self.tmux("send-keys", "-l", text)
        self.tmux("send-keys", "Enter")

    def wait_for(self, condition, what, may_end=False):
        """Waits until the condition holds; fails at once if the program
        ends first, unless it may."""
        deadline = time.monotonic() + DEADLINE
        while not condition():
            status = None if may_end else self.exit_status()
            if status is not None or time.monotonic() > deadline:
                why = (f"the program ended early, with exit status {status}" if status is not None
                       else f"not within {DEADLINE} s")
                sys.exit(f"terminal: {what}: {why}; the screen shows:\n"
                         + "\n".join(self.screen()))
            time.sleep(0.05)

    def raw(self):
        """Whether the terminal is in raw mode, as wine's console puts it:
        keys go to it as they are typed, with no line editing, no echo, and
        Enter as CR."""
        tty = self.tmux("display-message", "-p", "#{pane_tty}").strip()
        fd = os.open(tty, os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
        try:
            iflag, _, _, lflag, *_ = termios.tcgetattr(fd)
        finally:
            os.close(fd)
        return not (iflag & termios.ICRNL or lflag & (termios.ICANON | termios.ECHO))


def main():
    if len(sys.argv) < 2 or sys.argv[1].startswith("-"):
        sys.exit(__doc__)
    command = sys.argv[1:]
    if shutil.which("tmux") is None:
        print("terminal: skipped: tmux is not installed")
        sys.exit(SKIPPED)
    # The screen just before each clear, and at the end.
    squares, count_to_five, count_by_twos, countdown = [
        trimmed(piece.decode().split("\n")) for piece in TRANSCRIPT.split(MARK)]
    # Ended by a signal, it ends its tmux server first (in the finally
    # below): that lives on by itself, and so would the program in its pane.
    for number in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(number, lambda number, _: sys.exit(128 + number))
    with tempfile.TemporaryDirectory() as tmp:
        term = Terminal(tmp, command)
        try:
            term.wait_for(lambda: term.screen() == squares,
                          "the squares and the first prompt did not show")
            if len(command) > 1:
                # wine's console takes the terminal, in raw mode, at its own
                # pace, maybe after the program's first lines: until then the
                # terminal would turn Enter into a newline, which the console
                # takes for a character like any other.
                term.wait_for(term.raw, "wine's console did not take the terminal")
            term.type_line("1")
            term.wait_for(lambda: term.screen() == count_to_five,
                          "the count to five did not show alone")
            term.type_line("1")
            term.wait_for(lambda: term.screen() == count_by_twos,
                          "the count by twos did not show alone")
            term.type_line("1")
            term.wait_for(lambda: term.exit_status() is not None, "the program did not end",
                          may_end=True)
            if term.exit_status() != 0:
                sys.exit(f"terminal: exit status {term.exit_status()}, not 0")
            term.wait_for(lambda: term.screen() == countdown, "the countdown did not show alone",
                          may_end=True)
        finally:
            term.tmux("kill-server", check=False)
    print("terminal: passed")


if __name__ == "__main__":
    main()
