"""Checks that the tests make before they run a built program.

A test's command names the programs as they were when the build was
configured.  ctest runs the test in the build folder where it finds it now,
so a build folder that has been moved or copied since names programs that
are elsewhere, or gone: it must be configured again where it is.
"""

import os
import re
import shlex
import sys
from pathlib import Path


def same_folder(one, other):
    try:
        return os.path.samefile(one, other)
    except OSError:  # one of them is gone
        return False


def configured_elsewhere():
    """Where the build folder that the test runs in was configured, if that
    is not where it is now; else None."""
    for folder in [Path.cwd(), *Path.cwd().parents]:
        cache = folder / "CMakeCache.txt"
        if cache.is_file():
            match = re.search(r"^CMAKE_CACHEFILE_DIR:INTERNAL=(.*)$",
                              cache.read_text(errors="replace"), re.MULTILINE)
            if match and not same_folder(match.group(1), folder):
                return Path(match.group(1)), folder
            return None
    return None


def exit_unless_built(who, command_line):
    """Stops, saying why, when the build folder has moved since it was
    configured, or a program of the command line is not built yet."""
    moved = configured_elsewhere()
    if moved:
        was, now = moved
        sys.exit(f"{who}: this build folder was configured in {was} and is now in {now}; "
                 f"configure it again where it is (for a preset's build: cmake --preset NAME "
                 f"--fresh -B {shlex.quote(str(now))}), or move it back")
    missing = [path for path in command_line if os.path.isabs(path) and not os.path.exists(path)]
    if missing:
        sys.exit(f"{who}: not built yet: {', '.join(missing)}; build first (cmake --build)")
