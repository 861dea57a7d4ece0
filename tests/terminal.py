"""A terminal for the end-to-end tests: a tmux server of their own, with the
program in its one pane, typed at with send-keys and read with
capture-pane."""

import os
import shlex
import subprocess
import time
from pathlib import Path

from checks import DEADLINE, Failed


def trimmed(lines):
    lines = [line.rstrip() for line in lines]
    while lines and not lines[-1]:
        lines.pop()
    return lines


# How long a screen that cannot become the expected one must stay before
# the terminal case fails on it.
STEADY = 1.0


def parting(screen, expected):
    """Where the screen's lines part from the expected ones, or None while
    the screen may still become them: each line as expected, but for its
    last, which may still be being drawn."""
    if len(screen) > len(expected):
        return f"line {len(expected) + 1}, {screen[len(expected)]!r}, is past the last expected"
    for number, (shown, wanted) in enumerate(zip(screen, expected), 1):
        if shown != wanted and not (number == len(screen) and wanted.startswith(shown)):
            return f"line {number} is {shown!r}, not {wanted!r}"
    return None


def typed_after(screen, before):
    """Whether the screen is before, with what was typed after it: on its
    last line, or on a line of its own."""
    if not before or screen[:len(before) - 1] != before[:-1] or len(screen) < len(before):
        return False
    return screen[len(before) - 1].startswith(before[-1]) and len(screen) <= len(before) + 1


class Terminal:
    """A tmux server of its own, with the program in its one pane."""

    def __init__(self, tmux, tmp, command, env):
        # Nothing here is left to the host: tmux (the program at the path
        # given), and the pane with it, runs in the environment given; the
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
        self.program, self.env = tmux, env
        self.status = Path(tmp) / "status"
        status = shlex.quote(str(self.status))
        self.tmux("-f", str(config), "new-session", "-d", "-x", "80", "-y", "40",
                  f"{shlex.join(command)}; echo $? >{status}.new && mv {status}.new {status}")

    def tmux(self, *args, check=True):
        """tmux's output for the command; where it fails, and check is
        true, that fails the case, with tmux's words."""
        done = subprocess.run([self.program, "-S", self.socket, *args], env=self.env,
                              capture_output=True, text=True, check=False)
        if check and done.returncode != 0:
            raise Failed(f"tmux {shlex.join(args)} exited {done.returncode}: "
                         f"{done.stderr.strip()}")
        return done.stdout

    def exit_status(self):
        """The program's exit status once it has ended, else None."""
        if not self.status.exists():
            return None
        written = self.status.read_text().strip()
        if not written.isdigit():
            raise Failed(f"the pane's shell wrote {written!r} for the program's exit status")
        return int(written)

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
                raise Failed(f"{what}: {why}; the screen shows:\n" + "\n".join(self.screen()))
            time.sleep(0.05)

    def show(self, expected, what, before=(), may_end=False):
        """Waits until the screen is expected (lines, trimmed); fails at once
        if the program ends first, unless it may, and as soon as the screen
        can no longer become expected: once it has stayed for a moment
        neither a start of it nor the screen before (before), with what was
        typed after that.  A moment, since a console may redraw the screen
        in more than one write, and capture-pane may come between them."""
        deadline = time.monotonic() + DEADLINE
        parted, since = None, 0.0
        while True:
            screen = self.screen()
            if screen == expected:
                return
            why = None if typed_after(screen, before) else parting(screen, expected)
            if why is None or screen != parted:
                parted, since = (screen, time.monotonic()) if why else (None, 0.0)
            elif time.monotonic() - since >= STEADY:
                raise Failed(f"{what} did not show: {why}; the screen shows:\n"
                             + "\n".join(screen) + "\nwhere this was expected:\n"
                             + "\n".join(expected))
            status = None if may_end else self.exit_status()
            if status is not None or time.monotonic() > deadline:
                late = (f"the program ended early, with exit status {status}"
                        if status is not None else f"not within {DEADLINE} s")
                raise Failed(f"{what} did not show: {late}; the screen shows:\n"
                             + "\n".join(screen))
            time.sleep(0.05)

    def raw(self):
        """Whether the terminal is in raw mode, as wine's console puts it:
        keys go to it as they are typed, with no line editing, no echo, and
        Enter as CR."""
        import termios  # POSIX only

        tty = self.tmux("display-message", "-p", "#{pane_tty}").strip()
        fd = os.open(tty, os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
        try:
            iflag, _, _, lflag, *_ = termios.tcgetattr(fd)
        finally:
            os.close(fd)
        return not (iflag & termios.ICRNL or lflag & (termios.ICANON | termios.ECHO))

