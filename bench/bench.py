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
   the same bytes, with a flush after each line, and makes the same three
   `system("clear")` calls.

A stand-in `clear` that does nothing comes first on PATH.  Each ratio is the
median over runs that alternate the two commands, so that a noisy machine
slows both alike.  `wc` runs in the locale named by --wc-locale.

Each figure has a bound beside it.  A figure past its bound is marked with
"!", and the exit status is then 1.  The memory bounds hold at any size.
The time bounds are for the default size, at which starting the programs
and the three clears are a small part of each time; at a smaller one they
are not, and a ratio may pass its bound.
"""

import argparse
import os
import platform
import shutil
import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
MIB = 1 << 20

# The bounds: time ratios to the yardstick, and peak memory.
WORD_RATIO = 1.2
WORD_PEAK = 2.1  # times the word, above an empty run's peak
DEFAULT_MIB = 256
SPACE_RATIO = 0.3
SPACE_PEAK_MIB = 8
RUN_RATIO = 1.2

# Runs a command and reports its wall time and peak resident memory.  A C
# program of its own, because a child of this Python process would count
# the interpreter's memory, copied into it before the exec, as its own.
MEASURE_C = r"""
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    struct timespec start, end;
    struct rusage usage;
    int status;
    if (argc < 2)
        return 2;
    clock_gettime(CLOCK_MONOTONIC, &start);
    pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[1], argv + 1);
        _exit(127);
    }
    if (pid < 0 || wait4(pid, &status, 0, &usage) < 0)
        return 2;
    clock_gettime(CLOCK_MONOTONIC, &end);
    fprintf(stderr, "%.9f %ld\n",
            (double)(end.tv_sec - start.tv_sec) + (double)(end.tv_nsec - start.tv_nsec) / 1e9,
            usage.ru_maxrss);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}
"""

YARDSTICK_C = r"""
#include <stdio.h>
#include <stdlib.h>

static void line_end(void) { putchar('\n'); fflush(stdout); }

int main(void)
{
    fputs("Let's square some numbers....", stdout); line_end();
    for (int i = 0; i < 10; ++i) { printf("%d squared is %d", i, i * i); line_end(); }
    fputs("\n\nPress 1 to see a loop that counts to 5.", stdout); fflush(stdout);
    (void)!system("clear");
    for (int i = 1; i <= 5; ++i) { printf("%d", i); line_end(); }
    fputs("\n\nPress 1 to see a loop that counts by 2's.", stdout); fflush(stdout);
    (void)!system("clear");
    for (int i = 0; i <= 20; i += 2) { printf("%d", i); line_end(); }
    fputs("\n\nNow let's count backwards from 30 by 5's.", stdout); line_end();
    (void)!system("clear");
    for (int i = 30; i >= 0; i -= 5) { printf("%d", i); line_end(); }
    return 0;
}
"""


def run(measure, command, stdin_path, env):
    """Runs command once under measure (the built MEASURE_C); returns
    (wall seconds, peak resident bytes)."""
    with open(stdin_path, "rb") as stdin:
        result = subprocess.run([measure, *map(str, command)], stdin=stdin,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
    if result.returncode != 0:
        sys.exit(f"{command[0]} failed: {result.stderr.decode(errors='replace')}")
    wall, peak_kib = result.stderr.split()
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


def build_release(tmp):
    """Builds and installs loop-demo in tmp, with the CMake generator that
    CMAKE_GENERATOR names, or else Ninja where it is installed."""
    build, installed = tmp / "build", tmp / "installed"
    generator = [] if os.environ.get("CMAKE_GENERATOR") or not shutil.which("ninja") else [
        "-G", "Ninja"]
    quiet = {"check": True, "stdout": subprocess.DEVNULL}
    # A multi-config generator takes the build type at build time instead.
    subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build), *generator,
                    "-DCMAKE_BUILD_TYPE=Release", "-DBUILD_TESTING=OFF", "--no-warn-unused-cli"],
                   **quiet)
    subprocess.run(["cmake", "--build", str(build), "--config", "Release"], **quiet)
    subprocess.run(["cmake", "--install", str(build), "--config", "Release",
                    "--prefix", str(installed)], **quiet)
    return installed / "bin" / "loop-demo"


def compile_c(tmp, name, text):
    source = tmp / f"{name}.c"
    source.write_text(text)
    subprocess.run(["cc", "-O2", "-o", str(tmp / name), str(source)], check=True)
    return tmp / name


def write_inputs(tmp, mib):
    word = tmp / "word"
    with open(word, "wb") as f:
        chunk = b"w" * MIB
        for _ in range(mib):
            f.write(chunk)
        f.write(b"\n1\n1\n")
    space = tmp / "whitespace"
    with open(space, "wb") as f:
        chunk = (b" \t \n" * (MIB // 4))
        for _ in range(mib):
            f.write(chunk)
        f.write(b"1\n1\n1\n")
    empty = tmp / "empty"
    empty.write_bytes(b"")
    return word, space, empty


def machine():
    model = "unknown processor"
    try:
        for line in Path("/proc/cpuinfo").read_text().splitlines():
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    return f"{model}, {os.cpu_count()} cores, {platform.system()} {platform.release()}"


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


def main():
    parser = Parser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", help="loop-demo to measure (default: build one)")
    parser.add_argument("--runs", type=positive, default=7,
                        help="runs of each command (default: %(default)s)")
    parser.add_argument("--mib", type=positive, default=DEFAULT_MIB,
                        help="size of the large inputs, in MiB (default: %(default)s)")
    parser.add_argument("--wc-locale", default="C.UTF-8",
                        help="LC_ALL for wc (default: %(default)s)")
    options = parser.parse_args()
    if options.program and not Path(options.program).is_file():
        parser.error(f"argument --program: no such file: {options.program}")

    with tempfile.TemporaryDirectory(prefix="loop-demo-bench-") as name:
        tmp = Path(name)
        program = Path(options.program).resolve() if options.program else build_release(tmp)

        stand_in = tmp / "stand-in"
        stand_in.mkdir()
        (stand_in / "clear").write_text("#!/bin/sh\nexit 0\n")
        (stand_in / "clear").chmod(0o755)
        env = dict(os.environ, PATH=f"{stand_in}{os.pathsep}{os.environ['PATH']}")
        wc_env = dict(env, LC_ALL=options.wc_locale)

        measure = compile_c(tmp, "measure", MEASURE_C)
        yardstick = compile_c(tmp, "yardstick", YARDSTICK_C)

        word, space, empty = write_inputs(tmp, options.mib)

        ours = subprocess.run([program], stdin=subprocess.DEVNULL, env=env,
                              capture_output=True).stdout
        theirs = subprocess.run([yardstick], stdin=subprocess.DEVNULL, env=env,
                                capture_output=True).stdout
        if ours != theirs:
            sys.exit("the yardstick C program does not write what loop-demo writes")

        size = options.mib * MIB
        word_t, word_wc, word_ratio, word_peak = compare(
            measure, [program], ["wc", "-w"], word, options.runs, env, wc_env)
        space_t, space_wc, space_ratio, space_peak = compare(
            measure, [program], ["wc", "-w"], space, options.runs, env, wc_env)
        run_t, run_c, run_ratio, run_peak = compare(
            measure, [program], [yardstick], empty, options.runs * 7, env, env)

    past_bounds = []

    def bounded(name, value, bound, text, bound_text):
        """A figure and its bound, as table cells; "!" marks one past it."""
        if value > bound:
            past_bounds.append(name)
            return f"{text} !", bound_text
        return text, bound_text

    word_growth = (word_peak - run_peak) / size
    rows = [
        (f"{options.mib} MiB word", f"{word_t:.3f} s", f"wc -w {word_wc:.3f} s",
         *bounded("word time ratio", word_ratio, WORD_RATIO, f"{word_ratio:.2f}", f"{WORD_RATIO}"),
         *bounded("word peak memory", word_growth, WORD_PEAK,
                  f"+{word_growth:.2f} x word", f"+{WORD_PEAK} x word")),
        (f"{options.mib} MiB whitespace", f"{space_t:.3f} s", f"wc -w {space_wc:.3f} s",
         *bounded("whitespace time ratio", space_ratio, SPACE_RATIO, f"{space_ratio:.2f}",
                  f"{SPACE_RATIO}"),
         *bounded("whitespace peak memory", space_peak / MIB, SPACE_PEAK_MIB,
                  f"{space_peak / MIB:.1f} MiB", f"{SPACE_PEAK_MIB} MiB")),
        ("whole run, empty input", f"{run_t * 1000:.2f} ms", f"C program {run_c * 1000:.2f} ms",
         *bounded("whole run time ratio", run_ratio, RUN_RATIO, f"{run_ratio:.2f}",
                  f"{RUN_RATIO}"), "", ""),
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
        # The whole run's ratio does not depend on the size.
        if options.mib != DEFAULT_MIB and {"word time ratio",
                                           "whitespace time ratio"} & set(past_bounds):
            note = f" (the time bounds are for the default size, --mib {DEFAULT_MIB})"
        print(f"Past its bound (!): {', '.join(past_bounds)}{note}")
        sys.exit(1)


if __name__ == "__main__":
    main()
