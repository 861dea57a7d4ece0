#!/usr/bin/env python3
"""End-to-end tests of the built program.

    end_to_end.py [--crlf] [--32-bit] [--package ZIP] [TEST ...] -- PROGRAM [ARG ...]

Runs PROGRAM (the loop-demo executable, with whatever runs it in front) with
a stand-in for the clear command that writes "[clear]", so that standard
output shows exactly where the screen is cleared, and compares its standard
output byte for byte with transcript.txt.  On Linux the stand-in is
stand-in/clear, put first on PATH here; for Windows, PROGRAM starts with
with-cmd and the stand-in command processor (see stand-in/).

--crlf expects each newline as CR LF.  --32-bit says that PROGRAM is a
32-bit program, whose memory runs out with its address space.  --package
names the ZIP that the package step made, for the Package tests: they run
the program in it in place of the last word of PROGRAM.
"""

import argparse
import os
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import zipfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
STAND_IN = HERE / "stand-in"
TRANSCRIPT = (HERE / "transcript.txt").read_bytes()

# Set from the command line.
PROGRAM = []
NEWLINE = b"\n"
WHOLE_32_BIT_ADDRESS_SPACE = False
PACKAGE = None


def expected_stdout():
    return TRANSCRIPT.replace(b"\n", NEWLINE)


def environment(**extra):
    path = os.pathsep.join([str(STAND_IN), os.environ.get("PATH", "")])
    return dict(os.environ, PATH=path, **extra)


def close_fd(fd):
    return lambda: os.close(fd)


def run(stdin=b"", args=(), program=None, **kwargs):
    """Runs the program to its end and returns the CompletedProcess."""
    if stdin is None:  # closed
        kwargs.update(stdin=subprocess.DEVNULL, preexec_fn=close_fd(0))
    else:
        kwargs.update(input=stdin)
    kwargs.setdefault("stdout", subprocess.PIPE)
    kwargs.setdefault("env", environment())
    return subprocess.run((program or PROGRAM) + list(args), stderr=subprocess.PIPE,
                          timeout=300, check=False, **kwargs)


# A word far longer than any buffer a program might read it in.
LONG_WORD = b"w" * (40 << 20)

# Standard input, and what it is meant to show.  Every one of them gives
# the whole transcript, and exit status 0.
STDIN_CASES = [
    ("one answer a line", b"1\n1\n1\n"),
    ("any word will do", b"x\n2\nyes\n"),
    ("spaces and tabs before the words", b"   1\n\t1\n \t 1\n"),
    ("empty and blank lines between", b"\n\n1\n   \n1\n\n1\n"),
    ("more answers than pauses", b"1\n1\n1\n1\n1\n"),
    ("empty", b""),
    ("only whitespace", b" \t\r\v\f\n\n \n"),
    ("crlf line ends", b"1\r\n1\r\n1\r\n"),
    ("two words on a line", b"1 1\n1\n"),
    ("word then end of input", b"1"),
    ("nul and bytes above ascii", b"\x00\n\xff\xfe\n\xc3\xa9\n"),
    ("word of 40 MiB", LONG_WORD + b"\n1\n1\n"),
]


# What PROGRAM is sent at its pauses, one step at a time: the bytes sent,
# and how many pauses they should have ended.  Before each step the program
# must be waiting, with all of its output up to that pause on standard
# output.
PAUSE_CASES = [
    ("one answer a line", [(b"1\n", 1), (b"1\n", 2), (b"1\n", 3)]),
    ("empty and blank lines keep it waiting",
     [(b"\n", 0), (b"   \n", 0), (b"1\n", 1), (b"\t\n1\n", 2), (b"1\n", 3)]),
    ("two words answer two pauses", [(b"1 1\n", 2), (b"1\n", 3)]),
    ("a word of 40 MiB answers one pause", [(LONG_WORD + b"\n", 1), (b"1\n", 2), (b"1\n", 3)]),
]


class Output:
    """Collects a pipe's bytes as they arrive, on a thread of its own."""

    def __init__(self, pipe):
        self.data = b""
        self.ended = False
        self.arrived = threading.Condition()
        self.thread = threading.Thread(target=self.collect, args=(pipe,), daemon=True)
        self.thread.start()

    def collect(self, pipe):
        while True:
            chunk = pipe.read1(1 << 16)
            with self.arrived:
                self.data += chunk
                self.ended = not chunk
                self.arrived.notify_all()
            if not chunk:
                return

    def wait_for(self, size, timeout):
        """Waits until at least size bytes or the end have arrived; returns them."""
        with self.arrived:
            self.arrived.wait_for(lambda: len(self.data) >= size or self.ended, timeout)
            return self.data


class TranscriptCase(unittest.TestCase):
    def assertWholeTranscript(self, result):
        self.assertEqual(result.stderr, b"")
        self.assertEqual(result.stdout, expected_stdout())
        self.assertEqual(result.returncode, 0)


class StandardInput(TranscriptCase):
    def test_every_input_gives_the_whole_transcript(self):
        for name, stdin in STDIN_CASES:
            with self.subTest(name):
                self.assertWholeTranscript(run(stdin))

    @unittest.skipIf(os.name == "nt", "no way to start a program without standard input")
    def test_closed_standard_input(self):
        self.assertWholeTranscript(run(None))


class Arguments(TranscriptCase):
    def test_arguments_change_nothing(self):
        args = ["--help", "-x", "1 2", "", "*", "--", "cls"]
        self.assertWholeTranscript(run(b"1\n1\n1\n", args))


@unittest.skipIf(os.name == "nt", "no /dev/full, and no way to start a program without stdout")
class WriteErrors(unittest.TestCase):
    """Output that cannot be written is reported after the run has ended."""

    def test_failed_writes_are_reported(self):
        cases = [
            ("disk full", "/dev/full", None,
             b"loop-demo: write error: No space left on device"),
            ("standard output closed", os.devnull, close_fd(1),
             b"loop-demo: write error: Bad file descriptor"),
        ]
        for name, device, preexec_fn, message in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as tmp, \
                    open(device, "wb") as stdout:
                # The stand-in logs each clear, since its output is lost too.
                # The log is named relative to the folder the program runs
                # in, which is the same folder on Linux and under wine.
                result = run(b"1\n1\n1\n", stdout=stdout, preexec_fn=preexec_fn, cwd=tmp,
                             env=environment(CLEAR_LOG="clears"))
                log = Path(tmp) / "clears"
                self.assertEqual(result.stderr, message + NEWLINE)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(log.read_text(), "cleared\n" * 3,
                                 "the run did not go on to its end")


class Pauses(TranscriptCase):
    """Each pause waits for its answer with everything before it, its prompt
    too, on standard output: each answer is sent only once that has arrived
    through the pipe."""

    DEADLINE = 30.0  # seconds for the output before a pause to arrive
    QUIET = 0.5      # seconds in which output that should not come would

    def test_each_answer_is_sent_once_the_pause_shows(self):
        # The output up to each pause, and the whole of it at the end.
        whole = expected_stdout()
        shown = whole.split(b"[clear]")
        before_pause = [b"[clear]".join(shown[:n + 1]) for n in range(len(shown) - 1)]
        for name, steps in PAUSE_CASES:
            with self.subTest(name), tempfile.TemporaryFile() as err:
                proc = subprocess.Popen(PROGRAM, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=err, env=environment())
                output = Output(proc.stdout)
                try:
                    self.assertWaitsShowing(proc, output, before_pause[0])
                    for sent, pauses_ended in steps:
                        try:
                            proc.stdin.write(sent)
                            proc.stdin.flush()
                        except OSError:
                            pass  # it ended early, as the output will show
                        if pauses_ended < len(before_pause):
                            self.assertWaitsShowing(proc, output, before_pause[pauses_ended])
                    # The last answer ends the run, with standard input
                    # still open.
                    returncode = proc.wait(timeout=self.DEADLINE)
                    output.thread.join(self.DEADLINE)
                    err.seek(0)
                    self.assertWholeTranscript(subprocess.CompletedProcess(
                        PROGRAM, returncode, output.data, err.read()))
                finally:
                    proc.kill()
                    proc.wait()
                    try:
                        proc.stdin.close()
                    except OSError:
                        pass  # what it did not read is lost
                    output.thread.join(self.DEADLINE)
                    proc.stdout.close()

    def assertWaitsShowing(self, proc, output, expected):
        shown = output.wait_for(len(expected), self.DEADLINE)
        if len(shown) >= len(expected):
            time.sleep(self.QUIET)  # for anything written past the pause
        shown = output.wait_for(len(expected), 0)
        self.assertEqual(shown, expected, "not what should be on standard output at this pause")
        self.assertIsNone(proc.poll(), "the program did not wait")


class MemoryLimit(TranscriptCase):
    """A word larger than the memory the program may use: more than an
    address-space limit of 64 MiB allows, or, for a 32-bit program (--32-bit),
    more than its whole address space (2 GiB) holds."""

    LIMIT = 64 << 20
    ADDRESS_SPACE_32_BIT = 2 << 30
    # The most that a pipe holds that its reader has not read.
    PIPE_SLACK = 1 << 20

    def test_word_larger_than_memory(self):
        if WHOLE_32_BIT_ADDRESS_SPACE:
            memory, word, limit_address_space = self.ADDRESS_SPACE_32_BIT, 4 << 30, None
        else:
            import resource

            memory, word = self.LIMIT, 2 * self.LIMIT

            def limit_address_space():
                resource.setrlimit(resource.RLIMIT_AS, (self.LIMIT, self.LIMIT))

        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            proc = subprocess.Popen(PROGRAM, stdin=subprocess.PIPE, stdout=out, stderr=err,
                                    env=environment(), preexec_fn=limit_address_space,
                                    bufsize=0)

            # Send the word and then nothing more, holding standard input
            # open, and count what the pipe took.
            sent = 0

            def send_word():
                nonlocal sent
                chunk = memoryview(b"w" * (1 << 20))
                try:
                    while sent < word:
                        sent += proc.stdin.write(chunk[:word - sent])
                except OSError:
                    pass  # the program stopped reading

            writer = threading.Thread(target=send_word)
            writer.start()
            try:
                returncode = proc.wait(timeout=120)
            finally:
                proc.kill()
                writer.join()
                try:
                    proc.stdin.close()
                except OSError:
                    pass
            out.seek(0)
            err.seek(0)
            result = subprocess.CompletedProcess(PROGRAM, returncode, out.read(), err.read())
        self.assertWholeTranscript(result)
        # The word's end never came, and the pause read the word for as long
        # as memory lasted.  A string that doubles as it grows fails to grow
        # only once its buffer and the new one, twice the size, no longer
        # fit together: it then holds more than a third of the memory, less
        # what else the program uses (32 MiB of 64 here, 511 MiB of 2 GiB
        # under wine).  An eighth leaves room to spare.
        self.assertGreater(sent - self.PIPE_SLACK, memory // 8,
                           f"the pause read only {sent >> 20} MiB or less of the word, "
                           f"with {memory >> 20} MiB of memory")


class Package(TranscriptCase):
    """The ZIP that the package step makes, and the program in it."""

    def setUp(self):
        if PACKAGE is None:
            self.skipTest("no --package given")

    def test_holds_the_program_and_the_readme(self):
        top = Path(PACKAGE).stem
        with zipfile.ZipFile(PACKAGE) as package:
            files = {info.filename: package.read(info) for info in package.infolist()
                     if not info.is_dir()}
        self.assertEqual(sorted(files), [f"{top}/README.md", f"{top}/bin/loop-demo.exe"])
        self.assertEqual(files[f"{top}/README.md"], (HERE.parent / "README.md").read_bytes())

    def test_the_program_in_it_runs(self):
        with tempfile.TemporaryDirectory() as tmp:
            with zipfile.ZipFile(PACKAGE) as package:
                package.extractall(tmp)
            program = Path(tmp) / Path(PACKAGE).stem / "bin" / "loop-demo.exe"
            self.assertWholeTranscript(run(b"1\n1\n1\n", program=PROGRAM[:-1] + [str(program)]))


def main():
    argv = sys.argv[1:]
    if "--" not in argv:
        sys.exit(__doc__)
    split = argv.index("--")
    parser = argparse.ArgumentParser()
    parser.add_argument("--crlf", action="store_true")
    parser.add_argument("--32-bit", dest="whole_32_bit_address_space", action="store_true")
    parser.add_argument("--package")
    options, tests = parser.parse_known_args(argv[:split])

    global PROGRAM, NEWLINE, WHOLE_32_BIT_ADDRESS_SPACE, PACKAGE
    PROGRAM = argv[split + 1:]
    NEWLINE = b"\r\n" if options.crlf else b"\n"
    WHOLE_32_BIT_ADDRESS_SPACE = options.whole_32_bit_address_space
    PACKAGE = options.package
    unittest.main(argv=[sys.argv[0], "-v"] + tests)


if __name__ == "__main__":
    main()
