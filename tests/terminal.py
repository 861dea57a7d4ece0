#!/usr/bin/env python3
"""The program in a real terminal, with the real `clear`.

    terminal.py PROGRAM [ARG ...]

Runs PROGRAM (the loop-demo executable, with whatever runs it in front) in a
tmux pane of its own tmux server, types the answers with send-keys and reads
the screen with capture-pane.  Exits 77 (skipped) when tmux is not
installed.
"""

import fcntl
import os
import shlex
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
MARK = "[clear]"
DEADLINE = 30.0  # seconds to wait for anything the program should do
QUIET = 1.0      # seconds in which something the program should not do would show

PROGRAM = None
# What ends each tmux server started here and not yet ended, for a run that
# is cut short.
TMUX_SERVERS = []


def transcript_screens():
    """The screen just before each clear, and at the end: lists of lines."""
    text = (HERE / "transcript.txt").read_text()
    return [piece.split("\n") for piece in text.split(MARK)]


def trimmed(lines):
    lines = [line.rstrip() for line in lines]
    while lines and not lines[-1]:
        lines.pop()
    return lines


class Terminal(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)
        # Nothing here is left to the host's defaults: the pane's command
        # runs in sh, whatever the login shell; the terminal is one that
        # every terminfo database has; and the pane keeps no history, so
        # that what it shows is all that is left of the program's output,
        # whether the terminal's clear also empties the history or, as
        # screen's does not, leaves the old screen there.
        config = Path(self.tmp.name) / "tmux.conf"
        config.write_text("set -g status off\n"
                          "set -g default-shell /bin/sh\n"
                          "set -g default-terminal screen\n"
                          "set -g history-limit 0\n")
        self.socket = str(Path(self.tmp.name) / "tmux.socket")
        env = dict(os.environ, TERM="xterm")
        env.pop("TMUX", None)
        self.tmux_env = env
        # The shell keeps the pane open after the program, and writes down
        # the program's exit status.
        self.status = Path(self.tmp.name) / "status"
        status = shlex.quote(str(self.status))
        command = (f"{shlex.join(PROGRAM)}; echo $? >{status}.new && mv {status}.new {status}"
                   "; exec sleep 600")
        TMUX_SERVERS.append(self.end_tmux)
        self.addCleanup(self.end_tmux)
        self.tmux("-f", str(config), "new-session", "-d", "-x", "80", "-y", "40", command)

    def end_tmux(self):
        # The server, and with it the program in its pane; once.
        if self.end_tmux in TMUX_SERVERS:
            TMUX_SERVERS.remove(self.end_tmux)
            self.tmux("kill-server", check=False)

    def tmux(self, *args, check=True):
        return subprocess.run(["tmux", "-S", self.socket, *args], env=self.tmux_env,
                              capture_output=True, text=True, check=check).stdout

    def pane(self, field):
        return self.tmux("display-message", "-p", "#{" + field + "}").strip()

    def screen(self):
        """The pane's lines."""
        return trimmed(self.tmux("capture-pane", "-p").split("\n"))

    def type_line(self, text):
        if text:
            self.tmux("send-keys", "-l", text)
        self.tmux("send-keys", "Enter")

    def wait_for(self, condition, what):
        deadline = time.monotonic() + DEADLINE
        while not condition():
            if time.monotonic() > deadline:
                self.fail(f"{what} within {DEADLINE} s; the screen shows:\n"
                          + "\n".join(self.screen()))
            time.sleep(0.05)

    def wait_for_screen(self, lines, what):
        self.wait_for(lambda: self.screen() == trimmed(lines), what)

    def typed_but_unread(self):
        """Bytes of whole typed lines that the program has not read yet."""
        fd = os.open(self.pane("pane_tty"), os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
        try:
            count = fcntl.ioctl(fd, termios.FIONREAD, struct.pack("i", 0))
            return struct.unpack("i", count)[0]
        finally:
            os.close(fd)

    def test_pauses_wait_for_a_word_and_each_answer_clears_the_screen(self):
        squares, count_to_five, count_by_twos, countdown = transcript_screens()

        self.wait_for_screen(squares, "the squares and the first prompt did not show")

        # Enter on an empty line, then a line of spaces: the program reads
        # them and goes on waiting, the squares still on the screen.
        self.type_line("")
        self.type_line("   ")
        self.wait_for(lambda: self.typed_but_unread() == 0,
                      "the program did not read the empty lines")
        quiet_until = time.monotonic() + QUIET
        while time.monotonic() < quiet_until:
            self.assertEqual(self.screen(), trimmed(squares),
                             "an empty line ended the pause")
            time.sleep(0.05)

        # Each answer clears the screen, then the next section is written
        # from its top line.
        self.type_line("1")
        self.wait_for_screen(count_to_five, "the count to five did not show alone")
        self.type_line("1")
        self.wait_for_screen(count_by_twos, "the count by twos did not show alone")
        self.type_line("1")
        self.wait_for(self.status.exists, "the program did not end")
        self.assertEqual(self.status.read_text(), "0\n")
        self.wait_for_screen(countdown, "the countdown did not show alone")


def main():
    global PROGRAM
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    if shutil.which("tmux") is None:
        print("tmux is not installed: skipped")
        sys.exit(77)
    PROGRAM = sys.argv[1:]
    # A test cut short by a signal ends its tmux server on the way out: a
    # server lives on by itself, and so would the program in its pane.
    for number in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(number, lambda number, _: sys.exit(128 + number))
    try:
        unittest.main(argv=[sys.argv[0], "-v"])
    finally:
        for end_tmux in list(TMUX_SERVERS):
            end_tmux()


if __name__ == "__main__":
    main()
