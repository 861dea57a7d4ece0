#!/usr/bin/env python3
"""What a run of loop-demo costs, and how the cost grows with its input.

    bench/bench.py [--program PATH] [--runs N] [--mib N] [--wc-locale LOCALE]

Builds the release build of loop-demo (or takes PATH), makes its inputs and
a yardstick C program, all in a temporary folder, and prints one table:

1. a word of N MiB (default 256), then two more answers: wall time against
   `wc -w` on the same file, and peak resident memory above that of a run
   with empty input, as a multiple of the word's size;
2. N MiB of spaces, tabs and newlines, then three words: wall time against
   `wc -w` on the same file, and peak resident memory;
3. a whole run with empty input: wall time against a C program that writes
   the same bytes (tests/transcript.txt's, from which it is made), in the
   same pieces, each flushed, and makes the same three `system("clear")`
   calls.

The tests' stand-in clear (tests/stand-in/clear), which writes "[clear]",
comes first on PATH.  Each ratio is the
median over runs that alternate the two commands, so that a noisy machine
slows both alike.  `wc` runs in the locale named by --wc-locale.

Each figure has a bound beside it.  A figure past its bound is marked with
"!", and the exit status is then 1, but for a time at another size than the
default.  The memory bounds hold at any size.  The time bounds are for the
default size and for `wc` in C.UTF-8: at a smaller size, the fixed cost of
a run (starting the programs and the three clears, about 9 ms on the
machine where the figures below were measured) is a larger share of each
time; at --mib 8 there, about a sixth of the word's time and a third of the
whitespace's, and a ratio may pass its bound.  Before it measures, it
checks that the program and the yardstick write what tests/transcript.txt
holds, the stand-in's marks where each clears the screen, and stops with
exit status 1 where either does not.

What the figures say: the word's time is mostly the kernel handing out
fresh pages as the string that holds it doubles.  Its memory peaks while
the string copies itself into its next, doubled buffer, at between one and
two times the word, depending on where its size falls between two
capacities (2.00 times at 256 MiB, 1.28 times at 200 MiB, measured).  The
C++ streams have buffers of their own (not C's stdio, a character at a
time), so a word is taken from standard input a buffer at a time; with
stdio's buffers, in the same kind of run, the word took 4.4 times as long
as `wc -w`, and whitespace 1.4 times.  The yardstick moves with wc's
locale: with --wc-locale C, `wc -w` took 2.63 s on the word and 0.80 s on
the whitespace, and loop-demo 0.37 and 0.64 of those.  The C++ runtime is
linked into the program, which saves relocating it at every start.
"""

import argparse
import json
import os
import platform
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
TRANSCRIPT = (ROOT / "tests" / "transcript.txt").read_text()
# The tests' stand-in clear, which writes MARK where the screen would be
# cleared.
STAND_IN = ROOT / "tests" / "stand-in"
MARK = "[clear]"
# An answer for each pause, one where the transcript clears the screen.
ANSWER = b"1\n"
PAUSES = TRANSCRIPT.count(MARK)
MIB = 1 << 20

# The bounds: time ratios to the yardstick, and peak memory.
WORD_RATIO = 1.2
WORD_PEAK = 2.1  # times the word, above an empty run's peak
DEFAULT_MIB = 256
SPACE_RATIO = 0.3
SPACE_PEAK_MIB = 8
RUN_RATIO = 1.2

# Runs a command and writes its wall time, its peak resident memory and how
# it ended to the file REPORT, apart from the command's own standard error.
# A C program of its own, because a child of this Python process would
# count the interpreter's memory, copied into it before the exec, as its
# own.  It exits 0 where it could measure the command, whatever the
# command's status, and 2, with a message, where it could not.
MEASURE_C = r"""
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    struct timespec start, end;
    struct rusage usage;
    int status;
    FILE *report;
    if (argc < 3) {
        fputs("usage: measure REPORT COMMAND [ARGUMENT...]\n", stderr);
        return 2;
    }
    clock_gettime(CLOCK_MONOTONIC, &start);
    pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[2], argv + 2);
        fprintf(stderr, "measure: cannot run %s: %s\n", argv[2], strerror(errno));
        _exit(127);
    }
    if (pid < 0 || wait4(pid, &status, 0, &usage) < 0) {
        perror("measure");
        return 2;
    }
    clock_gettime(CLOCK_MONOTONIC, &end);
    report = fopen(argv[1], "w");
    if (report == NULL
        || fprintf(report, "%.9f %ld %s %d\n",
                   (double)(end.tv_sec - start.tv_sec) + (double)(end.tv_nsec - start.tv_nsec) / 1e9,
                   usage.ru_maxrss, WIFEXITED(status) ? "status" : "signal",
                   WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status)) < 0
        || fclose(report) != 0) {
        fprintf(stderr, "measure: cannot write %s: %s\n", argv[1], strerror(errno));
        return 2;
    }
    return 0;
}
"""


def yardstick_c():
    """The C yardstick's source: the program's output, written as the
    program writes it, each piece flushed: a line as it ends, a heading with
    the two newlines that open it, and a prompt as its pause clears the
    screen (the [clear] marks)."""
    pieces = re.findall(r"\n*[^\n\[]*(?:\n|(?=\[clear\])|$)|\[clear\]", TRANSCRIPT)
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
    at = next((i for i, (a, b) in enumerate(zip(written, wanted)) if a != b),
              min(len(written), len(wanted)))
    return f"from byte {at}, {written[at:at + 40]!r} where it must write {wanted[at:at + 40]!r}"


def run(measure, command, stdin_path, env):
    """Runs command once under measure (the built MEASURE_C), which writes
    its report to a file beside it, apart from the command's standard error;
    returns (wall seconds, peak resident bytes)."""
    report = measure.with_name("report")
    with open(stdin_path, "rb") as stdin:
        result = subprocess.run([measure, report, *map(str, command)], stdin=stdin,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
    stderr = result.stderr.decode(errors="replace").rstrip()
    if result.returncode != 0:
        fail(f"measuring {command[0]} failed: {stderr}")
    fields = report.read_text().split()
    if len(fields) != 4 or fields[2] not in ("status", "signal"):
        fail(f"the measuring helper's report, {report}, is not \"SECONDS KIB "
             f"status|signal N\": {' '.join(fields)!r}")
    wall, peak_kib, how, number = fields
    if (how, number) != ("status", "0"):
        ended = f"exited with status {number}" if how == "status" else (
            f"was killed by signal {number}")
        fail(f"{command[0]} {ended} on {stdin_path.name}" + (f":\n{stderr}" if stderr else ""))
    return float(wall), int(peak_kib) * 1024


def compare(measure, measured, yardstick, stdin_path, runs, env, yardstick_env):
    """Alternates the two commands; returns medians of time, ratio and memory."""
    times, yard_times, ratios, peaks = [], [], [], []
    for _ in range(runs):
        wall, peak = run(measure, measured, stdin_path, env)
        yard_wall, _ = run(measure, yardstick, stdin_path, yardstick_env)
        times.append(wall)
        yard_times.append(yard_wall)
        ratios.append(wall / yard_wall)
        peaks.append(peak)
    return (statistics.median(times), statistics.median(yard_times),
            statistics.median(ratios), statistics.median(peaks))


def fail(message):
    sys.exit(f"bench.py: {message}")


def run_step(what, command):
    """Runs a step of the set-up; where it fails, its own output says what
    went wrong, and a line after it which step it was."""
    status = subprocess.run(command, stdout=subprocess.DEVNULL).returncode
    if status != 0:
        fail(f"{what} failed: {command[0]} exited with status {status}")


def build_release(tmp):
    """Builds and installs loop-demo in tmp, with the CMake generator that
    CMAKE_GENERATOR names, or else Ninja where it is installed."""
    build, installed = tmp / "build", tmp / "installed"
    generator = [] if os.environ.get("CMAKE_GENERATOR") or not shutil.which("ninja") else [
        "-G", "Ninja"]
    # A multi-config generator takes the build type at build time instead.
    run_step("configuring loop-demo", [
        "cmake", "-S", str(ROOT), "-B", str(build), *generator, "-DCMAKE_BUILD_TYPE=Release",
        "-DBUILD_TESTING=OFF", "--no-warn-unused-cli"])
    run_step("building loop-demo", ["cmake", "--build", str(build), "--config", "Release"])
    run_step("installing loop-demo", ["cmake", "--install", str(build), "--config", "Release",
                                      "--prefix", str(installed)])
    return installed / "bin" / "loop-demo"


def compile_c(tmp, name, text):
    source = tmp / f"{name}.c"
    source.write_text(text)
    run_step(f"compiling the {name} C program", ["cc", "-O2", "-o", str(tmp / name), str(source)])
    return tmp / name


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


def write_inputs(tmp, mib):
    word = tmp / "word"
    with open(word, "wb") as f:
        chunk = b"w" * MIB
        for _ in range(mib):
            f.write(chunk)
        f.write(b"\n" + ANSWER * (PAUSES - 1))
    space = tmp / "whitespace"
    with open(space, "wb") as f:
        chunk = (b" \t \n" * (MIB // 4))
        for _ in range(mib):
            f.write(chunk)
        f.write(ANSWER * PAUSES)
    empty = tmp / "empty"
    empty.write_bytes(b"")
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


class Parser(argparse.ArgumentParser):
    def error(self, message):
        """One line, not the usage too."""
        self.exit(2, f"{self.prog}: {message}\n")


def check_program(path):
    """Why path cannot be the loop-demo to measure, or None."""
    if not path.exists():
        return f"no such file: {path}"
    if path.is_dir():
        return f"a folder, not a program: {path}"
    if not os.access(path, os.X_OK):
        return f"not a program that can be run: {path}"
    return None


def main():
    parser = Parser(description=__doc__.split("\n\n", 2)[2],
                    usage=__doc__.split("\n\n")[1].strip(),
                    formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", type=Path, metavar="PATH",
                        help="loop-demo to measure (default: build one)")
    parser.add_argument("--runs", type=positive, default=7, metavar="N",
                        help="runs of each command (default: %(default)s)")
    parser.add_argument("--mib", type=positive, default=DEFAULT_MIB, metavar="N",
                        help="size of the large inputs, in MiB (default: %(default)s)")
    parser.add_argument("--wc-locale", default="C.UTF-8", metavar="LOCALE",
                        help="LC_ALL for wc (default: %(default)s)")
    options = parser.parse_args()
    if options.program:
        why = check_program(options.program)
        if why:
            parser.error(f"argument --program: {why}")
    needed = ["cc", "wc"] + ([] if options.program else ["cmake"])
    missing = [name for name in needed if shutil.which(name) is None]
    if missing:
        fail(f"not on PATH: {', '.join(missing)}, which it needs")
    if os.pathsep in str(STAND_IN):
        fail(f"the stand-in clear's folder, {STAND_IN}, cannot be put on PATH: its name "
             f"holds {os.pathsep!r}")
    # PATH with the stand-in clear first, which logs nothing.
    env = {name: value for name, value in os.environ.items() if name != "CLEAR_LOG"}
    env["PATH"] = os.pathsep.join([str(STAND_IN), os.environ.get("PATH", os.defpath)])
    expected = TRANSCRIPT.encode()

    def check_writes(what, path):
        """Stops where the program at path does not write, with empty input,
        what loop-demo writes: the transcript, with the stand-in's marks
        where it clears the screen."""
        try:
            written = written_with_empty_input(path, env)
        except OSError as error:
            if what == "the program":
                parser.error(f"argument --program: cannot run {path}: {error.strerror}")
            fail(f"cannot run {what}, {path}: {error.strerror}")
        if written != expected:
            fail(f"{what}, {path}, does not write what loop-demo writes "
                 f"(tests/transcript.txt): {parting(written, expected)}")

    program = options.program.resolve() if options.program else None
    if program:
        check_writes("the program", program)

    with tempfile.TemporaryDirectory(prefix="loop-demo-bench-") as name:
        tmp = Path(name)
        # The two large inputs, and room to spare for the build.
        needed_mib = 2 * options.mib + 64
        free_mib = shutil.disk_usage(tmp).free // MIB
        if free_mib < needed_mib:
            fail(f"--mib {options.mib} needs about {needed_mib} MiB in {tmp.parent}, which has "
                 f"{free_mib} MiB free (TMPDIR names another folder)")
        if not program:
            program = build_release(tmp)
            check_writes("the program", program)
        wc_env = dict(env, LC_ALL=options.wc_locale)

        measure = compile_c(tmp, "measure", MEASURE_C)
        yardstick = compile_c(tmp, "yardstick", yardstick_c())
        check_writes("the yardstick C program", yardstick)

        word, space, empty = write_inputs(tmp, options.mib)

        size = options.mib * MIB
        word_t, word_wc, word_ratio, word_peak = compare(
            measure, [program], ["wc", "-w"], word, options.runs, env, wc_env)
        space_t, space_wc, space_ratio, space_peak = compare(
            measure, [program], ["wc", "-w"], space, options.runs, env, wc_env)
        run_t, run_c, run_ratio, run_peak = compare(
            measure, [program], [yardstick], empty, options.runs * 7, env, env)

    past_bounds = []
    # Only at the default size does a time past its bound fail the run.
    failing = []

    def bounded(name, value, bound, text, bound_text, a_time=False):
        """A figure and its bound, as table cells; "!" marks one past it."""
        if value > bound:
            past_bounds.append(name)
            if not a_time or options.mib == DEFAULT_MIB:
                failing.append(name)
            return f"{text} !", bound_text
        return text, bound_text

    word_growth = (word_peak - run_peak) / size
    rows = [
        (f"{options.mib} MiB word", f"{word_t:.3f} s", f"wc -w {word_wc:.3f} s",
         *bounded("word time ratio", word_ratio, WORD_RATIO, f"{word_ratio:.2f}", f"{WORD_RATIO}",
                  a_time=True),
         *bounded("word peak memory", word_growth, WORD_PEAK,
                  f"+{word_growth:.2f} x word", f"+{WORD_PEAK} x word")),
        (f"{options.mib} MiB whitespace", f"{space_t:.3f} s", f"wc -w {space_wc:.3f} s",
         *bounded("whitespace time ratio", space_ratio, SPACE_RATIO, f"{space_ratio:.2f}",
                  f"{SPACE_RATIO}", a_time=True),
         *bounded("whitespace peak memory", space_peak / MIB, SPACE_PEAK_MIB,
                  f"{space_peak / MIB:.1f} MiB", f"{SPACE_PEAK_MIB} MiB")),
        ("whole run, empty input", f"{run_t * 1000:.2f} ms", f"C program {run_c * 1000:.2f} ms",
         *bounded("whole run time ratio", run_ratio, RUN_RATIO, f"{run_ratio:.2f}",
                  f"{RUN_RATIO}", a_time=True), "", ""),
    ]
    header = ("input", "loop-demo", "yardstick", "time ratio", "at most", "peak memory",
              "at most")
    widths = [max(len(row[i]) for row in rows + [header]) for i in range(len(header))]

    def line(cells):
        return "| " + " | ".join(c.ljust(w) for c, w in zip(cells, widths)) + " |"

    print(f"Machine: {machine()}; wc in LC_ALL={options.wc_locale}; medians of "
          f"{options.runs} runs each ({options.runs * 7} for the whole run)")
    print(line(header))
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for row in rows:
        print(line(row))
    print(f"Peak memory of a run with empty input: {run_peak / MIB:.1f} MiB; '+' is above it")
    if past_bounds:
        note = ""
        if set(past_bounds) - set(failing):
            note = (f" (the time bounds are for the default size, --mib {DEFAULT_MIB}: here "
                    f"they fail nothing)")
        print(f"Past its bound (!): {', '.join(past_bounds)}{note}")
    if failing:
        sys.exit(1)


if __name__ == "__main__":
    main()
