#!/usr/bin/env python3
"""End-to-end tests of the built program.

    end_to_end.py [--crlf] [--32-bit] [--with-cmd WITH_CMD CMD]
                  [--package CPACK CPACK_CONFIG CONFIG VERSION] [--tests TEST ...]
                  [RUNNER ...] PROGRAM

Runs PROGRAM, the loop-demo executable (under RUNNER, such as wine, where
one is given), with a stand-in for the clear command that writes "[clear]",
so that standard output shows exactly where the screen is cleared, and
compares its standard output byte for byte with transcript.txt.  Every run
gets an environment set here, not the host's.  On Linux the stand-in is
stand-in/clear, put first on PATH here; for Windows, --with-cmd names the
program that starts PROGRAM with ComSpec naming CMD, the stand-in command
processor (see stand-in/).

--crlf expects each newline as CR LF.  --32-bit says that PROGRAM is a
32-bit program, whose memory runs out with its address space.  --package
has the Package tests make the ZIP with CPACK from CPACK_CONFIG for the
build configuration CONFIG, and check its name, loop-demo-VERSION-win32.zip
or -win64.zip, against the program in it.  Each --tests names a group of
tests (StandardInput, or StandardInput.test_closed_standard_input); by
default all of them run.
"""

import argparse
import concurrent.futures
import contextlib
import os
import re
import signal
import subprocess
import tempfile
import threading
import time
import unittest
import zipfile
from pathlib import Path

from built import exit_unless_built, run_tests
from windows_executable import PortableExecutable

HERE = Path(__file__).resolve().parent
STAND_IN = HERE / "stand-in"
TRANSCRIPT = (HERE / "transcript.txt").read_bytes()
MARK = b"[clear]"

# Set from the command line.
RUNNER = []
PROGRAM = None
WITH_CMD = None  # (with-cmd, the stand-in cmd) for Windows
NEWLINE = b"\n"
WHOLE_32_BIT_ADDRESS_SPACE = False
PACKAGE = None  # (cpack, its config, build configuration, version)

# Where a POSIX system keeps its standard commands: sh, and the real clear.
SYSTEM_PATH = os.confstr("CS_PATH") if hasattr(os, "confstr") else os.defpath
# A locale that no system has.
NOT_INSTALLED_LOCALE = "xx_XX.UTF-8"
# wine, the runner, turns the Unix paths of the program and of its prefix
# into Windows paths with the character set of the locale that it runs in,
# which must hold them: with no locale, or one that is not installed, that
# is ASCII.  So a runner gets a UTF-8 locale of its own, unless a case sets
# the locale itself.
RUNNER_LOCALE = {"LC_CTYPE": "C.UTF-8"}
# The C library's messages in German, which a program that took its locale
# from the environment would write under LANGUAGE=de: where Debian's
# libc-l10n puts them, or Ubuntu's language pack.
GERMAN_LIBC_MESSAGES = [Path(folder, "de", "LC_MESSAGES", "libc.mo")
                        for folder in ("/usr/share/locale", "/usr/share/locale-langpack")]


def installed_utf8_locale():
    """An installed UTF-8 locale, one other than C.UTF-8 where there is one."""
    try:
        names = subprocess.run(["locale", "-a"], capture_output=True, text=True,
                               env={"PATH": SYSTEM_PATH}, check=False).stdout.split()
    except OSError:  # no locale command: not a POSIX system
        names = []
    utf8 = sorted(name for name in names if re.search(r"\.utf-?8$", name, re.IGNORECASE))
    others = [name for name in utf8 if not name.startswith("C.")]
    return (others or utf8 or ["C.UTF-8"])[0]


def sanitizer_options():
    """The sanitizers' options, which the sanitize preset sets for its tests."""
    return {name: value for name, value in os.environ.items() if name.endswith("SAN_OPTIONS")}


def program_environment(locale=None, **settings):
    """The environment that the program runs in: PATH with the stand-in
    first, no TERM, nothing of the host's but the sanitizers' options and, on
    Windows, SystemRoot, which many programs there need in order to start,
    and the settings given.  Its locale is the settings in locale, or none;
    but a runner's own when locale is None."""
    env = {"PATH": os.pathsep.join([str(STAND_IN), SYSTEM_PATH]), **sanitizer_options()}
    if os.name == "nt":
        env["SYSTEMROOT"] = os.environ["SYSTEMROOT"]
    env.update(RUNNER_LOCALE if locale is None and RUNNER else locale or {})
    env.update(settings)
    return env


def why_the_runner_cannot_start(runner, command_line, locale):
    """Why the runner, if any, cannot start the command line in the locale
    (settings such as LC_ALL), or None if it can: the paths in it do not fit
    the locale's character set."""
    if not runner:
        return None
    charmap = subprocess.run(["locale", "charmap"], env={"PATH": SYSTEM_PATH, **locale},
                             capture_output=True, text=True, check=False).stdout.strip()
    try:
        " ".join(command_line).encode(charmap)
    except UnicodeEncodeError:
        return (f"wine turns the paths of the program and its prefix into Windows paths with "
                f"the locale's character set, {charmap}, which cannot hold this folder's name")
    except LookupError:
        pass  # a character set that Python does not know: try it
    return None


# Locales that the program behaves alike under: none of them changes a
# byte of its output or when it waits.
def locales():
    utf8 = installed_utf8_locale()
    return [
        ("no locale", {}),
        (f"a locale that is not installed, {NOT_INSTALLED_LOCALE}",
         {"LANG": NOT_INSTALLED_LOCALE, "LC_ALL": NOT_INSTALLED_LOCALE}),
        (f"an installed UTF-8 locale, {utf8}", {"LANG": utf8, "LC_ALL": utf8}),
    ]


# Other settings that the program behaves alike under, with the locale of
# each (None for the runner's own).  No TERM, and no locale where there is
# no runner, is StandardInput's case.
def environments():
    return [
        ("TERM=dumb", None, {"TERM": "dumb"}),
        ("TERM=xterm", None, {"TERM": "xterm"}),
    ] + [(name, locale, {}) for name, locale in (locales() if RUNNER else locales()[1:])]


def side_by_side(test, cases, play):
    """Plays each case, with play(case's value), in a thread of its own, so
    that their waits overlap; what play raises fails that case's subtest."""
    with concurrent.futures.ThreadPoolExecutor(len(cases)) as pool:
        played = [(name, pool.submit(play, value)) for name, value in cases]
        for name, result in played:
            with test.subTest(name):
                result.result()


def expected_stdout(clears=True):
    """The transcript, with the marks of the stand-in's clears or none."""
    transcript = TRANSCRIPT if clears else TRANSCRIPT.replace(MARK, b"")
    return transcript.replace(b"\n", NEWLINE)


def command(cmd=None, program=None):
    """The command line that runs PROGRAM, or program, and on Windows with
    ComSpec naming the stand-in cmd, or cmd."""
    program = str(program or PROGRAM)
    if WITH_CMD is None:
        return RUNNER + [program]
    with_cmd, stand_in = WITH_CMD
    return RUNNER + [with_cmd, str(cmd or stand_in), program]


def skip_unless_the_runner_starts(test, locale):
    """Skips the test, or its subtest, when the runner cannot start the
    program in the locale (None for the runner's own) in this folder."""
    if locale is not None:
        reason = why_the_runner_cannot_start(RUNNER, command(), locale)
        if reason:
            test.skipTest(reason)


def windows():
    """Whether the program is a Windows one, which its tests start with
    with-cmd."""
    return WITH_CMD is not None


def run(stdin=b"", args=(), env=None, cmd=None, program=None, closed=(), preexec_fn=None,
        **kwargs):
    """Runs the program to its end and returns the CompletedProcess.  stdin
    is the bytes to send, a file, or None for standard input closed; closed
    names more descriptors to close in the child, and preexec_fn runs there
    after that."""
    if stdin is None:
        closed = (0, *closed)
        kwargs.update(stdin=subprocess.DEVNULL)
    elif isinstance(stdin, bytes):
        kwargs.update(input=stdin)
    else:
        kwargs.update(stdin=stdin)
    kwargs.setdefault("stdout", subprocess.PIPE)

    def in_the_child():
        for fd in closed:
            os.close(fd)
        if preexec_fn:
            preexec_fn()

    if closed or preexec_fn:
        kwargs["preexec_fn"] = in_the_child
    return subprocess.run(command(cmd, program) + list(args), stderr=subprocess.PIPE,
                          env=env or program_environment(), timeout=300, check=False, **kwargs)


def long_word():
    """A word far longer than any buffer a program might read it in."""
    return b"w" * (40 << 20)


# Standard input, and what it is meant to show.  Every one of them gives
# the whole transcript, and exit status 0.  One answer a line, two words on
# a line and a word of 40 MiB are Pauses' cases, which send the same bytes
# and check more.
def stdin_cases():
    return [
        ("any word will do", b"x\n2\nyes\n"),
        ("spaces and tabs before the words", b"   1\n\t1\n \t 1\n"),
        ("empty and blank lines between", b"\n\n1\n   \n1\n\n1\n"),
        ("more answers than pauses", b"1\n1\n1\n1\n1\n"),
        ("empty", b""),
        ("only whitespace", b" \t\r\v\f\n\n \n"),
        ("crlf line ends", b"1\r\n1\r\n1\r\n"),
        ("word then end of input", b"1"),
        ("nul and bytes above ascii", b"\x00\n\xff\xfe\n\xc3\xa9\n"),
    ]


# What the program is sent at its pauses, one step at a time: the bytes
# sent, and how many pauses they should have ended.  Before each step the
# program must be waiting, with all of its output up to that pause on
# standard output.
def pause_cases():
    return [
        ("one answer a line", [(b"1\n", 1), (b"1\n", 2), (b"1\n", 3)]),
        ("empty and blank lines keep it waiting",
         [(b"\n", 0), (b"   \n", 0), (b"1\n", 1), (b"\t\n1\n", 2), (b"1\n", 3)]),
        ("two words answer two pauses", [(b"1 1\n", 2), (b"1\n", 3)]),
        ("a word of 40 MiB answers one pause",
         [(long_word() + b"\n", 1), (b"1\n", 2), (b"1\n", 3)]),
        # On Windows, Ctrl-Z then Enter is how a console's user ends the
        # input, and from a pipe a Ctrl-Z anywhere ends it; elsewhere it is
        # a word, or part of one.
        ("Ctrl-Z at the start of a line",
         [(b"\x1a\n", 3)] if windows() else [(b"\x1a\n", 1), (b"1\n", 2), (b"1\n", 3)]),
        ("Ctrl-Z within a word",
         [(b"1\x1a2", 3)] if windows() else [(b"1\x1a2\n", 1), (b"1\n", 2), (b"1\n", 3)]),
    ]


def abridged(data):
    """Bytes as a failure shows them: the last of them, if many."""
    return repr(data) if len(data) <= 200 else f"{len(data)} bytes, ending {data[-120:]!r}"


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
        """The whole output with the stand-in's three marks, nothing on
        standard error and exit status 0."""
        self.assertEqual(result.stderr, b"")
        self.assertRanToItsEnd(result)

    def assertRanToItsEnd(self, result, clears=True):
        """The whole output, with the stand-in's marks or with none, and
        exit status 0."""
        self.assertEqual(result.stdout, expected_stdout(clears))
        self.assertEqual(result.returncode, 0)


class StandardInput(TranscriptCase):
    def test_every_input_gives_the_whole_transcript(self):
        for name, stdin in stdin_cases():
            with self.subTest(name):
                self.assertWholeTranscript(run(stdin))

    @unittest.skipIf(os.name == "nt", "closes standard input in the child (preexec_fn): POSIX only")
    def test_closed_standard_input(self):
        self.assertWholeTranscript(run(None))


class Arguments(TranscriptCase):
    def test_arguments_change_nothing(self):
        args = ["--help", "-x", "1 2", "", "*", "--", "cls"]
        self.assertWholeTranscript(run(b"1\n1\n1\n", args))


class Environment(TranscriptCase):
    def test_no_setting_changes_the_run(self):
        for name, locale, settings in environments():
            with self.subTest(name):
                skip_unless_the_runner_starts(self, locale)
                self.assertWholeTranscript(
                    run(b"1\n1\n1\n", env=program_environment(locale, **settings)))


class ClearFails(TranscriptCase):
    """The run goes on, and says nothing of its own, whatever clearing the
    screen does."""

    def test_a_clear_that_fails(self):
        # The stand-in writes its mark, then exits with CLEAR_STATUS.
        self.assertWholeTranscript(run(b"1\n1\n1\n", env=program_environment(CLEAR_STATUS="3")))

    def test_no_clear_to_run(self):
        with tempfile.TemporaryDirectory() as empty:
            if WITH_CMD is None:
                # sh finds no clear on PATH, and says so.
                result = run(b"1\n1\n1\n", env=program_environment(PATH=empty))
            else:
                # ComSpec names no program, and with-cmd leaves the C
                # runtime no other command processor to fall back on.
                result = run(b"1\n1\n1\n", cmd=Path(empty) / "cmd.exe")
        self.assertRanToItsEnd(result, clears=False)
        self.assertNotIn(b"loop-demo", result.stderr)


class RealClear(TranscriptCase):
    """The real clear, natively (Windows clears with cls, which reads no
    TERM)."""

    def test_with_no_term_it_complains(self):
        # With no TERM, clear writes nothing to standard output, and says
        # why on standard error, which the program leaves to it.
        result = run(b"1\n1\n1\n", env=program_environment(PATH=SYSTEM_PATH))
        self.assertRanToItsEnd(result, clears=False)
        self.assertNotEqual(result.stderr, b"", "clear's complaint did not reach standard error")
        self.assertNotIn(b"loop-demo", result.stderr)


@unittest.skipIf(os.name == "nt", "no /dev/full, and closes standard output in the child "
                 "(preexec_fn): POSIX only")
class WriteErrors(unittest.TestCase):
    """Output that cannot be written is reported after the run has ended; a
    reader that goes away ends the program with SIGPIPE, where there is
    one."""

    def test_failed_writes_are_reported(self):
        no_space = b"loop-demo: write error: No space left on device"
        utf8 = installed_utf8_locale()
        # Standard input, standard output (a device, or a pipe whose reader
        # has gone), the descriptors closed, the locale (None for the
        # runner's own), and the message.
        cases = [
            ("disk full", b"1\n1\n1\n", "/dev/full", (), None, no_space),
            # A read from a closed descriptor fails too, and the reason must
            # still be the write's.
            ("disk full, standard input closed", None, "/dev/full", (), None, no_space),
            ("standard output closed", b"1\n1\n1\n", os.devnull, (1,), None,
             b"loop-demo: write error: Bad file descriptor"),
            # The C library's messages are translated only in a program that
            # takes the locale from the environment; loop-demo does not.
            (f"disk full, LANGUAGE=de and LC_ALL={utf8}", b"1\n1\n1\n", "/dev/full", (),
             {"LANGUAGE": "de", "LC_ALL": utf8}, no_space),
            # Windows has no SIGPIPE: there the write fails, with a reason
            # that is the C runtime's (wine's msvcrt: Invalid argument).
            ("the reader has gone", b"1\n1\n1\n", None, (), None,
             re.compile(rb"loop-demo: write error: [^\r\n]+\r\n\Z") if windows() else None),
        ]
        for name, stdin, device, closed, locale, message in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as tmp, \
                    self.output(device) as stdout:
                skip_unless_the_runner_starts(self, locale)
                if locale and not any(path.exists() for path in GERMAN_LIBC_MESSAGES):
                    self.skipTest("no German translation of the C library's messages (Debian: "
                                  "libc-l10n), so nothing would be translated")
                if locale and utf8.startswith("C."):
                    self.skipTest(f"no UTF-8 locale installed but {utf8}, under which nothing "
                                  "is translated")
                # The stand-in logs each clear, since its output is lost too.
                # The log is named relative to the folder the program runs
                # in, which is the same folder on Linux and under wine.
                result = run(stdin, stdout=stdout, closed=closed, cwd=tmp,
                             env=program_environment(locale, CLEAR_LOG="clears"))
                log = Path(tmp) / "clears"
                clears = log.read_text() if log.exists() else ""
                if message is None:
                    # Ended by SIGPIPE at its first line, quietly, as Unix
                    # tools are.
                    self.assertEqual(result.returncode, -signal.SIGPIPE)
                    self.assertEqual(result.stderr, b"")
                    self.assertEqual(clears, "", "the run went on after SIGPIPE")
                    continue
                if isinstance(message, bytes):
                    self.assertEqual(result.stderr, message + NEWLINE)
                else:
                    self.assertRegex(result.stderr, message)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(clears, "cleared\n" * 3, "the run did not go on to its end")

    @staticmethod
    @contextlib.contextmanager
    def output(device):
        """The device opened for writing, or the writing end of a pipe whose
        reader has gone."""
        if device is not None:
            with open(device, "wb") as stdout:
                yield stdout
            return
        reader, writer = os.pipe()
        os.close(reader)
        try:
            yield writer
        finally:
            os.close(writer)


class Pauses(TranscriptCase):
    """Each pause waits for its answer with everything before it, its prompt
    too, on standard output: each answer is sent only once that has arrived
    through the pipe.  The cases run side by side, each its own program, so
    that their quiet windows overlap."""

    DEADLINE = 30.0  # seconds for the output before a pause to arrive
    QUIET = 0.5      # seconds in which output that should not come would

    def test_each_answer_is_sent_once_the_pause_shows(self):
        side_by_side(self, pause_cases(),
                     lambda steps: self.assertWholeTranscript(self.play(steps)))

    def play(self, steps):
        """Sends each step once the program waits at the pause before it;
        returns the CompletedProcess."""
        # The output up to each pause.
        shown = expected_stdout().split(MARK)
        before_pause = [MARK.join(shown[:n + 1]) for n in range(len(shown) - 1)]
        with tempfile.TemporaryFile() as err:
            proc = subprocess.Popen(command(), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                    stderr=err, env=program_environment())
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
                # The last answer ends the run, with standard input still
                # open.
                try:
                    returncode = proc.wait(timeout=self.DEADLINE)
                except subprocess.TimeoutExpired:
                    self.fail(f"still waiting {self.DEADLINE} s after the last answer, with "
                              f"{abridged(output.data)} on standard output")
                output.thread.join(self.DEADLINE)
                err.seek(0)
                return subprocess.CompletedProcess(proc.args, returncode, output.data, err.read())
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

    def test_word_larger_than_memory(self):
        if WHOLE_32_BIT_ADDRESS_SPACE:
            memory, limit_address_space = self.ADDRESS_SPACE_32_BIT, None
        else:
            import resource

            memory = self.LIMIT

            def limit_address_space():
                resource.setrlimit(resource.RLIMIT_AS, (self.LIMIT, self.LIMIT))

        # A file that is one hole reads as NUL bytes, which are no
        # whitespace: one word, twice the memory, that takes no disk.  The
        # program shares the file's offset, which then says how far it read.
        with tempfile.TemporaryFile() as word:
            word.truncate(2 * memory)
            result = run(word, preexec_fn=limit_address_space)
            read = os.lseek(word.fileno(), 0, os.SEEK_CUR)
        self.assertWholeTranscript(result)
        # The pause read the word for as long as memory lasted.  A string
        # that doubles as it grows fails to grow only once its buffer and
        # the new one, twice the size, no longer fit in the memory left:
        # here at 32 MiB of 64; under wine at 511 MiB of 2 GiB, a quarter,
        # since the next buffer, of 1 GiB, must be one free block of the
        # 32-bit address space, and wine's own mappings leave none that
        # large.  An eighth leaves room to spare.
        self.assertGreater(read, memory // 8,
                           f"the pause read only {read >> 20} MiB of the word, "
                           f"with {memory >> 20} MiB of memory")


class Package(TranscriptCase):
    """The ZIP that the package step makes, and the program in it."""

    def setUp(self):
        if PACKAGE is None:
            self.skipTest("no --package given")
        cpack, config_file, config, self.version = PACKAGE
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        made = subprocess.run([cpack, "--config", config_file, "-C", config, "-B", tmp.name],
                              capture_output=True, text=True, check=False)
        self.assertEqual(made.returncode, 0, made.stdout + made.stderr)
        self.zips = sorted(Path(tmp.name).glob("*.zip"))

    def test_holds_the_stripped_program_and_is_named_for_it(self):
        self.assertEqual(len(self.zips), 1, f"not one ZIP: {self.zips}")
        with zipfile.ZipFile(self.zips[0]) as package:
            top = self.zips[0].stem
            files = {info.filename: package.read(info) for info in package.infolist()
                     if not info.is_dir()}
        self.assertEqual(sorted(files), [f"{top}/README.md", f"{top}/bin/loop-demo.exe"])
        self.assertEqual(files[f"{top}/README.md"], (HERE.parent / "README.md").read_bytes())
        program = PortableExecutable(files[f"{top}/bin/loop-demo.exe"])
        self.assertEqual(self.zips[0].name, f"loop-demo-{self.version}-win{program.bits()}.zip")
        # A user downloads what runs, not what a debugger reads.
        self.assertEqual([name for name in program.section_names() if name.startswith(".debug")],
                         [], "the program in the ZIP is not stripped")

    def test_the_program_in_it_runs(self):
        with tempfile.TemporaryDirectory() as tmp:
            with zipfile.ZipFile(self.zips[0]) as package:
                package.extractall(tmp)
            program = Path(tmp) / self.zips[0].stem / "bin" / "loop-demo.exe"
            self.assertWholeTranscript(run(b"1\n1\n1\n", program=program))


def main():
    global RUNNER, PROGRAM, WITH_CMD, NEWLINE, WHOLE_32_BIT_ADDRESS_SPACE, PACKAGE
    parser = argparse.ArgumentParser(usage=__doc__.split("\n\n")[1].strip())
    parser.add_argument("--crlf", action="store_true")
    parser.add_argument("--32-bit", dest="whole_32_bit_address_space", action="store_true")
    parser.add_argument("--with-cmd", nargs=2)
    parser.add_argument("--package", nargs=4)
    parser.add_argument("--tests", action="append", default=[])
    parser.add_argument("command", nargs=argparse.REMAINDER)
    options = parser.parse_args()
    if not options.command:
        parser.error("no PROGRAM given")
    *RUNNER, PROGRAM = options.command
    WITH_CMD = options.with_cmd
    NEWLINE = b"\r\n" if options.crlf else b"\n"
    WHOLE_32_BIT_ADDRESS_SPACE = options.whole_32_bit_address_space
    PACKAGE = options.package
    exit_unless_built("end_to_end", command())
    run_tests("end_to_end", options.tests)


if __name__ == "__main__":
    main()
