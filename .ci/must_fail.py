#!/usr/bin/env python3
"""The pieces that decide whether a check passes, each given a known-bad
case, which it must fail, and fail for its own reason.

    .ci/must_fail.py [--list] [CASE ...]
    .ci/must_fail.py --try STATUS PATTERN -- COMMAND [ARG ...]

Each row of CASES runs one piece (a function of the proof's scripts, a
tool in the strict mode that CI runs it in, a check of .ci/run's) on a
case it must reject, in a process of its own, in the project's root, with
TMP naming a folder of its own.  A row is either bash or a Python function
of this script, which is called with that folder, with .ci/ and tests/ on
Python's path.  It must exit with the row's status, and its output
(standard output and standard error, together) must hold what the row says
it does.  A row that passes, or fails another way, fails this script,
which shows what it wrote.  With no CASE named, every row runs.  --try runs
one command as a row would.
"""

import argparse
import os
import re
import shlex
import subprocess
import sys
import tempfile
from dataclasses import dataclass
from pathlib import Path
from typing import Callable, Union

HERE = Path(__file__).resolve().parent
sys.path[:0] = [str(HERE), str(HERE.parent / "tests")]
from proof import ROOT, Checker, command_line  # noqa: E402

check = Checker("must-fail")


@dataclass(frozen=True)
class Bad:
    name: str                         # what the piece is, and the bad case it is given
    command: Union[str, Callable]     # bash, or a function called with TMP's folder
    status: int                       # the exit status it must end with
    says: str                         # a pattern that its output must hold


def failed_with(call, *arguments):
    """Calls a check that raises checks.Failed, and exits as a failed case
    does, with the failure's words."""
    from checks import Failed
    try:
        call(*arguments)
    except Failed as failed:
        sys.exit(f"failed: {failed}")


def write_script(path, text):
    """A small executable script, for a row that needs a stand-in program."""
    path.write_text(text)
    path.chmod(0o755)
    return path


# This script's own verdict: a command that passes where a failure is
# expected, and one that fails in another way.
OWN = (
    Bad("a row whose command passes fails",
        "python3 .ci/must_fail.py --try 1 'says this' -- true", 1,
        r"exited 0, not 1"),
    Bad("a row whose command fails for another reason fails",
        "python3 .ci/must_fail.py --try 1 'says this' -- bash -c 'echo says that; exit 1'", 1,
        r"does not say /says this/"),
    Bad("a row whose command says what it must, with another status, fails",
        "python3 .ci/must_fail.py --try 1 'says this' -- bash -c 'echo says this; exit 2'", 1,
        r"exited 2, not 1:\nsays this\n"),
)


# .ci/ and its proof helpers: proof.py and .ci/run.
def checker_run_stops(tmp):
    from proof import Checker
    sys.exit(Checker("lines").run("false; echo went on", ".").returncode)


CI_RUN = (
    Bad("Checker.run stops at the first line of shell that fails", checker_run_stops, 1,
        r"\Alines: running in \.\nfalse; echo went on\n\Z"),
    Bad(".ci/run ends at a step that fails",
        "source .ci/run; step broken false; echo went on", 1, r"=== broken\n\Z"),
    Bad(".ci/run takes no step that it does not have",
        "bash .ci/run no-such-step", 2,
        r"\Ausage: bash \.ci/run \[STEP \.\.\.\] \| --list; no step 'no-such-step' \(--list "
        r"lists them\)\n\Z"),
    Bad(".ci/run fails where a step left a name in /tmp",
        'source .ci/run; before=$(tmp_names); made=$(mktemp -d /tmp/must-fail-guard.XXXXXX)\n'
        'status=0; nothing_left_in_tmp "$before" || status=$?; rmdir "$made"; exit "$status"', 1,
        r"left in /tmp, which held none of it before: (.* )?must-fail-guard\."),
    # The no-git step's verdict on each part alone: a preset that needs git
    # and configured, or stopped for another reason; one that does not, and
    # stopped, though it said to install git.
    *(Bad(f"the no-git step fails the {name} preset that {what}",
          f'printf "%s\\n" {said} >"$TMP/log"\n'
          f'source .ci/run; without_git_verdict {name} {status} "$TMP/log"', 1, says)
      for name, what, status, said, says in (
          ("zip", "configured", 0, "'  sudo apt-get install git'",
           r"the zip preset, which needs git, does not stop without it, .* \(it exited 0\)\n$"),
          ("zip", "stopped for another reason", 1, "'CMake Error: no compiler'",
           r"the zip preset, which needs git, does not stop without it, .* \(it exited 1\)\n$"),
          ("release", "stopped, asking for git", 1, "'  sudo apt-get install git'",
           r"the release preset does not configure without git \(it exited 1\)\n$"))),
    Bad("the crlf step fails a shell script with CR LF, and names it alone",
        'source .ci/run; cd "$TMP" && git init -q && printf "#!/bin/sh\\r\\n:\\r\\n" >crlf &&\n'
        'printf "#!/bin/sh\\n:\\n" >lf && printf "text\\r\\n" >notes && git add crlf lf notes\n'
        'shell_scripts_have_lf', 1, r"\Ashell scripts with CR LF: crlf\n\Z"),
    Bad("the clang-format step rejects C++ laid out otherwise",
        'cp .clang-format "$TMP/" && sed "s/^    /  /" src/loop_demo.cpp >"$TMP/bad.cpp"\n'
        'source .ci/run; clang_format "$TMP/bad.cpp"', 1,
        r"bad\.cpp:\d+:\d+: error: code should be clang-formatted \[-Wclang-format-violations\]"),
    Bad("the rebuild's later clock is another day, which __DATE__ shows",
        'printf "const char *day = __DATE__;\\n" >"$TMP/day.c"\n'
        'source .ci/run; unset SOURCE_DATE_EPOCH; cd "$TMP"\n'
        'gcc -c -o now.o day.c && later_clock gcc -c -o later.o day.c && cmp now.o later.o', 1,
        r"now\.o later\.o differ: "),
    Bad("the zip step fails where root may configure another user's checkout",
        'source .ci/run; python3 .ci/proof.py copy-tree --committed "$TMP/mine"\n'
        '"${as_root[@]}" chown -R 0:0 "$TMP/mine"; status=0\n'
        'root_refuses_the_checkout "$TMP/mine" "$TMP/build" || status=$?\n'
        '"${as_root[@]}" rm -rf "$TMP/mine" "$TMP/build"; exit "$status"', 1,
        r"must fail \(it exited 0\), saying on a line of its own: git config --global "
        r"--add safe\.directory '.*/mine'"),
)


# same_zip.py, and cmp as the zip step runs it, on two ZIPs of one program
# that differ in one way.
def zip_pair(tmp, second, second_time):
    """Two ZIPs of bin/loop-demo.exe: MZab at second 0, and the second's
    bytes at its time."""
    import zipfile
    for name, data, at in (("a", b"MZab", 0), ("b", second, second_time)):
        with zipfile.ZipFile(tmp / f"{name}.zip", "w") as made:
            made.writestr(zipfile.ZipInfo("bin/loop-demo.exe", (2026, 1, 1, 0, 0, at)), data)
    return [str(tmp / "a.zip"), str(tmp / "b.zip")]


def compared(command, tmp, second, second_time):
    sys.exit(subprocess.run([*command, *zip_pair(tmp, second, second_time)]).returncode)


ZIPS = (
    Bad("same_zip.py, given ZIPs whose program differs in one byte, names the byte",
        lambda tmp: compared(["python3", ".ci/same_zip.py"], tmp, b"MZac", 0), 1,
        r"bin/loop-demo\.exe: byte 3: 0x62, 0x63"),
    Bad("same_zip.py, given ZIPs whose program differs in its time, names the time",
        lambda tmp: compared(["python3", ".ci/same_zip.py"], tmp, b"MZab", 2), 1,
        r"bin/loop-demo\.exe: date_time \(2026, 1, 1, 0, 0, 0\), \(2026, 1, 1, 0, 0, 2\)"),
    Bad("cmp, as the zip step runs it, given ZIPs that differ in one byte",
        lambda tmp: compared(["cmp"], tmp, b"MZac", 0), 1,
        r"a\.zip .*b\.zip differ: (byte|char) \d+"),
)


# workflow_rules.py: each rule, given the workflows with one thing undone.
def broken_workflows(rule, change):
    """Runs the rule of workflow_rules.py named on the parsed workflows,
    once the change has been made to them."""
    import workflow_rules
    parsed = workflow_rules.workflows()
    change(parsed)
    getattr(workflow_rules, rule)(parsed)


def jobs(parsed, workflow="ci.yml"):
    return parsed[workflow]["jobs"]


def no_dependabot_interval(tmp):
    import workflow_rules
    workflow_rules.dependabot_has_githubs_form({
        "version": 2, "updates": [{"package-ecosystem": "npm", "directory": "/",
                                   "schedule": {"interval": "fortnightly"}}]})


WORKFLOWS = (
    Bad("the cancelling rule, given ci.yml without its concurrency",
        lambda tmp: broken_workflows("only_superseded_pull_request_runs_cancelled",
                                     lambda p: p["ci.yml"].pop("concurrency")), 1,
        r"not so: ci\.yml: a newer run for a pull request cancels.*\nits concurrency: None"),
    Bad("the token rule, given a job of ci.yml a token",
        lambda tmp: broken_workflows("no_token_reaches_a_step",
                                     lambda p: jobs(p)["ubuntu"].update(env={"GH_TOKEN": "x"})),
        1, r"not so: no token or secret reaches a step.*\nci\.yml, job ubuntu, step None$"),
    Bad("the rule on failing, given a step of ci.yml continue-on-error",
        lambda tmp: broken_workflows(
            "no_step_conditional_or_allowed_to_fail",
            lambda p: jobs(p)["ubuntu"]["steps"][1].update({"continue-on-error": True})), 1,
        r"not so: no job or step .* allowed to fail\nci\.yml, job ubuntu, step #2: "
        r"continue-on-error$"),
    Bad("the image rule, given a job of ci.yml on a -latest label",
        lambda tmp: broken_workflows(
            "runs_on_its_image", lambda p: jobs(p)["ubuntu"].update({"runs-on": "ubuntu-latest"})),
        1, r"not so: each job runs on one of the images it is made for.*\nci\.yml, job ubuntu: "
        r"ubuntu-latest$"),
    Bad("the pinning rule, given an action of ci.yml by its tag",
        lambda tmp: broken_workflows(
            "actions_pinned_by_commit",
            lambda p: jobs(p)["ubuntu"]["steps"][0].update(uses="actions/checkout@v7")), 1,
        r"not so: ci\.yml: every action is pinned by a full commit.*\nactions/checkout@v7\n"),
    Bad("the release rule, given release.yml run for any tag",
        lambda tmp: broken_workflows(
            "releases_on_a_version_tag",
            lambda p: p["release.yml"].update({True: {"push": {"tags": ["*"]}}})), 1,
        r"not so: a release runs for a tag vX\.Y\.Z alone$"),
    Bad("the CI rule, given ci.yml run for a push to any branch",
        lambda tmp: broken_workflows(
            "ci_runs_once_a_change",
            lambda p: p["ci.yml"].update({True: {"push": None, "pull_request": None}})), 1,
        r"not so: CI runs once a change: on a push to main, or for a pull request$"),
    Bad("dependabot.yml's form, given an interval that GitHub has not",
        no_dependabot_interval, 1,
        r"updates, npm: schedule\.interval 'fortnightly' is none of"),
    Bad("the gh stand-in, given an option that gh has not",
        "python3 .ci/gh_stand_in.py release create v1.0.0 --verfy-tag", 1,
        r"^unknown flag: --verfy-tag$"),
    Bad("the gh stand-in, given --owner OWNER/REPOSITORY where gh wants --repo",
        "python3 .ci/gh_stand_in.py attestation verify z.zip --owner OWNER/REPOSITORY", 1,
        r'invalid argument "OWNER/REPOSITORY" for "--owner" flag'),
    Bad("the release's notes step, given a made-up tag, with a bare Python",
        "python3 -S .ci/release.py notes v0.0.0", 1,
        r"^release\.py: the tag 'v0\.0\.0' is not v\d+\.\d+\.\d+, the project's version"),
)


# readme_routes.py: the README, or one of its lines, with one thing wrong.
def opening_without_program(tmp):
    import readme_routes
    readme = readme_routes.README
    readme.text = readme.text.replace("&& build/program/loop-demo", "")
    readme_routes.opening()


def another_version(tmp):
    import readme_routes
    readme_routes.README.text += " 0.9.1"
    readme_routes.check_version()


def fish_line_without_its_folders(tmp):
    import readme_routes
    readme_routes.check_fish_line(tmp, readme_routes.ROOT,
                                  "set -U fish_user_paths ~/.local/bin", "home", {})


def windows_route_without_update(tmp):
    import readme_routes
    lines = [line for line in readme_routes.windows_block() if not line.endswith(" update")]
    readme_routes.check_apt_order(lines, "it")


def package_line(line, needs=None):
    import readme_routes
    if needs is None:
        readme_routes.check_installed(line)
    else:
        readme_routes.check_brings(line, getattr(readme_routes, needs))


README = (
    Bad("readme_routes: a README whose first command starts no program",
        opening_without_program, 1,
        r"README\.md has 0 sh blocks in its opening with a line that /.*/ finds, not one: "
        r"the first command"),
    Bad("readme_routes: a README that names another version", another_version, 1,
        r"not so: every version that the README names is \S+\nit names \['0\.9\.1', "),
    Bad("readme_routes: a package line that names a package not installed",
        lambda tmp: package_line("sudo apt-get install cmake no-such-package-here"), 1,
        r"not so: the packages that .* names are installed\nnot installed: no-such-package-here "),
    Bad("readme_routes: a package line without the package of a file its route uses",
        lambda tmp: package_line("sudo apt-get install cmake g++", "FIRST_ROUTE_NEEDS"), 1,
        r"not so: .* brings .*\n/usr/bin/ninja comes from ninja-build, which none of cmake, g\+\+ "
        r"brings"),
    Bad("readme_routes: a fish line that drops the folders fish_user_paths held",
        fish_line_without_its_folders, 1,
        r"not so: a new fish has the folder that fish_user_paths held on PATH"),
    Bad("readme_routes: the Windows route without its update after the new architecture",
        windows_route_without_update, 1,
        r"not so: the lines of it, run in their order .*\n(.*\n)*"
        r"E: Unable to locate package wine32:i386\n"),
)


# tests/: end_to_end.py, test_main.cpp, checks.py, terminal.py and
# portable_executable.py.
def check_false(tmp):
    from checks import check
    failed_with(check, False, "what was checked")


def same_on_pairs(tmp):
    """same() on values that differ: bytes in a byte, by one missing, by
    one too many, and numbers.  It exits 1 only if each pair raised."""
    from checks import Failed, same
    pairs = [(b"abXd", b"abcd"), (b"ab", b"abc"), (b"abc", b"ab"), (1, 0)]
    raised = 0
    for actual, expected in pairs:
        try:
            same(actual, expected, "output")
            print("passed")
        except Failed as failed:
            print(failed)
            raised += 1
    sys.exit(raised == len(pairs))


def never_cleared_screen(tmp):
    """The screen after a clear is the next screen alone; one that was never
    cleared, though it ends in the lines expected, fails."""
    import shutil
    from terminal import Terminal
    never_cleared = ["printf", "Press 1 to count.1\n1\n2\n"]
    term = Terminal(shutil.which("tmux"), str(tmp), never_cleared, {"PATH": "/usr/bin:/bin"})
    try:
        failed_with(term.show, ["1", "2"], "the screen after the clear", ["Press 1 to count."],
                    True)
    finally:
        term.tmux("kill-server", check=False)


def foreign_dll(tmp):
    """A program that imports a DLL that Windows does not ship, after
    kernel32.dll and msvcrt.dll, fails runs_on_a_bare_windows."""
    from end_to_end import Kind, Program, runs_on_a_bare_windows
    (tmp / "foreign.c").write_text("int foreign(void) { return 0; }\n")
    (tmp / "uses.c").write_text("int foreign(void);\nint main(void) { return foreign(); }\n")
    for words in (["-shared", "-o", "foreign.dll", "foreign.c"],
                  ["-o", "uses.exe", "uses.c", "foreign.dll"]):
        subprocess.run(["i686-w64-mingw32-gcc", *words], cwd=tmp, check=True)
    kind = Kind(windows=True, whole_32_bit=True, sanitized=False, posix_host=True)
    failed_with(runs_on_a_bare_windows, Program(kind, [], tmp / "uses.exe", bits=32))


def write_error_with_more(tmp):
    """The write error's report is standard error whole, one line; a
    program that reports more, after the right line, fails."""
    from end_to_end import CASES as END_TO_END, Kind, Program
    program = write_script(tmp / "program", "#!/bin/sh\n"
                           "echo 'loop-demo: write error: No space left on device' >&2\n"
                           "echo 'and more' >&2\nexit 1\n")
    kind = Kind(windows=False, whole_32_bit=False, sanitized=False, posix_host=True)
    failed_with(END_TO_END["disk_full"].play, Program(kind, [], program))


TESTS = (
    # end_to_end.py: a program that writes past its prompt before it is
    # answered, and a case that lacks what it needs, under CI.
    Bad("each_answer_at_its_prompt fails a program that does not wait at its prompts",
        'printf \'#!/bin/sh\\ncat "%s/tests/transcript.txt"\\n\' "$PWD" >"$TMP/eager"\n'
        'chmod +x "$TMP/eager" && python3 tests/end_to_end.py each_answer_at_its_prompt '
        '"$TMP/eager"', 1,
        r"each_answer_at_its_prompt: standard output at pause 1: \d+ bytes where \d+ were "
        r"expected; "),
    Bad("a case that lacks what it needs fails under CI, not skips",
        'CI=true PATH=$(python3 .ci/proof.py path-without "$TMP" tmux) '
        'python3 tests/end_to_end.py in_a_terminal /bin/true', 1,
        r"in_a_terminal cannot run on this machine, and under CI every case must: tmux is not "
        r"installed\n$"),
    # test_main.cpp: a test that skips fails the test program, at once.
    Bad("a test that skips fails the in-process tests",
        "printf '%s\\n' '#include <gtest/gtest.h>'"
        " 'TEST(Slip, Skips) { GTEST_SKIP() << \"a slip\"; }' >\"$TMP/skips.cpp\" &&"
        ' g++ -std=c++17 -o "$TMP/skips" tests/test_main.cpp "$TMP/skips.cpp" -lgtest -pthread'
        ' && "$TMP/skips"', 1,
        # Newer GoogleTest (1.16, Debian 13's) ends the message with a blank line.
        r"\[ RUN      \] Slip\.Skips\n[^\n]*: Skipped\na slip\n\n?"
        r"A test may not skip: it fails instead\.\n$"),
    Bad("check() fails on a false condition", check_false, 1, r"^failed: what was checked\n$"),
    Bad("same() fails on values that differ", same_on_pairs, 1,
        r"^output: 4 bytes where 4 were expected; after b'ab', byte 2 on is b'Xd', not b'cd'\n"
        r"output: 2 bytes where 3 were expected; after b'ab', byte 2 on is b'', not b'c'\n"
        r"output: 3 bytes where 2 were expected; after b'ab', byte 2 on is b'c', not b''\n"
        r"output: 1, not 0\n$"),
    Bad("a screen that was never cleared fails the terminal case", never_cleared_screen, 1,
        r"^failed: the screen after the clear did not show: line 3, '2', is past the last "
        r"expected; the screen shows:\nPress 1 to count\.1\n1\n2\n"
        r"where this was expected:\n1\n2\n$"),
    Bad("a DLL that Windows does not ship, imported third, fails the program", foreign_dll, 1,
        r"^failed: the DLLs it imports that Windows does not ship: \['foreign\.dll'\], "
        r"not \[\]\n$"),
    Bad("a write error reported with more after it fails", write_error_with_more, 1,
        r"^failed: standard error: b'loop-demo: write error: No space left on device\\nand "
        r"more\\n', not 'loop-demo: write error: No space left on device'\n$"),
)


# bench/: the benchmark's checks of its programs, and its memory bounds.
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
)


# CMake and the packaging.
BUILD = (
    # A machine without git: a PATH that lacks it, and CMake told not to look
    # in the system's folders for programs, where it looks beyond PATH.
    Bad("the zip preset, in a git checkout on a machine without git, asks for git",
        'python3 .ci/proof.py copy-tree "$TMP/tree" && git init -q "$TMP/tree" && '
        'PATH=$(python3 .ci/proof.py path-without "$TMP" git) '
        'cmake --preset zip -S "$TMP/tree" -B "$TMP/build" '
        '"-DCMAKE_IGNORE_PATH=/usr/local/bin;/usr/bin;/bin"', 1,
        r"and git is not\s+installed\.\s+On Debian and Ubuntu:\s+sudo apt-get install git\n"),
    # A machine without mingw-w64: a PATH that lacks the compilers that the
    # toolchain file looks for, where CMake then looks for no other.  It must
    # name the package, and not claim that Ninja, which is there, is not.
    Bad("the win32 preset, on a machine without mingw-w64, names its package",
        'PATH=$(python3 .ci/proof.py path-without "$TMP" i686-w64-mingw32-gcc-posix '
        'i686-w64-mingw32-gcc i686-w64-mingw32-g++-posix i686-w64-mingw32-g++) '
        'cmake --preset win32 -B "$TMP/build"', 1,
        r"\A(?![\s\S]*unable to find a build program)[\s\S]*needs mingw-w64's i686 compiler"
        r"[\s\S]*\n +sudo apt-get install g\+\+-mingw-w64-i686\n"),
)

CASES = OWN + CI_RUN + ZIPS + WORKFLOWS + README + TESTS + BENCH + BUILD


def attempt(row, folder):
    """Runs the row in a process of its own; returns None if it failed as
    it must, else why not."""
    if callable(row.command):
        command = [sys.executable, __file__, "--call", row.name]
    else:
        command = ["bash", "-c", row.command]
    result = subprocess.run(command, cwd=ROOT, env={**os.environ, "TMP": str(folder)},
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, check=False, timeout=600)
    output = result.stdout.decode(errors="replace")
    if result.returncode != row.status:
        return f"exited {result.returncode}, not {row.status}:\n{output}"
    if not re.search(row.says, output):
        return f"does not say /{row.says}/:\n{output}"
    return None


def main():
    parser = command_line(
        __doc__,
        (["--list"], {"action": "store_true", "help": "list the rows' names"}),
        (["--try"], {"nargs": 2, "metavar": ("STATUS", "PATTERN"), "dest": "attempt",
                     "help": "try one command, given after --, as a row would"}),
        (["--call"], {"metavar": "CASE", "help": argparse.SUPPRESS}),
        (["cases"], {"nargs": "*", "metavar": "CASE"}))
    options = parser.parse_args()
    rows = {row.name: row for row in CASES}
    if options.call is not None:
        # A Python row, in the process that attempt() started for it.
        if not callable(getattr(rows.get(options.call), "command", None)):
            parser.error(f"--call: no Python row named '{options.call}'")
        if not os.path.isdir(os.environ.get("TMP", "")):
            parser.error("--call: TMP names no folder for the row")
        rows[options.call].command(Path(os.environ["TMP"]))
        return
    if options.list:
        print("\n".join(rows))
        return
    if options.attempt:
        status, says = options.attempt
        if not options.cases:
            parser.error("--try needs a command after --")
        if not re.fullmatch(r"\d+", status):
            parser.error(f"--try: the status '{status}' is not a number")
        chosen = [Bad("the command tried", shlex.join(options.cases), int(status), says)]
    else:
        unknown = [name for name in options.cases if name not in rows]
        check(not unknown, "each case named is a row", f"no row named {unknown}")
        chosen = [row for row in CASES if not options.cases or row.name in options.cases]
    with tempfile.TemporaryDirectory(prefix="must-fail-") as tmp:
        for number, row in enumerate(chosen):
            folder = Path(tmp, str(number))
            folder.mkdir()
            why = attempt(row, folder)
            check(why is None, f"{row.name}", why or "")


if __name__ == "__main__":
    main()
