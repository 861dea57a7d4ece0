#!/usr/bin/env python3
"""The program in a real terminal, with the real `clear`.

    terminal.py [RUNNER ...] PROGRAM

Runs PROGRAM, the loop-demo executable (under RUNNER, such as wine, where
one is given), in a tmux pane of its own tmux server, types the answers with
send-keys and reads the screen with capture-pane: once in each locale that
the program must not mind, side by side.  Skipped where tmux is not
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
import threading
import time
import unittest
from pathlib import Path

from built import exit_unless_built, run_tests
from end_to_end import (MARK, SYSTEM_PATH, TRANSCRIPT, locales, sanitizer_options, side_by_side,
                        why_the_runner_cannot_start)

DEADLINE = 30.0  # seconds to wait for anything the program should do
QUIET = 1.0      # seconds in which something the program should not do would show

COMMAND = None
# The tmux servers started here and not yet ended, for a run that is cut
# short.
TMUX_SERVERS = set()
TMUX_SERVERS_LOCK = threading.Lock()


def transcript_screens():
    """The screen just before each clear, and at the end: lists of lines."""
    return [piece.decode().split("\n") for piece in TRANSCRIPT.split(MARK)]


def trimmed(lines):
    lines = [line.rstrip() for line in lines]
    while lines and not lines[-1]:
        lines.pop()
    return lines


class Terminal:
    """A tmux server of its own, with the program in its one pane."""

    def __init__(self, tmp, settings):
        # Nothing here is left to the host: tmux, and the pane with it, runs
        # in an environment of its own, with only PATH and the sanitizers'
        # options, and the settings given; the pane's command runs in sh,
        # whatever the login shell; the terminal is one that every terminfo
        # database has; and the pane keeps no history, so that what it shows
        # is all that is left of the program's output, whether the
        # terminal's clear also empties the history or, as screen's does
        # not, leaves the old screen there.  The pane stays, empty of tmux's
        # own words, once the program has ended, for its screen and its exit
        # status.  (Its shell writes the status down: tmux 3.3's
        # #{pane_dead_status} is now and then never set.)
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
        command = f"{shlex.join(COMMAND)}; echo $? >{status}.new && mv {status}.new {status}"
        with TMUX_SERVERS_LOCK:
            TMUX_SERVERS.add(self)
        self.tmux("-f", str(config), "new-session", "-d", "-x", "80", "-y", "40",
                  *[f"-e{name}={value}" for name, value in settings.items()], command)

    def exit_status(self):
        """The program's exit status once it has ended, else None."""
        return int(self.status.read_text()) if self.status.exists() else None

    def end(self):
        """Ends the server, and with it the program in its pane; once."""
        with TMUX_SERVERS_LOCK:
            if self not in TMUX_SERVERS:
                return
            TMUX_SERVERS.remove(self)
        self.tmux("kill-server", check=False)

    def tmux(self, *args, check=True):
        return subprocess.run(["tmux", "-S", self.socket, *args], env=self.env,
                              capture_output=True, text=True, check=check).stdout

    def screen(self):
        """The pane's lines."""
        return trimmed(self.tmux("capture-pane", "-p").split("\n"))

    def type_line(self, text):
        if text:
            self.tmux("send-keys", "-l", text)
        self.tmux("send-keys", "Enter")

    def wait_for(self, condition, what, may_end=False):
        """Waits until the condition holds; fails at once if the program
        ends first, unless it may."""
        deadline = time.monotonic() + DEADLINE
        while not condition():
            status = None if may_end else self.exit_status()
            if status is not None:
                raise AssertionError(f"{what}: the program ended early, with exit status "
                                     f"{status}; the screen shows:\n" + "\n".join(self.screen()))
            if time.monotonic() > deadline:
                raise AssertionError(f"{what} within {DEADLINE} s; the screen shows:\n"
                                     + "\n".join(self.screen()))
            time.sleep(0.05)

    def wait_for_screen(self, lines, what, may_end=False):
        self.wait_for(lambda: self.screen() == trimmed(lines), what, may_end)

    def tty(self):
        """The pane's terminal, opened; to be closed."""
        tty = self.tmux("display-message", "-p", "#{pane_tty}").strip()
        return os.open(tty, os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)

    def typed_but_unread(self):
        """Bytes of whole typed lines that the program has not read yet."""
        fd = self.tty()
        try:
            count = fcntl.ioctl(fd, termios.FIONREAD, struct.pack("i", 0))
            return struct.unpack("i", count)[0]
        finally:
            os.close(fd)

    def raw(self):
        """Whether the terminal is in raw mode, as wine's console puts it:
        keys go to it as they are typed, with no line editing, no echo and
        Enter as CR."""
        fd = self.tty()
        try:
            iflag, _, _, lflag, *_ = termios.tcgetattr(fd)
        finally:
            os.close(fd)
        return not (iflag & termios.ICRNL or lflag & (termios.ICANON | termios.ECHO))


def play(settings):
    """Runs the program in a terminal with the settings in its environment,
    and plays the user."""
    reason = why_the_runner_cannot_start(COMMAND[:-1], COMMAND, settings)
    if reason:
        raise unittest.SkipTest(reason)
    squares, count_to_five, count_by_twos, countdown = transcript_screens()
    with tempfile.TemporaryDirectory() as tmp:
        term = Terminal(tmp, settings)
        try:
            term.wait_for_screen(squares, "the squares and the first prompt did not show")
            if COMMAND[:-1]:
                # wine's console takes the terminal, in raw mode, at its own
                # pace, maybe after the program's first lines: until then,
                # the terminal would turn Enter into a newline, which the
                # console takes for a character like any other.
                term.wait_for(term.raw, "wine's console did not take the terminal")

            # Enter on an empty line, then a line of spaces: the program
            # reads them and goes on waiting, the squares still on the
            # screen.
            term.type_line("")
            term.type_line("   ")
            term.wait_for(lambda: term.typed_but_unread() == 0,
                          "the program did not read the empty lines")
            quiet_until = time.monotonic() + QUIET
            while time.monotonic() < quiet_until:
                if term.screen() != trimmed(squares):
                    raise AssertionError("an empty line ended the pause; the screen shows:\n"
                                         + "\n".join(term.screen()))
                time.sleep(0.05)

            # Each answer clears the screen, then the next section is
            # written from its top line.
            term.type_line("1")
            term.wait_for_screen(count_to_five, "the count to five did not show alone")
            term.type_line("1")
            term.wait_for_screen(count_by_twos, "the count by twos did not show alone")
            term.type_line("1")
            term.wait_for(lambda: term.exit_status() is not None, "the program did not end",
                          may_end=True)
            if term.exit_status() != 0:
                raise AssertionError(f"exit status {term.exit_status()}, not 0")
            term.wait_for_screen(countdown, "the countdown did not show alone", may_end=True)
        finally:
            term.end()


class InATerminal(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if shutil.which("tmux") is None:
            raise unittest.SkipTest("tmux is not installed")

    def test_pauses_wait_for_a_word_and_each_answer_clears_the_screen(self):
        side_by_side(self, locales(), play)


def end_tmux_servers():
    with TMUX_SERVERS_LOCK:
        servers = list(TMUX_SERVERS)
    for server in servers:
        server.end()


def cut_short(number, _frame):
    # A tmux server lives on by itself, and so would the program in its
    # pane: end them first, which also ends the cases still playing.
    end_tmux_servers()
    sys.exit(128 + number)


def main():
    global COMMAND
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    COMMAND = sys.argv[1:]
    exit_unless_built("terminal", COMMAND)
    for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(number, cut_short)
    try:
        run_tests("terminal")
    finally:
        end_tmux_servers()


if __name__ == "__main__":
    main()
