#!/usr/bin/env python3
"""End-to-end tests of the built program, one case a run.

    end_to_end.py [--windows --bits 32|64] [--sanitized] --list
    end_to_end.py [--windows --bits 32|64 --with-cmd WITH_CMD CMD [--vc-runtime]
                  [--zip FOLDER --version VERSION]] [--sanitized]
                  CASE [RUNNER ...] PROGRAM

--windows, --bits and --sanitized say what kind of build PROGRAM is.
Which cases a build runs depends on its kind alone, and on whether this
host is a POSIX one, both known when the build is configured; each case
says which kinds it runs for as values of Kind's fields, checked when it
is registered.  --list prints them, for tests/CMakeLists.txt, as a JSON
list: for each case its name, what this machine lacks for it ("" where
nothing), and the fixtures it uses, which ctest must set up first (the
ZIP, which the_zip_made makes in --zip FOLDER).

Otherwise the case CASE runs PROGRAM, the loop-demo executable (under
RUNNER, such as wine, where one is given), each time in an environment set
here, not the host's.  Most cases run it with a stand-in for the clear
command that writes a mark (stand-in/clear_mark.hpp), so that standard
output shows exactly where the screen is cleared, and compare that byte for
byte with transcript.txt, which holds the mark there (transcript.py);
one, in_a_terminal, runs it in a tmux pane with the real clear.  Each case's
docstring says what it proves.  A case that stands in for a condition
(descriptors closed, a locale, no clear, a full disk) first shows that it
holds, where need be with a probe run as the program would be, and fails
saying so where it does not.  A case exits 0 when it passes and 1 when it
fails, saying why, also where the program has not done what it should
within DEADLINE, 60 s.  One that this machine lacks something for says
what, and exits 77: ctest takes that for a skip only where the build was
configured outside CI and the case lacked it then (tests/CMakeLists.txt
says so), and for a failure everywhere else.  Under CI it fails outright.

A Windows program writes each newline as CR LF and takes Ctrl-Z for the end
of its input.  It clears the screen with the command processor that
ComSpec names, so WITH_CMD starts it with ComSpec naming CMD, the stand-in
(see stand-in/); WITH_CMD also gives it no handle for a descriptor that a
case closes, since wine would open a file of its own there.  A 32-bit
one's memory runs out with its address space.
The sanitizers' runtime cannot start under an address-space limit.
"""

import argparse
import contextlib
import dataclasses
import errno
import functools
import json
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import textwrap
import threading
import typing
import zipfile
from pathlib import Path, PureWindowsPath

from checks import DEADLINE, Failed, abridged, check, same
from portable_executable import PortableExecutable
from terminal import Terminal, trimmed
try:
    from transcript import MARK, PAUSES, TRANSCRIPT, expected_output
except OSError as unread:
    sys.exit(f"end_to_end: cannot read {unread.filename}: {unread.strerror}")

HERE = Path(__file__).resolve().parent
STAND_IN = HERE / "stand-in"
WINDOWS_README = HERE.parent / "packaging" / "README.txt"
# An answer for each pause.
ANSWERS = b"1\n" * PAUSES
SKIPPED = 77  # the SKIP_RETURN_CODE of a case that may skip

# Where a POSIX system keeps its standard commands: sh and the real clear,
# which the program runs.  The tools of the tests' own (tmux, localedef)
# are the host's, found on its PATH.
SYSTEM_PATH = os.confstr("CS_PATH") if hasattr(os, "confstr") else os.defpath


@dataclasses.dataclass(frozen=True)
class Kind:
    """What decides which cases a build runs: all of it known when the
    build is configured."""

    windows: bool  # a Windows program: CR LF, Ctrl-Z, ComSpec, the ZIP
    whole_32_bit: bool  # a 32-bit Windows program, whose memory is its address space
    sanitized: bool  # whose sanitizers' runtime cannot start under an address-space limit
    posix_host: bool  # run on a POSIX system (under wine, for a Windows program)


KIND_FIELDS = {field.name for field in dataclasses.fields(Kind)}


@dataclasses.dataclass(frozen=True)
class Case:
    name: str
    play: typing.Callable  # play(program)
    # The kinds of build it runs for: those with these values of Kind's
    # fields; every kind where none is given.
    runs_for: typing.Mapping[str, bool]
    needs: typing.Optional[typing.Callable] = None  # what this machine lacks for it, or None
    uses: tuple = ()  # the fixtures it uses, of FIXTURES

    def runs(self, kind):
        return all(getattr(kind, field) == value for field, value in self.runs_for.items())

    def lacking(self):
        """What this machine lacks for the case, or None."""
        return self.needs() if self.needs else None


# The cases, by name.
CASES = {}
# What ctest sets up before a case that uses it, as tests/CMakeLists.txt
# names it: the option that says where, and what.
FIXTURES = {"zip": ("--zip", "the ZIP that the package step makes, made by the_zip_made")}


def register(name, play, runs_for, needs=None, uses=()):
    if not re.fullmatch(r"[a-z][a-z0-9_]*", name):
        sys.exit(f"end_to_end: a case may not be named {name!r}: lower case, digits and _")
    if name in CASES:
        sys.exit(f"end_to_end: two cases are named {name}")
    unknown = set(runs_for) - KIND_FIELDS
    if unknown or not all(isinstance(value, bool) for value in runs_for.values()):
        sys.exit(f"end_to_end: {name} runs for {runs_for}: each must be one of Kind's fields, "
                 f"{', '.join(sorted(KIND_FIELDS))}, with True or False")
    if set(uses) - set(FIXTURES):
        sys.exit(f"end_to_end: {name} uses {uses}: each must be one of {', '.join(FIXTURES)}")
    CASES[name] = Case(name, play, dict(runs_for), needs, tuple(uses))


def case(needs=None, uses=(), **runs_for):
    """Makes the function a case of its own name, run for the builds whose
    Kind has the values given, with the fixtures it uses set up first."""
    def add(play):
        register(play.__name__, play, runs_for, needs, uses)
        return play
    return add


def case_per_row(table):
    """Makes the function a case for each row of the table, named, and run
    for the kinds of build, that the row says."""
    def add(play):
        for row in table:
            register(row.name, functools.partial(play, row=row), row.runs_for, row.needs)
        return play
    return add


def cases_for(kind):
    """The cases that a build of the kind runs."""
    return [tested for tested in CASES.values() if tested.runs(kind)]


def under_ci():
    """Whether this runs under CI (CI set, as CI services and .ci/run set
    it), where every case must run."""
    return os.environ.get("CI", "").lower() not in ("", "0", "false")


def sanitizer_options():
    """The sanitizers' options, which the sanitize preset sets for its tests."""
    return {name: value for name, value in os.environ.items() if name.endswith("SAN_OPTIONS")}


def program_environment(**settings):
    """The environment the program runs in: PATH with the stand-in first, no
    TERM and no locale, nothing of the host's but the sanitizers' options
    and, on a Windows host, SystemRoot, which many programs there need in
    order to start; and the settings given."""
    env = {"PATH": os.pathsep.join([str(STAND_IN), SYSTEM_PATH]), **sanitizer_options()}
    if os.name == "nt":
        env["SYSTEMROOT"] = os.environ["SYSTEMROOT"]
    env.update(settings)
    return env


# Run in the program's place, it says on standard error which of the
# descriptors 0 and 1 it was started with open, as the stand-in cmd does for
# a Windows program.
DESCRIPTORS_PROBE = """import os
for fd in (0, 1):
    try:
        os.fstat(fd)
        state = "open"
    except OSError:
        state = "closed"
    os.write(2, f"{fd} {state}\\n".encode())
"""


def close_then(closed, preexec_fn):
    """In the child: closes the descriptors, then calls preexec_fn, if any."""
    for fd in closed:
        os.close(fd)
    if preexec_fn:
        preexec_fn()


@dataclasses.dataclass(frozen=True)
class Program:
    """The program under test, and what a case needs to know of its build."""

    kind: Kind
    runner: list  # what runs it, such as wine; empty for nothing
    path: Path
    with_cmd: typing.Optional[tuple] = None  # for Windows: WITH_CMD, and the stand-in CMD
    bits: typing.Optional[int] = None  # for Windows: the program's width
    vc_runtime: bool = False  # for Windows: whether it may take Visual C++'s runtime as DLLs
    zip: typing.Optional[Path] = None  # for Windows: the folder the ZIP is made in
    version: str = ""  # for Windows: the project's version, which names the ZIP

    def expected_stdout(self, clears=True):
        """The transcript, with the stand-in's marks or with none."""
        return expected_output(self.kind.windows, MARK if clears else b"")

    def command(self, cmd=None, path=None, closed=()):
        """The command line that runs the program, or the one at path; for
        Windows with ComSpec naming the stand-in cmd, or cmd, and with no
        handle for each descriptor in closed."""
        path = str(path or self.path)
        if not self.kind.windows:
            return [*self.runner, path]
        with_cmd, stand_in = self.with_cmd
        closing = [word for fd in closed for word in ("--close", str(fd))]
        return [*self.runner, with_cmd, *closing, str(cmd or stand_in), path]

    def run(self, stdin=ANSWERS, args=(), env=None, cmd=None, path=None, closed=(),
            preexec_fn=None, **kwargs):
        """Runs the program to its end; returns the CompletedProcess.  stdin
        is the bytes to send, a file, or None for standard input closed;
        closed names more descriptors to close, and preexec_fn runs in the
        child after that.  Where descriptors are closed, a probe run the same
        way first shows that they are."""
        if stdin is None:
            closed = (0, *closed)
            kwargs.update(stdin=subprocess.DEVNULL)
        elif isinstance(stdin, bytes):
            kwargs.update(input=stdin)
        else:
            kwargs.update(stdin=stdin)
        kwargs.setdefault("stdout", subprocess.PIPE)
        env = env or program_environment()
        if closed and not self.kind.windows:
            kwargs["preexec_fn"] = functools.partial(close_then, closed, preexec_fn)
        elif preexec_fn:
            kwargs["preexec_fn"] = preexec_fn
        command = self.command(cmd, path, closed)
        if closed:
            self.expect_closed(closed, command[:-1], env, kwargs)
        return subprocess.run(command + list(args), stderr=subprocess.PIPE, env=env,
                              timeout=DEADLINE, check=False, **kwargs)

    def expect_closed(self, closed, before, env, kwargs):
        """Fails unless a probe, run where the program would be (after the
        words before, with env and the same keyword arguments), finds each
        descriptor of closed closed.  A Windows program is given no handle
        for them by with-cmd: a descriptor closed before wine starts would be
        open again in the program, on a file that wine opened."""
        if self.kind.windows:
            command = [*before, self.with_cmd[1], "/handles"]
        else:
            command = [*before, sys.executable, "-I", "-S", "-c", DESCRIPTORS_PROBE]
        probe = {name: value for name, value in kwargs.items() if name != "input"}
        if "input" in kwargs:
            probe["stdin"] = subprocess.DEVNULL
        found = subprocess.run(command, stderr=subprocess.PIPE, env=env, timeout=DEADLINE,
                               check=False, **probe)
        said = found.stderr.decode(errors="replace")
        check(found.returncode == 0, f"the probe of the descriptors, {shlex.join(command)}, "
                                     f"exited {found.returncode}: {said.strip()}")
        for fd in closed:
            check(f"{fd} closed" in said.splitlines(),
                  f"descriptor {fd} is not closed in a program run as this case runs it: "
                  f"the probe says {said.split()}")

    def expect_whole_run(self, result, clears=True, stderr=b""):
        """The whole output, with the stand-in's marks or with none,
        the standard error given (None: any), and exit status 0."""
        same(result.stdout, self.expected_stdout(clears), "standard output")
        if stderr is not None:
            same(result.stderr, stderr, "standard error")
        same(result.returncode, 0, "exit status")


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

    def wait_for(self, expected):
        """Waits until the output holds as many bytes as expected, or parts
        from it, or ends; returns it."""
        with self.arrived:
            self.arrived.wait_for(lambda: len(self.data) >= len(expected) or self.ended
                                  or not expected.startswith(self.data), DEADLINE)
            return self.data

    def wait_for_end(self, expected):
        """Waits until the output ends, or parts from what is expected,
        more of it among what parts; returns it."""
        with self.arrived:
            self.arrived.wait_for(lambda: self.ended or not expected.startswith(self.data),
                                  DEADLINE)
            return self.data


def converse(program, steps):
    """Plays the user: sends each step's bytes only once all the output
    before the pause it answers, its prompt too, has come through the pipe,
    with standard input left open; each step gives how many pauses it has
    ended.  Output that parts from the transcript fails the case as it
    arrives; output that is still in the program's buffer while it waits
    never comes, and the case fails at its deadline."""
    shown = program.expected_stdout().split(MARK)
    before_pause = [MARK.join(shown[:n + 1]) for n in range(len(shown) - 1)]
    with tempfile.TemporaryFile() as err:
        proc = subprocess.Popen(program.command(), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=err, env=program_environment())
        output = Output(proc.stdout)
        try:
            for sent, ended in [(b"", 0), *steps]:
                if sent:
                    proc.stdin.write(sent)
                    proc.stdin.flush()
                if ended < len(before_pause):
                    same(output.wait_for(before_pause[ended]), before_pause[ended],
                         f"standard output at pause {ended + 1}")
            # Output past the transcript, such as a pause that it does not
            # have, fails at once, not at the deadline.
            whole = program.expected_stdout()
            same(output.wait_for_end(whole)[:len(whole) + 200], whole,
                 "standard output after the last answer")
            try:
                status = proc.wait(timeout=DEADLINE)
            except subprocess.TimeoutExpired:
                raise Failed(f"still running {DEADLINE} s after its last answer, with "
                             f"{abridged(output.data)} on standard output") from None
            output.thread.join(DEADLINE)
            err.seek(0)
            program.expect_whole_run(subprocess.CompletedProcess(proc.args, status, output.data,
                                                                 err.read()))
        except BrokenPipeError:
            raise Failed(f"ended before its answers, with {abridged(output.data)} on standard "
                         f"output") from None
        finally:
            proc.kill()
            proc.wait()
            with contextlib.suppress(OSError):
                proc.stdin.close()
            proc.stdout.close()


@case()
def each_answer_at_its_prompt(program):
    """Each pause waits with its prompt on standard output: std::cin is tied
    to std::cout."""
    converse(program, [(b"1\n", ended) for ended in range(1, PAUSES + 1)])


@case(windows=True)
def ctrl_z_ends_the_input(program):
    """A Windows program reads its input in text mode: from a pipe, a Ctrl-Z
    anywhere ends it, and with it every pause."""
    converse(program, [(b"1\x1a2", PAUSES)])


@case()
def arguments_change_nothing(program):
    """Whatever its arguments, options among them, the run is the same."""
    program.expect_whole_run(program.run(args=["--help", "-x", "1 2", "", "*", "--", "cls"]))


@case(posix_host=True)
def standard_input_closed(program):
    """With standard input closed, not merely empty, no pause waits, and the
    run goes on to its end, quietly."""
    program.expect_whole_run(program.run(None))


# Run in the program's place, it says what the C library makes of the
# locale that the environment names: that it cannot be loaded, or else its
# message for a full disk, in the locale's language.
LOCALE_PROBE = """import errno, locale, os
try:
    locale.setlocale(locale.LC_ALL, "")
except locale.Error:
    print("cannot be loaded")
else:
    print(os.strerror(errno.ENOSPC))
"""
NOT_LOADED = "cannot be loaded"


def c_library_under(program, env):
    """What the C library makes of the locale of env, for a program run so:
    NOT_LOADED, or its message for a full disk."""
    command = [*program.runner, sys.executable, "-I", "-S", "-c", LOCALE_PROBE]
    found = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, env=env,
                           timeout=DEADLINE, check=False)
    said = found.stdout.decode(errors="replace").strip()
    check(found.returncode == 0 and said, f"the probe of the locale, {shlex.join(command)}, "
                                          f"exited {found.returncode}: {found.stderr!r}")
    return said


NOT_INSTALLED = "xx_XX.UTF-8"  # a locale that no system has


@case(windows=False)
def locale_not_installed(program):
    """The program takes nothing from the locale, and runs in one that
    cannot be loaded.  (Under wine, wine needs a locale of its own.)"""
    env = program_environment(LANG=NOT_INSTALLED, LC_ALL=NOT_INSTALLED)
    same(c_library_under(program, env), NOT_LOADED,
         f"what the C library makes of the locale {NOT_INSTALLED}")
    program.expect_whole_run(program.run(env=env))


@case()
def no_clear_to_run(program):
    """The run goes on, and says nothing of its own, when the command that
    clears the screen cannot be run; what the command processor says of it
    reaches standard error, the user's one clue why the screen was not
    cleared."""
    with tempfile.TemporaryDirectory() as empty:
        if program.kind.windows:
            # ComSpec names no program, and with-cmd leaves the C runtime no
            # other command processor to fall back on: PATH is ComSpec's
            # folder alone, which is empty, and so is the current folder.
            same(os.listdir(empty), [], "the folder that ComSpec and PATH name")
            result = program.run(cmd=Path(empty) / "cmd.exe", cwd=empty)
        else:
            # sh finds no clear, as no builtin, function or command on PATH.
            env = program_environment(PATH=empty)
            found = program.run(b"", path="/bin/sh", args=["-c", "command -v clear"], env=env)
            check(found.returncode != 0 and not found.stdout,
                  f"sh finds a clear where this case runs the program: "
                  f"{found.stdout.decode(errors='replace').strip()}")
            result = program.run(env=env)
    program.expect_whole_run(result, clears=False, stderr=None)
    complaints = result.stderr.decode(errors="replace").splitlines()
    if program.kind.windows:
        same(complaints, [], "standard error")
    else:
        check(len(complaints) == PAUSES and all("clear" in line and "loop-demo" not in line
                                                for line in complaints),
              f"standard error: {result.stderr!r}, not sh's {PAUSES} complaints that it found "
              f"no clear")


def german_messages_missing():
    """What this machine lacks for a German locale of the test's own, in
    which the C library's messages are German; or None."""
    if not any(Path(folder, "de", "LC_MESSAGES", "libc.mo").exists()
               for folder in ("/usr/share/locale", "/usr/share/locale-langpack")):
        return ("no German translation of the C library's messages (Debian: libc-l10n, which "
                "locales brings; Ubuntu: language-pack-de-base)")
    if shutil.which("localedef") is None or not (
            Path("/usr/share/i18n/locales/de_DE").exists()
            and Path("/usr/share/i18n/charmaps/UTF-8.gz").exists()):
        return "no localedef, or no German locale's sources for it (Debian and Ubuntu: locales)"
    return None


def german_locale(tmp):
    """The settings of a German UTF-8 locale, made in tmp: under it, a
    program that took its locale from the environment would give the C
    library's messages in German."""
    locales = tmp / "locales"
    locales.mkdir()
    made = subprocess.run([shutil.which("localedef"), "-i", "de_DE", "-f", "UTF-8",
                           str(locales / "de_DE.UTF-8")],
                          env={"PATH": SYSTEM_PATH}, capture_output=True, text=True, check=False)
    # Exit status 1: made, with warnings.
    check(made.returncode in (0, 1) and (locales / "de_DE.UTF-8").is_dir(),
          f"localedef failed:\n{made.stdout}{made.stderr}")
    return {"LOCPATH": str(locales), "LC_ALL": "de_DE.UTF-8"}


def messages_in_german(program, env):
    """Fails unless the C library, for a program run in env, loads its
    locale and gives its messages in another language than English."""
    said = c_library_under(program, env)
    check(said not in (NOT_LOADED, NO_SPACE.removeprefix("loop-demo: write error: ")),
          f"the C library's message for a full disk, in the German locale made: {said!r}")


def refusal(fd):
    """The reason, as an errno name, that a write to the descriptor fails
    with; None where it is written."""
    try:
        os.write(fd, b"\n")
    except OSError as error:
        return errno.errorcode.get(error.errno, str(error.errno))
    return None


@contextlib.contextmanager
def output_to(where, refused):
    """Standard output for a write-error case: a device, or the writing end
    of a pipe whose reader has gone; a write to it must first fail with the
    reason refused (an errno name), or be written where that is None."""
    if where != PIPE_WITHOUT_READER:
        with open(where, "wb", buffering=0) as stdout:
            same(refusal(stdout.fileno()), refused, f"the failure of a write to {where}")
            yield stdout
        return
    reader, writer = os.pipe()
    os.close(reader)
    try:
        same(refusal(writer), refused, f"the failure of a write to {where}")
        yield writer
    finally:
        os.close(writer)


PIPE_WITHOUT_READER = "a pipe with no reader"
NO_SPACE = "loop-demo: write error: No space left on device"


def run_writing_to(program, stdout, refused, stdin=ANSWERS, closed=(), environment=None,
                   holds=None):
    """Runs the program with standard output a device, or a pipe whose
    reader has gone, which refuses a write as output_to() says; returns the
    CompletedProcess and the stand-in's log of each clear, since its output
    is lost too.  The log is named relative to the folder the program runs
    in, which is the same folder on Linux and under wine.  environment(tmp)
    makes settings, and holds(program, env), if any, shows what they must."""
    with tempfile.TemporaryDirectory() as tmp, output_to(stdout, refused) as output:
        settings = environment(Path(tmp)) if environment else {}
        env = program_environment(CLEAR_LOG="clears", **settings)
        if holds:
            holds(program, env)
        result = program.run(stdin, stdout=output, closed=closed, cwd=tmp, env=env)
        log = Path(tmp) / "clears"
        return result, log.read_text() if log.exists() else ""


@dataclasses.dataclass(frozen=True)
class WriteError:
    """Standard output that cannot be written, and what the program must
    report of it."""

    name: str
    stdout: str  # a device, or PIPE_WITHOUT_READER
    report: str  # the line on standard error, as a regular expression
    refused: typing.Optional[str] = "ENOSPC"  # why a write to it fails; None: it does not
    stdin: typing.Optional[bytes] = ANSWERS  # None: closed
    closed: tuple = ()  # descriptors closed in the child
    environment: typing.Optional[typing.Callable] = None  # environment(tmp): settings
    holds: typing.Optional[typing.Callable] = None  # holds(program, env): fails unless so
    # /dev/full, and closing descriptors in the child, need a POSIX host.
    runs_for: typing.Mapping[str, bool] = dataclasses.field(
        default_factory=lambda: {"posix_host": True})
    needs: typing.Optional[typing.Callable] = None


# Output that cannot be written is reported once the run has gone on to its
# end, with the write's reason, and exit status 1.
WRITE_ERRORS = [
    WriteError(name="disk_full", stdout="/dev/full", report=NO_SPACE),
    # The failed reads from a closed descriptor must not lend it their reason.
    WriteError(name="disk_full_and_standard_input_closed", stdout="/dev/full", report=NO_SPACE,
               stdin=None),
    WriteError(name="standard_output_closed", stdout=os.devnull, refused=None, closed=(1,),
               report="loop-demo: write error: Bad file descriptor"),
    # The reason is the C library's, in English under any locale (a Windows
    # C runtime has only English).
    WriteError(name="disk_full_in_german", stdout="/dev/full", report=NO_SPACE,
               environment=german_locale, holds=messages_in_german,
               needs=german_messages_missing,
               runs_for={"posix_host": True, "windows": False}),
    # Windows has no SIGPIPE: a reader that goes away makes the write fail,
    # with the C runtime's reason (wine's msvcrt: Invalid argument).
    WriteError(name="reader_gone_is_a_write_error", stdout=PIPE_WITHOUT_READER, refused="EPIPE",
               report=r"loop-demo: write error: [^\r\n]+",
               runs_for={"posix_host": True, "windows": True}),
]


@case_per_row(WRITE_ERRORS)
def write_error(program, row):
    """Standard output that cannot be written: the report that the row
    says, after a run that went on to its end."""
    result, clears = run_writing_to(program, row.stdout, row.refused, row.stdin, row.closed,
                                    row.environment, row.holds)
    newline = "\r\n" if program.kind.windows else "\n"
    check(re.fullmatch((row.report + newline).encode(), result.stderr),
          f"standard error: {result.stderr!r}, not {row.report!r}")
    same(result.returncode, 1, "exit status")
    same(clears, "cleared\n" * PAUSES, "the clears, once the run went on to its end")


@case(posix_host=True, windows=False)
def reader_gone_ends_it_by_sigpipe(program):
    """A reader that goes away ends the program with SIGPIPE at its first
    line, quietly, as it ends Unix tools: no report, and no clear."""
    result, clears = run_writing_to(program, PIPE_WITHOUT_READER, "EPIPE")
    same(result.returncode, -signal.SIGPIPE, "exit status")
    same(result.stderr, b"", "standard error")
    same(clears, "", "the clears after SIGPIPE")


def expect_word_to_outgrow(program, memory, limit_memory=None):
    """A word of twice the memory the program may use: the pause gives up on
    it, and the run goes on to its end.  limit_memory runs in the child."""
    # A file that is one hole reads as NUL bytes, which are no whitespace:
    # one word that takes no disk where the file system keeps holes (NTFS
    # does not).  The program shares the file's offset, which then says how
    # far it read.
    with tempfile.TemporaryFile() as word:
        word.truncate(2 * memory)
        result = program.run(word, preexec_fn=limit_memory)
        read = os.lseek(word.fileno(), 0, os.SEEK_CUR)
    program.expect_whole_run(result)
    # The pause read the word for as long as memory lasted.  A string that
    # doubles as it grows fails to grow once its buffer and the next one,
    # twice the size, no longer fit in the memory left: at 32 MiB of a
    # 64 MiB limit; under wine at 511 MiB of 2 GiB, since the next buffer,
    # of 1 GiB, must be one free block of the 32-bit address space, and
    # wine's own mappings leave none that large.  An eighth leaves room to
    # spare.
    check(read > memory // 8, f"the pause read only {read >> 20} MiB of the word, "
                              f"with {memory >> 20} MiB of memory")
    # And memory ran out before the word did: the pause did not read it to
    # its end.
    check(read < 2 * memory, f"the pause read the whole word, {read >> 20} MiB, with "
                             f"{memory >> 20} MiB of memory")


@case(posix_host=True, windows=False, sanitized=False)
def word_larger_than_a_memory_limit(program):
    """A word that outgrows an address-space limit of 64 MiB (under which
    the sanitizers' runtime cannot start)."""
    import resource

    memory = 64 << 20

    def limit_address_space():
        resource.setrlimit(resource.RLIMIT_AS, (memory, memory))

    expect_word_to_outgrow(program, memory, limit_address_space)


@case(windows=True, whole_32_bit=True)
def word_larger_than_the_address_space(program):
    """A word that outgrows a 32-bit Windows program's whole address space,
    2 GiB."""
    expect_word_to_outgrow(program, 2 << 30)


# DLLs of Windows itself, the C runtimes among them: msvcrt, and the
# Universal CRT of Windows 10 and later (ucrtbase and its api-ms-win-crt-*
# API sets).  Anything else (libstdc++-6.dll, libgcc_s_dw2-1.dll,
# libwinpthread-1.dll, vcruntime140.dll, ...) would have to be shipped with
# the program.  With --vc-runtime, Visual C++'s runtime DLLs too.
WINDOWS_DLLS = re.compile(r"kernel32|user32|advapi32|ntdll|msvcrt|ucrtbase"
                          r"|api-ms-win-crt-[a-z0-9-]+-l1-1-0")
VC_RUNTIME_DLLS = re.compile(r"vcruntime140(_1)?d?|msvcp140d?|ucrtbased")


@case(windows=True)
def runs_on_a_bare_windows(program):
    """A console program of the width the build asked for, that needs no DLL
    beyond those that Windows ships."""
    executable = PortableExecutable(program.path.read_bytes())
    same(executable.bits(), program.bits, "the program's width in bits")
    same(executable.subsystem, 3, "the subsystem (IMAGE_SUBSYSTEM_WINDOWS_CUI is 3)")
    imported = executable.imported_dlls()
    check("kernel32.dll" in imported, f"it imports no kernel32.dll: {imported}")
    foreign = [dll for dll in imported if not WINDOWS_DLLS.fullmatch(dll.removesuffix(".dll"))
               and not (program.vc_runtime
                        and VC_RUNTIME_DLLS.fullmatch(dll.removesuffix(".dll")))]
    same(foreign, [], "the DLLs it imports that Windows does not ship")


def release_zip_name(bits):
    """The name of the ZIP of a program of the width, as .ci/release.py
    zip-name gives the release's, the 32-bit one's."""
    command = [sys.executable, str(HERE.parent / ".ci" / "release.py"), "zip-name"]
    named = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                           check=False)
    name = named.stdout.strip()
    check(named.returncode == 0 and name.endswith("-win32.zip"),
          f"{shlex.join(command)} gives no ZIP's name of a 32-bit program: "
          f"{(named.stderr or name).strip()!r}")
    return name.removesuffix("-win32.zip") + f"-win{bits}.zip"


@case(uses=("zip",), windows=True)
def the_zip(program):
    """The ZIP that the package step makes (the_zip_made, a fixture, makes
    it as that does): named as the release's (win64 for a 64-bit program),
    with the stripped program in bin\\ and a page for the one who has only
    the ZIP, each of whose commands names a program of the ZIP, which
    runs."""
    zips = sorted(program.zip.glob("*.zip"))
    same(len(zips), 1, f"the number of ZIPs made, {zips}")
    check(zipfile.is_zipfile(zips[0]), f"{zips[0]} is not a ZIP")
    top = zips[0].stem
    with tempfile.TemporaryDirectory() as tmp, zipfile.ZipFile(zips[0]) as package:
        files = sorted(info.filename for info in package.infolist() if not info.is_dir())
        same(files, [f"{top}/README.txt", f"{top}/bin/loop-demo.exe"], "what the ZIP holds")
        page = package.read(f"{top}/README.txt")
        packed = PortableExecutable(package.read(f"{top}/bin/loop-demo.exe"))
        package.extractall(tmp)
        same(zips[0].name, release_zip_name(packed.bits()), "the ZIP's name")
        # A user downloads what runs, not what a debugger reads.
        same(packed.symbols, 0, "the symbols of the program in the ZIP")
        # The repository's page, with the project's version, and the CR LF
        # of a Windows text file, whichever line ends its checkout has.
        expected = (WINDOWS_README.read_bytes()
                    .replace(b"@PROJECT_VERSION@", program.version.encode())
                    .replace(b"\r\n", b"\n").replace(b"\n", b"\r\n"))
        same(page, expected, "the ZIP's README.txt")
        # Its version is the project's, which no release may leave behind:
        # the page's source names none but through @PROJECT_VERSION@.
        versions = sorted(set(re.findall(rb"\b\d+\.\d+\.\d+\b", page)))
        same(versions, [program.version.encode()], "the versions that the ZIP's README.txt names")
        same(re.findall(r"\b\d+\.\d+\.\d+\b", WINDOWS_README.read_text()), [],
             "the versions that packaging/README.txt names of its own")
        # Each command that it gives, typed in the ZIP's folder in Command
        # Prompt or in PowerShell, names the program, which runs.  Command
        # Prompt parts folders with backslashes alone, and ends a command's
        # name at a slash, which starts a switch; PowerShell takes either.
        commands = ([(command, command.split("/")[0].split("\\")) for command in
                     re.findall(r"^    (\S+\.exe)\r$", page.decode(), re.MULTILINE)]
                    + [(command, PureWindowsPath(command).parts) for command in
                       re.findall(r"\(In PowerShell: (\S+)\)", page.decode())])
        check(commands, "the ZIP's README.txt gives no command that runs the program")
        for command, parts in commands:
            typed = Path(tmp, top, *parts)
            check(typed.is_file(), f"the ZIP's README.txt says to type {command}, which names "
                                   f"no file of the ZIP")
            program.expect_whole_run(program.run(path=typed))


@case()
def the_zip_page_quotes_the_program(program):
    """What the ZIP's page quotes of the program's words is theirs, line for
    line."""
    lines = TRANSCRIPT.decode().replace(MARK.decode(), "\n").split("\n")
    for quoted in re.findall(r'"([^"]*)"', WINDOWS_README.read_text()):
        quoted = " ".join(quoted.split())
        check(quoted in lines or quoted.startswith("loop-demo: write error: "),
              f"the ZIP's README.txt quotes \"{quoted}\", which the program does not write")


def tmux_missing():
    return None if shutil.which("tmux") else "tmux is not installed"


@case(needs=tmux_missing, posix_host=True)
def in_a_terminal(program):
    """The program in a real terminal, the one pane of a tmux server of its
    own, with the real clear (under wine, wine's console and its cls): each
    pause waits with its prompt on the screen, and each answer, typed with
    send-keys, clears the screen before the next count, as capture-pane
    reads it."""
    # The screen just before each clear, and at the end.
    screens = [trimmed(piece.decode().split("\n")) for piece in TRANSCRIPT.split(MARK)]
    # Ended by a signal, it ends its tmux server first (in the finally
    # below): that lives on by itself, and so would the program in its pane.
    for number in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(number, lambda number, _: sys.exit(128 + number))
    with tempfile.TemporaryDirectory() as tmp:
        term = Terminal(shutil.which("tmux"), tmp, [*program.runner, str(program.path)],
                        {"PATH": SYSTEM_PATH, **sanitizer_options()})
        try:
            term.show(screens[0], "the first screen, up to its prompt")
            if program.runner:
                # wine's console takes the terminal, in raw mode, at its own
                # pace, maybe after the program's first lines: until then the
                # terminal would turn Enter into a newline, which the console
                # takes for a character like any other.
                term.wait_for(term.raw, "wine's console did not take the terminal")
            for number in range(1, PAUSES + 1):
                term.type_line("1")
                term.show(screens[number], f"screen {number + 1} alone, after answer {number}",
                          screens[number - 1], may_end=number == PAUSES)
            term.wait_for(lambda: term.exit_status() is not None, "the program did not end",
                          may_end=True)
            same(term.exit_status(), 0, "exit status")
        finally:
            term.tmux("kill-server", check=False)


def main():
    parser = argparse.ArgumentParser(
        description=__doc__.split("\n\n", 2)[2],
        # The docstring's usage lines, each under the first's command, as
        # argparse's "usage: " leads them.
        usage=textwrap.dedent(__doc__.split("\n\n")[1]).strip().replace("\n", "\n       "),
        formatter_class=argparse.RawDescriptionHelpFormatter)
    kind = parser.add_argument_group("the kind of build")
    kind.add_argument("--windows", action="store_true", help="PROGRAM is a Windows program")
    kind.add_argument("--bits", type=int, choices=[32, 64],
                      help="the width of the Windows program: with 32, a program whose memory "
                           "runs out with its address space")
    kind.add_argument("--sanitized", action="store_true",
                      help="PROGRAM is built with the sanitizers")
    windows = parser.add_argument_group("for a Windows program")
    windows.add_argument("--with-cmd", nargs=2, metavar=("WITH_CMD", "CMD"),
                         help="WITH_CMD starts the program with ComSpec naming CMD, the "
                              "stand-in command processor")
    windows.add_argument("--vc-runtime", action="store_true",
                         help="the program may take Visual C++'s runtime as DLLs")
    windows.add_argument("--zip", type=Path, metavar="FOLDER",
                         help="the folder that the_zip_made makes the ZIP in")
    windows.add_argument("--version", default="",
                         help="the project's version, which names the ZIP and its page")
    parser.add_argument("--list", action="store_true",
                        help="list the cases that this kind of build runs, and exit")
    parser.add_argument("case", nargs="?", metavar="CASE", help="the case to run")
    parser.add_argument("command", nargs=argparse.REMAINDER, metavar="[RUNNER ...] PROGRAM",
                        help="what runs the program, such as wine, and the program")
    options = parser.parse_args()
    if options.windows and options.bits is None:
        parser.error("--windows needs --bits")
    kind = Kind(options.windows, options.windows and options.bits == 32, options.sanitized,
                os.name == "posix")
    cases = {tested.name: tested for tested in cases_for(kind)}
    if options.list:
        print(json.dumps([{"name": tested.name, "lacking": tested.lacking() or "",
                           "fixtures": list(tested.uses)} for tested in cases.values()],
                         indent=1))
        return
    if options.case is None:
        parser.error("no CASE given; --list lists the cases for this kind of build")
    if options.case not in cases:
        parser.error(f"no case {options.case!r} for this kind of build; --list lists them")
    if not options.command:
        parser.error("no PROGRAM given")
    *runner, path = options.command
    # PROGRAM is a file; one that runs with no RUNNER is also executable.
    if not os.path.exists(path):
        parser.error(f"PROGRAM {path}: no such file (built yet?)")
    if not os.path.isfile(path):
        parser.error(f"PROGRAM {path} is not a file")
    if not runner and not os.access(path, os.X_OK):
        parser.error(f"PROGRAM {path} cannot be run: it is not executable")
    if kind.windows and not options.with_cmd:
        parser.error("--windows needs --with-cmd")
    if options.zip and not options.version:
        parser.error("--zip needs --version")
    tested = cases[options.case]
    for fixture in tested.uses:
        option, what = FIXTURES[fixture]
        if getattr(options, option.lstrip("-")) is None:
            parser.error(f"{tested.name} needs {option}: {what}")
    program = Program(kind, runner, Path(path).absolute(), options.with_cmd, options.bits,
                      options.vc_runtime, options.zip, options.version)
    lacking = tested.lacking()
    # ctest takes 77 for a skip only where configuring outside CI allowed
    # it; under CI the case also fails here, so that neither alone decides.
    if lacking and under_ci():
        sys.exit(f"end_to_end: {tested.name} cannot run on this machine, and under CI every "
                 f"case must: {lacking}")
    if lacking:
        print(f"end_to_end: {tested.name} cannot run on this machine: {lacking}")
        sys.exit(SKIPPED)
    try:
        tested.play(program)
    except Failed as reason:
        sys.exit(f"end_to_end: {tested.name}: {reason}")
    except subprocess.TimeoutExpired as hung:
        sys.exit(f"end_to_end: {tested.name}: still running after {hung.timeout} s: "
                 f"{shlex.join(map(str, hung.cmd))}")
    except FileNotFoundError as missing:
        sys.exit(f"end_to_end: {tested.name}: {missing.filename}: not found (built yet?)")
    except OSError as error:
        sys.exit(f"end_to_end: {tested.name}: {error.filename or 'a file'}: {error.strerror}")
    print(f"end_to_end: {tested.name}: passed")


if __name__ == "__main__":
    main()
