#!/usr/bin/env python3
"""Runs the tests of a built win32 build in the ways that users run them
together, and checks that wine, which they share, keeps to its promises.

    .ci/wine_runs.py BUILD

1. Three test runs of the build started at once all pass.
2. A run killed with SIGKILL, its ctest reaped or left unreaped, and then a
   new run at once: the new run passes.
3. wine.start run by itself (ctest -R wine.start) during a run leaves that
   run passing.
4. Nothing of wine that the runs started still runs a minute after the last
   of them ended.
5. A user whose build's wine prefix is another user's, in which wine does
   not run, gets one line that says so from wine.start.
6. The build folder moved elsewhere: its tests say that it must be
   configured again where it is now, with a command that the shell reads
   as it should.
7. The build configured but not built: wine.start says in one line that
   there is no wine prefix yet, windows_executable that the program is not
   built, and the other tests do not run.
"""

import json
import os
import re
import shlex
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

if len(sys.argv) != 2:
    sys.exit(__doc__)
BUILD = Path(sys.argv[1]).resolve()
PREFIX = BUILD / "wine-prefix"
# What wine leaves running at most once its last program has gone.
LINGER = 60


def check(condition, what, detail=""):
    if not condition:
        sys.exit(f"wine_runs: not so: {what}\n{detail}")
    print(f"wine_runs: {what}: yes", flush=True)


def ctest(*args, build=BUILD):
    return subprocess.Popen(["ctest", "--test-dir", str(build), "--output-on-failure", *args],
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True)


def finished(run):
    output, _ = run.communicate(timeout=600)
    return run.returncode, output


def passes(run):
    status, output = finished(run)
    return status == 0, output


def wine_processes():
    """The processes that run with this build's wine prefix."""
    found = []
    for proc in Path("/proc").iterdir():
        try:
            environ = (proc / "environ").read_bytes().split(b"\0")
            command = (proc / "cmdline").read_bytes().replace(b"\0", b" ").decode(errors="replace")
        except OSError:
            continue
        if f"WINEPREFIX={PREFIX}".encode() in environ:
            found.append(f"{proc.name} {command}")
    return found


def cache_entry(name):
    match = re.search(rf"^{name}:\w+=(.*)$", (BUILD / "CMakeCache.txt").read_text(), re.MULTILINE)
    return match and match.group(1)


def main():
    if not (BUILD / "CMakeCache.txt").is_file():
        sys.exit(f"wine_runs: {BUILD} is not a configured build folder")
    if not (PREFIX / "system.reg").is_file():
        sys.exit(f"wine_runs: {BUILD} has no wine prefix: not a built win32 build")

    runs = [ctest() for _ in range(3)]
    results = [passes(run) for run in runs]
    check(all(ok for ok, _ in results), "three runs started at once all pass",
          "\n".join(output for ok, output in results if not ok))

    for reaped in (True, False):
        doomed = ctest()
        time.sleep(3)
        doomed.send_signal(signal.SIGKILL)
        if reaped:
            doomed.wait()
        ok, output = passes(ctest())
        check(ok, f"a new run right after one killed with SIGKILL "
                  f"({'reaped' if reaped else 'left unreaped'}) passes", output)
        doomed.wait()

    run = ctest()
    time.sleep(2)
    alone_ok, alone = passes(ctest("-R", "wine.start"))
    ok, output = passes(run)
    check(alone_ok and ok, "wine.start run by itself during a run leaves that run passing",
          alone + output)
    ended = time.monotonic()

    # The prefix made another user's for a while: the one who runs the tests
    # then cannot use it.
    command = next(test["command"] for test in json.loads(subprocess.run(
        ["ctest", "--test-dir", str(BUILD), "--show-only=json-v1"], capture_output=True,
        text=True, check=True).stdout)["tests"] if test["name"] == "wine.start")
    as_root = ["sudo"] if os.geteuid() != 0 else []
    owner = PREFIX.stat().st_uid
    subprocess.run([*as_root, "chown", "nobody", str(PREFIX)], check=True)
    try:
        other = subprocess.run(command, cwd=BUILD, capture_output=True, text=True)
    finally:
        subprocess.run([*as_root, "chown", str(owner), str(PREFIX)], check=True)
    check(other.returncode != 0 and other.stdout == "" and
          re.fullmatch(r"wine\.start: [^\n]*not yours[^\n]*\n", other.stderr),
          "a user whose wine prefix is another's gets one line that says so",
          other.stdout + other.stderr)

    moved = BUILD.with_name(BUILD.name + " moved")
    BUILD.rename(moved)
    try:
        status, output = finished(ctest(build=moved))
    finally:
        moved.rename(BUILD)
    said = re.findall(r"this build folder was configured in .* and is now in .*; configure it "
                      r"again where it is \(for a preset's build: (.*)\), or, if it was moved, "
                      r"move it back", output)
    again = shlex.split(said[0]) if said else []
    source = cache_entry("CMAKE_HOME_DIRECTORY")
    check(status != 0 and "build first" not in output
          and again == ["cmake", "-S", source, "--preset", "NAME", "--fresh", "-B", str(moved)],
          "a moved build folder's tests say that it must be configured again, and how", output)

    with tempfile.TemporaryDirectory(prefix="wine-runs-") as tmp:
        unbuilt = Path(tmp) / "configured only"
        subprocess.run(["cmake", "-S", source, "--preset", "win32", "-B", str(unbuilt)],
                       stdout=subprocess.DEVNULL, check=True)
        status, output = finished(ctest(build=unbuilt))
    lines = {name: re.search(rf"^{re.escape(name)}: .*$", output, re.MULTILINE)
             for name in ("wine.start", "windows_executable")}
    check(status != 0 and lines["wine.start"] and "there is no wine prefix" in
          lines["wine.start"].group(0) and lines["windows_executable"] and "not built yet" in
          lines["windows_executable"].group(0) and "Traceback" not in output
          and re.search(r"in_process \(Not Run\)", output),
          "a build not built yet: wine.start and windows_executable say so, the rest do not run",
          output)

    time.sleep(max(0.0, ended + LINGER - time.monotonic()))
    left = wine_processes()
    check(not left, f"nothing of wine runs {LINGER} s after the last run ended", "\n".join(left))


if __name__ == "__main__":
    main()
