"""What the Python tests share: the checks they make before they run a
built program, and how a run's skipped cases are told.

A test's command names the programs as they were when the build was
configured.  ctest runs the test in the build folder where it finds it now,
so a build folder that has been moved or copied since names programs that
are elsewhere, or gone: it must be configured again where it is.

A case that cannot run where the tests run (tmux not installed, a locale
that cannot hold the folder's name) is skipped, saying why, and its test
then exits SKIPPED, which ctest shows as Skipped.  Where
LOOP_DEMO_EXPECTED_SKIPS is set, as in CI, which installs everything, a
skipped case fails its test instead, unless that variable names it (one
name a line, as the test prints it).
"""

import os
import re
import shlex
import sys
import unittest
from pathlib import Path

SKIPPED = 77  # the tests' SKIP_RETURN_CODE
EXPECTED_SKIPS = "LOOP_DEMO_EXPECTED_SKIPS"


def same_folder(one, other):
    try:
        return os.path.samefile(one, other)
    except OSError:  # one of them is gone
        return False


def configured_elsewhere():
    """Where the build folder that the test runs in was configured, where it
    is now, and its source folder, if it is not where it was configured;
    else None."""
    for folder in [Path.cwd(), *Path.cwd().parents]:
        cache = folder / "CMakeCache.txt"
        if cache.is_file():
            text = cache.read_text(errors="replace")
            entries = dict(re.findall(r"^(CMAKE_CACHEFILE_DIR|CMAKE_HOME_DIRECTORY):INTERNAL=(.*)$",
                                      text, re.MULTILINE))
            was = entries.get("CMAKE_CACHEFILE_DIR")
            if was and not same_folder(was, folder):
                return Path(was), folder, entries.get("CMAKE_HOME_DIRECTORY", "SOURCE")
            return None
    return None


def exit_unless_built(who, command_line):
    """Stops, saying why, when the build folder has moved since it was
    configured, or a program of the command line is not built yet."""
    moved = configured_elsewhere()
    if moved:
        was, now, source = moved
        again = shlex.join(["cmake", "-S", str(source), "--preset", "NAME", "--fresh",
                            "-B", str(now)])
        sys.exit(f"{who}: this build folder was configured in {was} and is now in {now}; "
                 f"configure it again where it is (for a preset's build: {again}), or, if it "
                 f"was moved, move it back")
    missing = [path for path in command_line if os.path.isabs(path) and not os.path.exists(path)]
    if missing:
        sys.exit(f"{who}: not built yet: {', '.join(missing)}; build first (cmake --build)")


def skip_name(test):
    """A skipped case's name, as unittest names it, less the module:
    "Environment.test_no_setting_changes_the_run [no locale]"."""
    return test.id().replace("__main__.", "")


def run_tests(who, tests=()):
    """Runs the unittest cases of __main__ (or those named), tells each skip
    on a line of its own, and exits: 1 where a case failed or a skip was not
    expected, else SKIPPED where a case was skipped, else 0."""
    result = unittest.main(argv=[sys.argv[0], "-v", *tests], exit=False).result
    expected = os.environ.get(EXPECTED_SKIPS)
    unexpected = False
    for test, reason in result.skipped:
        name = skip_name(test)
        if expected is None or name in expected.splitlines():
            print(f"{who}: skipped {name}: {reason}", flush=True)
        else:
            unexpected = True
            print(f"{who}: skipped {name}, which {EXPECTED_SKIPS} does not name: {reason}",
                  flush=True)
    if not result.wasSuccessful() or unexpected:
        sys.exit(1)
    sys.exit(SKIPPED if result.skipped else 0)
