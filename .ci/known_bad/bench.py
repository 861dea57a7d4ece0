"""Known-bad cases for bench/: the benchmark's checks of its programs, its
verdict on its figures, and its arguments."""

import re
import subprocess
import sys

from known_bad import Bad, ROOT


def bench():
    sys.path.insert(0, str(ROOT / "bench"))
    import bench
    return bench


# Each bound of bench's, as its table gives it, and whether it is a time,
# which fails the run at the default size alone (--mib 256).
BENCH_BOUNDS = (("word time ratio", 1.6, True), ("word peak memory", 2.1, False),
                ("whitespace time ratio", 2.5, True), ("whitespace peak memory", 8, False),
                ("whole run time ratio", 1.2, True))


def bench_verdicts(tmp):
    """The verdict with every figure at its bound, then with each just past
    it alone, at the default size and at another."""
    verdict = bench().verdict
    at_bounds = {name: bound for name, bound, _ in BENCH_BOUNDS}
    print(f"at the bounds: {verdict(at_bounds, 256)}")
    for name, bound, _ in BENCH_BOUNDS:
        for mib in (256, 8):
            past, failing = verdict(dict(at_bounds, **{name: bound * 1.001}), mib)
            print(f"{name} past, --mib {mib}: past {past}, failing {failing}")
    sys.exit(1)


def bench_verdicts_said():
    lines = [r"at the bounds: \(\[\], \[\]\)"]
    for name, _, a_time in BENCH_BOUNDS:
        for mib in (256, 8):
            failing = [] if a_time and mib != 256 else [name]
            lines.append(re.escape(f"{name} past, --mib {mib}: past {[name]}, failing {failing}"))
    return r"\A" + r"\n".join(lines) + r"\n\Z"


def bench_figures(tmp):
    """The figures from what compare() found: each ratio from its own
    comparison, and the word's memory above an empty run's peak, in two
    cases that differ in the empty run's peak alone."""
    b = bench()
    mib, size = 8, 8 << 20
    for run_peak in (size // 10, size // 4):
        word = b.Compared([1.0, 1.0, 1.0], 1.1, 2.2 * size + size // 10)
        space = b.Compared([1.0, 1.0, 1.0], 2.2, 9 << 20)
        run = b.Compared([1.0, 1.0], 1.05, run_peak)
        figures = b.figures(word, space, run, mib)
        print(", ".join(f"{name} {value:.2f}" for name, value in figures.items()))
        print(f"past: {b.verdict(figures, mib)[0]}")
    sys.exit(1)


def bench_outcomes(tmp):
    """A run's outcome from the measuring helper's report and what the run
    wrote: each way to fail alone, then two that pass."""
    b = bench()
    must = b.Command("p", ["p"], {}, b"transcript")
    wc = b.Command("wc", ["wc", "-w"], {})
    for command, report, stdout in (
            (must, "0.5 3 status 1\n", b"transcript"), (must, "0.5 3 signal 9\n", b"transcript"),
            (must, "0.5 3 status 0\n", b"transcrip"), (must, "0.5 3 status\n", b"transcript"),
            (must, "0.5 3 status 0 0\n", b"transcript"), (must, "0.5 3 exited 0\n", b"transcript"),
            (must, "0.5 3 status 0\n", b"transcript"),
            (wc, "0.5 3 status 0\n", b"2\n")):
        try:
            print(b.outcome(command, "word", report, stdout, "a complaint"))
        except b.Stop as stop:
            print(stop)
    sys.exit(1)


def bench_locales(tmp):
    """--wc-locale takes the locales this machine has, and only those."""
    import argparse
    listed = subprocess.run(["locale", "-a"], capture_output=True, text=True).stdout.split()
    if "xx_XX.utf8" in listed:
        sys.exit("xx_XX.UTF-8 is a locale here")
    for name in ("C", "POSIX", "C.UTF-8", "xx_XX.UTF-8", ""):
        try:
            print(f"{name!r}: {bench().a_locale(name)!r}")
        except argparse.ArgumentTypeError as error:
            print(f"{name!r}: {error}")
    sys.exit(1)


GREEDY = ("python3 -c 'import sys; d = sys.stdin.buffer.read(); "
          "k = [bytearray(d) for _ in range(2)]'")
BENCH = (
    Bad("bench stops at a program that does not write the transcript",
        """printf '#!/bin/sh\\necho other\\n' >"$TMP/p" && chmod +x "$TMP/p" &&
        python3 bench/bench.py --program "$TMP/p" --mib 1 --runs 1""", 1,
        r"bench.py: the program, .*/p, does not write what loop-demo writes"),
    Bad("bench stops at a run that writes other than the transcript",
        """printf '#!/bin/sh -e\\nhead -c 1\\ncat %q\\n' "$PWD/tests/transcript.txt" >"$TMP/p" &&
        chmod +x "$TMP/p" && python3 bench/bench.py --program "$TMP/p" --mib 1 --runs 1""", 1,
        r"bench.py: loop-demo, .*/p, on word, wrote other than it must: from byte 0, "
        r"b\"wLet's square"),
    Bad("bench fails a program past its memory bounds, which writes to standard error",
        f"""printf '#!/bin/sh -e\\necho a complaint >&2\\n%s\\ncat %q\\n' >"$TMP/p" \\
            "{GREEDY}" "$PWD/tests/transcript.txt" && chmod +x "$TMP/p" &&
        python3 bench/bench.py --program "$TMP/p" --mib 2 --runs 1""", 1,
        r"\n\| 2 MiB word .* \+[0-9.]+ x word ! (?s:.*)\n"
        r"Past its bound \(!\): .*word peak memory, .*whitespace peak memory"),
    Bad("bench takes a --program that cannot be run for a usage error",
        """printf 'text\\n' >"$TMP/p" && chmod +x "$TMP/p" &&
        python3 bench/bench.py --program "$TMP/p" """, 2,
        r"^bench.py: argument --program: cannot run .*/p: Exec format error\n$"),
    Bad("bench stops at a program that writes the transcript and a byte more",
        """printf '#!/bin/sh\\ncat %q\\nprintf x\\n' "$PWD/tests/transcript.txt" >"$TMP/p" &&
        chmod +x "$TMP/p" && python3 bench/bench.py --program "$TMP/p" --mib 1 --runs 1""", 1,
        r"\Abench\.py: the program, \S*/p, does not write what loop-demo writes "
        r"\(tests/transcript\.txt\): from byte \d+, b'x' where it must write b''\n\Z"),
    Bad("bench stops at a run that writes the transcript and exits 3",
        """printf '#!/bin/sh\\ncat %q\\nexit 3\\n' "$PWD/tests/transcript.txt" >"$TMP/p" &&
        chmod +x "$TMP/p" && python3 bench/bench.py --program "$TMP/p" --mib 1 --runs 1""", 1,
        r"\Abench\.py: loop-demo, \S*/p, exited with status 3 on word\n\Z"),
    Bad("bench's verdict fails each figure past its bound alone, a time at 256 MiB alone",
        bench_verdicts, 1, bench_verdicts_said()),
    Bad("bench's figures: each ratio its own, the word's memory above an empty run's",
        bench_figures, 1,
        r"\Aword time ratio 1\.10, word peak memory 2\.20, whitespace time ratio 2\.20, "
        r"whitespace peak memory 9\.00, whole run time ratio 1\.05\n"
        r"past: \['word peak memory', 'whitespace peak memory'\]\n"
        r"word time ratio 1\.10, word peak memory 2\.05, whitespace time ratio 2\.20, "
        r"whitespace peak memory 9\.00, whole run time ratio 1\.05\n"
        r"past: \['whitespace peak memory'\]\n\Z"),
    Bad("bench's check of a run fails each way to fail alone", bench_outcomes, 1,
        r"\Ap, p, exited with status 1 on word: a complaint\n"
        r"p, p, was killed by signal 9 on word: a complaint\n"
        r"p, p, on word, wrote other than it must: from byte 9, b'' where it must write b't'\n"
        r"the measuring helper's report is not \"SECONDS KIB status\|signal N\": "
        r"'0\.5 3 status\\n'\n"
        r"the measuring helper's report is not \"SECONDS KIB status\|signal N\": "
        r"'0\.5 3 status 0 0\\n'\n"
        r"the measuring helper's report is not \"SECONDS KIB status\|signal N\": "
        r"'0\.5 3 exited 0\\n'\n"
        r"\(0\.5, 3072\)\n\(0\.5, 3072\)\n\Z"),
    Bad("bench's --wc-locale takes the locales there are, and only those", bench_locales, 1,
        r"\A'C': 'C'\n'POSIX': 'POSIX'\n'C\.UTF-8': 'C\.UTF-8'\n"
        r"'xx_XX\.UTF-8': no such locale on this machine: 'xx_XX\.UTF-8' \(locale -a lists "
        r"those it has\)\n"
        r"'': no such locale on this machine: '' \(locale -a lists those it has\)\n\Z"),
    Bad("bench takes a --wc-locale that the machine has not for a usage error",
        """! locale -a | grep -qix 'xx_XX\\.utf-\\?8' || exit 3
        python3 bench/bench.py --wc-locale xx_XX.UTF-8""", 2,
        r"\Abench\.py: argument --wc-locale: no such locale on this machine: 'xx_XX\.UTF-8' "
        r"\(locale -a lists those it has\)\n\Z"),
    # What bench is given, each of which ends in one line, not a traceback.
    Bad("bench takes a --mib of 0 for a usage error", "python3 bench/bench.py --mib 0", 2,
        r"\Abench\.py: argument --mib: '0' is not a whole number of at least 1\n\Z"),
    Bad("bench takes a --program that does not exist for a usage error",
        'python3 bench/bench.py --program "$TMP/none"', 2,
        r"\Abench\.py: argument --program: no such file or directory: \S*/none\n\Z"),
    Bad("bench, given compilers that are not there, stops as CMake finds none",
        """[[ ! -e $TMP/c && ! -e $TMP/c++ ]] || exit 3
        CC=$TMP/c CXX=$TMP/c++ python3 bench/bench.py --mib 1 --runs 1""", 1,
        # CMake 4 says "the compiler specified in the environment variable".
        r"\A(?![\s\S]*Traceback)[\s\S]*Could not find (the )?compiler (set|specified) in "
        r"(the )?environment variable CXX:[\s\S]*\nbench\.py: configuring loop-demo and "
        r"bench's programs failed: cmake exited with status 1\n\Z"),
    Bad("bench, where its measuring helper does not build, shows why and stops",
        "CFLAGS=-Dwait4=no_such_function python3 bench/bench.py --mib 1 --runs 1", 1,
        r"\A(?![\s\S]*Traceback)[\s\S]*measure\.c[\s\S]*no_such_function[\s\S]*\n"
        r"bench\.py: building bench's programs and loop-demo failed: cmake exited with status "
        r"\d+\n\Z"),
    Bad("bench stops where its standard output cannot be written, --help too",
        "python3 bench/bench.py --help >/dev/full", 1,
        r"\Abench\.py: cannot write standard output: No space left on device\n\Z"),
)


CASES = BENCH
