#!/usr/bin/env python3
"""Runs the steps of ci.yml's Windows job that can run here, as the job
writes them, in a tree whose win32 workflow has run.

    .ci/windows_job.py

The job runs the program from a pipe, in Command Prompt, then checks the
file it wrote with a step of Python.  Here Command Prompt is wine's cmd, run
as the win32 build's tests run their programs (in its wine prefix, with the
environment that tests/wine.cmake gives wine, as ctest lists it), and the
program is the win32 build's, build/win32/loop-demo.exe, in place of Visual
Studio's in build/Release:

1. The step that runs the program, its line as the job writes it, in the
   program's folder, with RUNNER_TEMP naming a folder of its own: it exits
   0, and the file it wrote holds the program's whole output, CR LF and
   all.  wine's cls writes nothing to a file, where Windows' writes a form
   feed, so the output has none.
2. The step of Python, its lines as the job writes them, in the tree, as
   GitHub runs such a step (python FILE): it passes where the file holds
   what the program writes on Windows, with a form feed for each cls, and
   fails, saying what was written, where the file holds wine's output,
   which lacks them.
"""

import json
import os
import subprocess
import sys
import tempfile
from pathlib import Path

from proof import ROOT, Checker, command_line, windows_job_steps

sys.path.insert(0, str(ROOT / "tests"))
from transcript import expected_output  # noqa: E402

check = Checker("windows_job")
BUILD = ROOT / "build" / "win32"


def steps():
    """The run step of the Windows job that starts the program from a pipe,
    and its step of Python."""
    listed = windows_job_steps(check)
    piped = [step for step in listed if "| .\\loop-demo.exe" in str(step.get("run"))]
    python = [step for step in listed if step.get("shell") == "python"]
    check(len(piped) == 1 and len(python) == 1,
          "the Windows job has one step that pipes into .\\loop-demo.exe, and one of Python",
          f"it has {len(piped)} and {len(python)}")
    return piped[0]["run"], python[0]["run"]


def wine_runner():
    """The words that run a Windows program under the win32 build's wine,
    as its tests run their programs (tests/wine.cmake): what comes before
    the in-process tests' program in ctest's own listing of its tests."""
    listed = subprocess.run(["ctest", "--test-dir", str(BUILD), "--show-only=json-v1"],
                            stdin=subprocess.DEVNULL, capture_output=True, text=True)
    check(listed.returncode == 0, f"ctest lists the tests of {BUILD}", listed.stderr)
    for test in json.loads(listed.stdout).get("tests", ()):
        command = test.get("command", [])
        programs = [number for number, word in enumerate(command)
                    if word.endswith("/loop_demo_test.exe")]
        if test.get("name", "").startswith("in_process.") and programs:
            return command[:programs[0]]
    check.fail(f"ctest lists no in-process test of {BUILD} that runs loop_demo_test.exe")
    return None


def run_in_command_prompt(line, tmp):
    """Runs the line as a step of shell cmd runs it, from a file of its own,
    in the program's folder; returns what it wrote to RUNNER_TEMP's
    output.txt."""
    check((BUILD / "wine-prefix.made").is_file() and (BUILD / "loop-demo.exe").is_file(),
          f"{BUILD} holds the program and its wine prefix, once its win32 workflow has run")
    wine = wine_runner()
    runner_temp = tmp / "runner temp"
    runner_temp.mkdir()
    (runner_temp / "step.cmd").write_bytes(line.replace("\n", "\r\n").encode())
    windows_path = subprocess.run([*wine, "winepath", "-w", str(runner_temp)],
                                  stdin=subprocess.DEVNULL, capture_output=True, text=True)
    check(windows_path.returncode == 0, f"wine names {runner_temp} in Windows' terms",
          windows_path.stderr)
    folder = windows_path.stdout.strip()
    result = subprocess.run([*wine, "cmd", "/D", "/C", f"{folder}\\step.cmd"], cwd=BUILD,
                            env=dict(os.environ, RUNNER_TEMP=folder),
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, timeout=300)
    check(result.returncode == 0, f"\"{line.strip()}\" exits 0 in Command Prompt",
          f"it exited {result.returncode}: {result.stdout.decode(errors='replace')}")
    written = runner_temp / "output.txt"
    check(written.is_file(), f"\"{line.strip()}\" writes {written}")
    return written.read_bytes()


def run_python_step(lines, tmp, output):
    """Runs the step's lines as GitHub runs a step of shell python, in this
    tree, with RUNNER_TEMP's output.txt holding the output given."""
    runner_temp = tmp / "python temp"
    runner_temp.mkdir(exist_ok=True)
    (runner_temp / "output.txt").write_bytes(output)
    (runner_temp / "step.py").write_text(lines)
    return subprocess.run([sys.executable, str(runner_temp / "step.py")], cwd=ROOT,
                          env=dict(os.environ, RUNNER_TEMP=str(runner_temp)),
                          stdin=subprocess.DEVNULL, capture_output=True, text=True)


def main():
    command_line(__doc__).parse_args()
    piped, python = steps()
    with tempfile.TemporaryDirectory(prefix="windows-job-") as tmp:
        tmp = Path(tmp)
        written = run_in_command_prompt(piped, tmp)
        check(written == expected_output(windows=True, clear=b""),
              "the program, run from a pipe in Command Prompt, wrote its whole output",
              repr(written))
        on_windows = run_python_step(python, tmp, expected_output(windows=True, clear=b"\f"))
        check(on_windows.returncode == 0,
              "the step of Python passes the output that the program writes on Windows",
              on_windows.stdout + on_windows.stderr)
        under_wine = run_python_step(python, tmp, written)
        check(under_wine.returncode == 1 and under_wine.stderr.startswith(
                  f"loop-demo.exe wrote {written!r}, not "),
              "the step of Python fails the output without cls's form feeds, saying what "
              "was written", f"it exited {under_wine.returncode}: {under_wine.stderr}")


if __name__ == "__main__":
    main()
