#!/usr/bin/env python3
"""What a run of loop-demo costs, and how the cost grows with its input.

    bench/bench.py [--program PATH] [--runs N] [--mib N] [--wc-locale LOCALE]

Builds the release build of loop-demo (or takes PATH) and, in the same
build (with PATH too), its own three programs (programs.cmake): a reference
reader (reference.cpp), a yardstick C program, and a helper that measures
each run (measure.c).  It makes its inputs, all in a temporary folder, and
prints one table:

1. a word of N MiB (default 256), then an answer for each pause after the
   first: wall time against the reference reader's on the same file, and
   peak resident memory above that of a run with empty input, as a
   multiple of the word's size;
2. N MiB of spaces, tabs and newlines, then an answer for each pause: wall
   time against the reference reader's, and peak resident memory;
3. a whole run with empty input: wall time against the yardstick C
   program, which writes the same bytes (tests/transcript.txt's, from which
   bench.py writes its source), in the same pieces, each flushed, and makes
   the same `system("clear")` call wherever the transcript clears the
   screen.

The reference reader reads the words as `std::cin >> word` does, at the
least cost: standard input in blocks of BUFSIZ bytes with read(2), each
scanned once by the C++ library's own test for whitespace, each word kept
in a std::string.  It is built by the same compiler, with the same options,
against the same C++ library as loop-demo: the ratio of loop-demo's time to
it is how well loop-demo reads, whatever the release of the compiler, the
library or any other program.  `wc -w`'s time on the same file, run in the
locale that --wc-locale names, which must be one that this machine has, is
shown for information, with loop-demo's time over it: it is another
program, whose speed changes between its releases.

Each command runs under the measuring helper, which writes down its wall
time and peak resident memory apart from its output: a child of this
Python process would count the interpreter's memory as its own.  The tests'
stand-in clear (tests/stand-in/clear), which writes "[clear]", comes first
on PATH.  Each ratio is the median over runs that alternate the commands,
so that a noisy machine slows each alike.

Each figure has a bound beside it.  A figure past its bound is marked with
"!", and the exit status is then 1, but for a time at another size than the
default.  The memory bounds hold at any size.  The time bounds are for the
default size: at a smaller size, the fixed cost of a run of loop-demo
(starting it and clearing the screen, some milliseconds), which the
reference reader has not, is a larger share of each time, and a ratio may
pass its bound.  Each bound stands between loop-demo's figures and those
of a slower reading; the README's section "Benchmark" gives both, as
measured on one machine.

Before it measures, it checks that the program and the yardstick C program
write, with empty input, what tests/transcript.txt holds, the stand-in's
marks where each clears the screen; each run of loop-demo and of the
yardsticks must write what it did there (the reference reader, the length
of each word it read), and exit 0.  Where one does not, or where it cannot
build or run what it needs, it stops with exit status 1, saying so in one
line; an argument that it cannot take is a usage error, exit status 2.
"""

import argparse
import json
import locale
import os
import platform
import re
import shutil
import stat
import statistics
import subprocess
import sys
import tempfile
from collections import namedtuple
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests"))
try:
    import transcript  # noqa: E402
except OSError as error:
    sys.exit(f"bench.py: cannot read {error.filename}: {error.strerror}")
from checks import parted_at  # noqa: E402

TRANSCRIPT = transcript.TRANSCRIPT.decode()
# The tests' stand-in clear, which writes MARK where the screen would be
# cleared.
STAND_IN = ROOT / "tests" / "stand-in"
MARK = transcript.MARK.decode()
# An answer for each pause, one where the transcript clears the screen.
ANSWER = b"1\n"
PAUSES = transcript.PAUSES
MIB = 1 << 20
DEFAULT_MIB = 256
# Adds bench's programs to loop-demo's build.
PROGRAMS_CMAKE = ROOT / "bench" / "programs.cmake"

# The bounds, by the name of their figure: each bound, and whether the
# figure is a time, whose bound holds at the default size alone.
BOUNDS = {
    "word time ratio": (1.6, True),  # to the reference reader's
    "word peak memory": (2.1, False),  # times the word, above an empty run's peak
    "whitespace time ratio": (2.5, True),  # to the reference reader's
    "whitespace peak memory": (8, False),  # MiB
    "whole run time ratio": (1.2, True),  # to the yardstick C program's
}

# What compare() finds for its commands: the median time of each, the
# median of the first's time over the second's, and the median of the
# first's peak resident bytes.
Compared = namedtuple("Compared", "times ratio peak")


class Stop(Exception):
    """Why bench.py cannot go on, in one line: exit status 1."""
    status = 1


class Usage(Stop):
    """An argument that bench.py cannot take: exit status 2."""
    status = 2


def yardstick_c():
    """The C yardstick's source: the program's output, written as the
    program writes it, each piece flushed: a line as it ends, a heading with
    the two newlines that open it, and a prompt as its pause clears the
    screen (the stand-in's marks)."""
    mark = re.escape(MARK)
    pieces = re.findall(rf"\n*(?:(?!{mark})[^\n])*(?:\n|(?={mark})|$)|{mark}", TRANSCRIPT)
    writes = []
    for piece in filter(None, pieces):
        if piece == MARK:
            writes.append('    (void)!system("clear");')
        else:
            writes.append(f"    fputs({json.dumps(piece)}, stdout); fflush(stdout);")
    return ("#include <stdio.h>\n#include <stdlib.h>\n\nint main(void)\n{\n"
            + "\n".join(writes) + "\n    return 0;\n}\n")


def parting(written, wanted):
    """Where written parts from wanted, and what each holds there."""
    at = parted_at(written, wanted)
    return f"from byte {at}, {written[at:at + 40]!r} where it must write {wanted[at:at + 40]!r}"


class Command:
    """A command to time: its name in the table and in messages, its
    arguments, its environment, and what it must write to standard output,
    where that is checked."""

    def __init__(self, name, argv, env, writes=None):
        self.name, self.argv, self.env, self.writes = name, [str(a) for a in argv], env, writes


def outcome(command, stdin_name, report, stdout, stderr):
    """A run's wall time and peak resident bytes, from the measuring
    helper's report; Stop where the report is not of its form, or the run
    did not exit 0, or did not write what it must."""
    found = re.fullmatch(r"([0-9]+\.[0-9]+) ([0-9]+) (status|signal) ([0-9]+)\n", report)
    if not found:
        raise Stop(f"the measuring helper's report is not \"SECONDS KIB status|signal N\": "
                   f"{report!r}")
    wall, peak_kib, how, number = found.groups()
    run = f"{command.name}, {' '.join(command.argv)}"
    if (how, number) != ("status", "0"):
        ended = f"exited with status {number}" if how == "status" else (
            f"was killed by signal {number}")
        raise Stop(f"{run}, {ended} on {stdin_name}" + (f": {stderr}" if stderr else ""))
    if command.writes is not None and stdout != command.writes:
        raise Stop(f"{run}, on {stdin_name}, wrote other than it must: "
                   f"{parting(stdout, command.writes)}")
    return float(wall), int(peak_kib) * 1024


class Measure:
    """Runs commands under the measuring helper (measure.c), which writes
    its report to a file of its own."""

    def __init__(self, helper, tmp):
        self.helper = helper
        self.report = tmp / "report"

    def run(self, command, stdin_path):
        """Runs command once, with stdin_path as its standard input; returns
        (wall seconds, peak resident bytes)."""
        with open(stdin_path, "rb") as stdin:
            result = subprocess.run([self.helper, self.report, *command.argv], stdin=stdin,
                                    capture_output=True, env=command.env)
        # The command's standard error, on one line.
        stderr = " ".join(result.stderr.decode(errors="replace").split())
        if result.returncode != 0:
            raise Stop(f"measuring {command.name} failed: {stderr}")
        return outcome(command, stdin_path.name, self.report.read_text(), result.stdout, stderr)

    def compare(self, commands, stdin_path, runs):
        """Runs the commands in turn, runs times over, so that a noisy
        machine slows each alike (see Compared)."""
        times = [[] for _ in commands]
        ratios, peaks = [], []
        for _ in range(runs):
            for command, its_times in zip(commands, times):
                wall, peak = self.run(command, stdin_path)
                its_times.append(wall)
                if command is commands[0]:
                    peaks.append(peak)
            ratios.append(times[0][-1] / times[1][-1])
        return Compared([statistics.median(t) for t in times], statistics.median(ratios),
                        statistics.median(peaks))


def figures(word, space, run, mib):
    """The bounded figures (BOUNDS), from what compare() found on the word,
    the whitespace and the whole run, at mib MiB."""
    return {
        "word time ratio": word.ratio,
        "word peak memory": (word.peak - run.peak) / (mib * MIB),
        "whitespace time ratio": space.ratio,
        "whitespace peak memory": space.peak / MIB,
        "whole run time ratio": run.ratio,
    }


def verdict(figures, mib):
    """The names of the figures past their bounds, and of those past them
    that fail the run: a memory figure at any size, a time at the default
    size alone."""
    past = [name for name, (bound, _) in BOUNDS.items() if figures[name] > bound]
    failing = [name for name in past if not BOUNDS[name][1] or mib == DEFAULT_MIB]
    return past, failing


def run_step(what, command):
    """Runs a step of the set-up, quietly; where it fails, its output, which
    says what went wrong, goes to standard error, and then a line that says
    which step it was."""
    try:
        result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    except OSError as error:
        raise Stop(f"{what} failed: cannot run {command[0]}: {error.strerror}")
    status = result.returncode
    if status != 0:
        sys.stderr.buffer.write(result.stdout)
        sys.stderr.flush()
        ended = f"exited with status {status}" if status > 0 else f"was killed by signal {-status}"
        raise Stop(f"{what} failed: {command[0]} {ended}")


def build(tmp, program):
    """Builds bench's programs, and loop-demo's release build unless program
    is given, with the CMake generator that CMAKE_GENERATOR names, or else
    Ninja where it is installed; returns (loop-demo, the reference reader,
    the yardstick C program, the measuring helper)."""
    build, installed = tmp / "build", tmp / "installed"
    yardstick = tmp / "yardstick.c"
    yardstick.write_text(yardstick_c())
    generator = [] if os.environ.get("CMAKE_GENERATOR") or not shutil.which("ninja") else [
        "-G", "Ninja"]
    # A multi-config generator takes the build type at build time instead.
    run_step("configuring loop-demo and bench's programs", [
        "cmake", "-S", str(ROOT), "-B", str(build), *generator, "-DCMAKE_BUILD_TYPE=Release",
        "-DBUILD_TESTING=OFF", f"-DCMAKE_PROJECT_INCLUDE={PROGRAMS_CMAKE}",
        f"-DBENCH_YARDSTICK={yardstick}", "--no-warn-unused-cli"])
    ours = ["bench-reference", "bench-yardstick", "bench-measure"]
    targets = ["--target", *ours] if program else []
    run_step("building bench's programs" + ("" if program else " and loop-demo"),
             ["cmake", "--build", str(build), "--config", "Release", *targets])
    install = ["cmake", "--install", str(build), "--config", "Release", "--prefix",
               str(installed)]
    run_step("installing bench's programs", [*install, "--component", "bench"])
    if not program:
        run_step("installing loop-demo", install)
        program = installed / "bin" / "loop-demo"
    return (program, *(installed / "bench" / name for name in ours))


def written_with_empty_input(path, env):
    """What the program at path writes to standard output with empty input,
    cut one byte after the transcript's length."""
    limit = len(TRANSCRIPT.encode()) + 1
    with subprocess.Popen([path], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, env=env) as process:
        written = process.stdout.read(limit)
        if len(written) == limit:
            process.kill()
    return written


def check_writes(what, path, env):
    """Stops where the program at path does not write, with empty input,
    what loop-demo writes: the transcript, with the stand-in's marks where
    it clears the screen.  One that cannot be run, given as --program, is a
    usage error."""
    try:
        written = written_with_empty_input(path, env)
    except OSError as error:
        if what == "the program":
            raise Usage(f"argument --program: cannot run {path}: {error.strerror}")
        raise Stop(f"cannot run {what}, {path}: {error.strerror}")
    expected = TRANSCRIPT.encode()
    if written != expected:
        raise Stop(f"{what}, {path}, does not write what loop-demo writes "
                   f"(tests/transcript.txt): {parting(written, expected)}")


def write_inputs(tmp, mib):
    """The word, the whitespace and the empty input, in tmp."""
    word, space, empty = tmp / "word", tmp / "whitespace", tmp / "empty"
    try:
        with open(word, "wb") as f:
            chunk = b"w" * MIB
            for _ in range(mib):
                f.write(chunk)
            f.write(b"\n" + ANSWER * (PAUSES - 1))
        with open(space, "wb") as f:
            chunk = (b" \t \n" * (MIB // 4))
            for _ in range(mib):
                f.write(chunk)
            f.write(ANSWER * PAUSES)
        empty.write_bytes(b"")
    except OSError as error:
        raise Stop(f"cannot write the inputs in {tmp}: {error.strerror}")
    return word, space, empty


def machine():
    model = platform.processor() or "unknown processor"
    try:
        for line in Path("/proc/cpuinfo").read_text().splitlines():
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    return f"{model}, {os.cpu_count()} cores"


def positive(text):
    """A whole number of at least 1, for --runs and --mib."""
    try:
        number = int(text)
    except ValueError:
        number = 0
    if number < 1:
        raise argparse.ArgumentTypeError(f"{text!r} is not a whole number of at least 1")
    return number


def a_program(text):
    """A file that can be run, for --program."""
    path = Path(text)
    try:
        mode = path.stat().st_mode
    except OSError as error:
        raise argparse.ArgumentTypeError(f"{error.strerror.lower()}: {path}")
    if stat.S_ISDIR(mode):
        raise argparse.ArgumentTypeError(f"a folder, not a program: {path}")
    if not os.access(path, os.X_OK):
        raise argparse.ArgumentTypeError(f"not a program that can be run: {path}")
    return path


def a_locale(name):
    """A locale that this machine has, for --wc-locale: with one it has
    not, wc would count in the C locale, under the other's name."""
    if name:
        saved = locale.setlocale(locale.LC_ALL)
        try:
            locale.setlocale(locale.LC_ALL, name)
            return name
        except locale.Error:
            pass
        finally:
            locale.setlocale(locale.LC_ALL, saved)
    raise argparse.ArgumentTypeError(f"no such locale on this machine: {name!r} (locale -a "
                                     f"lists those it has)")


def write_out(text):
    """Writes text and a newline to standard output, and flushes it; Stop
    where it cannot."""
    if sys.stdout is None:
        raise Stop("cannot write standard output: it is closed")
    try:
        sys.stdout.write(text + "\n")
        sys.stdout.flush()
    except OSError as error:
        # What is left in the buffer goes nowhere, not to a second failure
        # as Python flushes it on its way out.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        raise Stop(f"cannot write standard output: {error.strerror}")


class Parser(argparse.ArgumentParser):
    def error(self, message):
        """One line, not the usage too."""
        self.exit(2, f"{self.prog}: {message}\n")

    def print_help(self, file=None):
        """The help, which argparse would not say it could not write."""
        if file is not None:
            return super().print_help(file)
        write_out(self.format_help().rstrip("\n"))


def parser():
    made = Parser(prog="bench.py", description=__doc__.split("\n\n", 2)[2],
                  usage=__doc__.split("\n\n")[1].strip(),
                  formatter_class=argparse.RawDescriptionHelpFormatter)
    made.add_argument("--program", type=a_program, metavar="PATH",
                      help="loop-demo to measure (default: build one)")
    made.add_argument("--runs", type=positive, default=7, metavar="N",
                      help="runs of each command (default: %(default)s)")
    made.add_argument("--mib", type=positive, default=DEFAULT_MIB, metavar="N",
                      help="size of the large inputs, in MiB (default: %(default)s)")
    made.add_argument("--wc-locale", type=a_locale, default="C.UTF-8", metavar="LOCALE",
                      help="LC_ALL for wc, whose times are for information: a locale that "
                           "this machine has (default: %(default)s)")
    return made


def table(options, word, space, run, past, failing):
    """The table of the figures and their bounds, "!" marking one past it."""
    bounded = figures(word, space, run, options.mib)

    def cells(name, text, bound_text):
        return (f"{text} !" if name in past else text), bound_text

    def ratio(name):
        return cells(name, f"{bounded[name]:.2f}", f"{BOUNDS[name][0]}")

    growth, space_peak = bounded["word peak memory"], bounded["whitespace peak memory"]
    (word_t, word_ref, word_wc), (space_t, space_ref, space_wc) = word.times, space.times
    (run_t, run_c) = run.times
    rows = [
        (f"{options.mib} MiB word", f"{word_t:.3f} s", f"reader {word_ref:.3f} s",
         *ratio("word time ratio"), f"{word_wc:.3f} s ({word_t / word_wc:.2f})",
         *cells("word peak memory", f"{growth:+.2f} x word",
                f"+{BOUNDS['word peak memory'][0]} x word")),
        (f"{options.mib} MiB whitespace", f"{space_t:.3f} s", f"reader {space_ref:.3f} s",
         *ratio("whitespace time ratio"), f"{space_wc:.3f} s ({space_t / space_wc:.2f})",
         *cells("whitespace peak memory", f"{space_peak:.1f} MiB",
                f"{BOUNDS['whitespace peak memory'][0]} MiB")),
        ("whole run, empty input", f"{run_t * 1000:.2f} ms", f"C program {run_c * 1000:.2f} ms",
         *ratio("whole run time ratio"), "", "", ""),
    ]
    header = ("input", "loop-demo", "yardstick", "time ratio", "at most", "wc -w (ratio)",
              "peak memory", "at most")
    widths = [max(len(row[i]) for row in rows + [header]) for i in range(len(header))]

    def line(cells):
        return "| " + " | ".join(c.ljust(w) for c, w in zip(cells, widths)) + " |"

    lines = [f"Machine: {machine()}; medians of {options.runs} runs each ({options.runs * 7} "
             f"for the whole run); wc, for information, in LC_ALL={options.wc_locale}",
             line(header), "|" + "|".join("-" * (w + 2) for w in widths) + "|",
             *map(line, rows),
             f"Peak memory of a run with empty input: {run.peak / MIB:.1f} MiB; '+' is above it"]
    if past:
        note = ""
        if set(past) - set(failing):
            note = (f" (the time bounds are for the default size, --mib {DEFAULT_MIB}: here "
                    f"they fail nothing)")
        lines.append(f"Past its bound (!): {', '.join(past)}{note}")
    return "\n".join(lines)


def bench(options):
    """Measures, prints the table, and returns the exit status."""
    missing = [name for name in ("cmake", "wc") if shutil.which(name) is None]
    if missing:
        raise Stop(f"not on PATH: {', '.join(missing)}, which it needs")
    if os.pathsep in str(STAND_IN):
        raise Stop(f"the stand-in clear's folder, {STAND_IN}, cannot be put on PATH: its name "
                   f"holds {os.pathsep!r}")
    # PATH with the stand-in clear first, which logs nothing.
    env = {name: value for name, value in os.environ.items() if name != "CLEAR_LOG"}
    env["PATH"] = os.pathsep.join([str(STAND_IN), os.environ.get("PATH", os.defpath)])
    expected = TRANSCRIPT.encode()

    program = options.program.resolve() if options.program else None
    if program:
        check_writes("the program", program, env)

    try:
        folder = tempfile.TemporaryDirectory(prefix="loop-demo-bench-")
    except OSError as error:
        raise Stop(f"cannot make a temporary folder: {error}")
    with folder as name:
        tmp = Path(name)
        # The two large inputs, and room to spare for the build.
        needed_mib = 2 * options.mib + 64
        free_mib = shutil.disk_usage(tmp).free // MIB
        if free_mib < needed_mib:
            raise Stop(f"--mib {options.mib} needs about {needed_mib} MiB in {tmp.parent}, "
                       f"which has {free_mib} MiB free (TMPDIR names another folder)")
        built, reference, yardstick, helper = build(tmp, program)
        if not program:
            program = built
            check_writes("the program", program, env)
        check_writes("the yardstick C program", yardstick, env)
        measure = Measure(helper, tmp)

        word_input, space_input, empty = write_inputs(tmp, options.mib)
        size = options.mib * MIB
        wc_env = dict(env, LC_ALL=options.wc_locale)

        def lengths(*words):
            return (" ".join(map(str, words)) + "\n").encode()

        def readers(*lengths_read):
            """loop-demo, the reference reader, which must read words of
            these lengths, and wc."""
            return (Command("loop-demo", [program], env, expected),
                    Command("the reference reader", [reference, PAUSES], env,
                            lengths(*lengths_read)),
                    Command("wc -w", ["wc", "-w"], wc_env))

        word = measure.compare(readers(size, *[1] * (PAUSES - 1)), word_input, options.runs)
        space = measure.compare(readers(*[1] * PAUSES), space_input, options.runs)
        run = measure.compare(
            (Command("loop-demo", [program], env, expected),
             Command("the yardstick C program", [yardstick], env, expected)),
            empty, options.runs * 7)

    past, failing = verdict(figures(word, space, run, options.mib), options.mib)
    write_out(table(options, word, space, run, past, failing))
    return 1 if failing else 0


def main():
    try:
        status = bench(parser().parse_args())
    except SystemExit as done:
        # argparse's --help, and its usage errors.
        status = done.code
    except Stop as stop:
        print(f"bench.py: {stop}", file=sys.stderr)
        status = stop.status
    except KeyboardInterrupt:
        print("bench.py: interrupted", file=sys.stderr)
        status = 130
    except OSError as error:
        # What no check above foresaw, in one line.
        print(f"bench.py: {error}", file=sys.stderr)
        status = 1
    sys.exit(status)


if __name__ == "__main__":
    main()
