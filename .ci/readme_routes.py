#!/usr/bin/env python3
"""Runs the README's routes as the README writes them, and checks what each
promises.

    .ci/readme_routes.py

1. Its first command, in this tree, with standard input from /dev/null and
   TERM=xterm: it builds the program and starts it, and what it writes ends
   with the program's whole output, the real clear's at its three places.
2. Its second command, in this tree: it builds the program and runs every
   test.
3. "Building by hand", in a copy of this tree without its builds, with HOME in a folder of
   its own: it makes a Release build, optimised, and installs a loop-demo
   that runs, in ~/.local/bin.  An empty CMAKE_BUILD_TYPE, given or
   exported, counts as none given, and one exported with a name is taken.
4. The presets' table: it names every preset, and each preset, configured
   in a folder of its own, compiles the program as its row says, with
   warnings as errors; and a test that fails shows its output (with the
   release preset, one whose program is not there).
5. The commands for Windows itself: the GitHub workflow's Windows job runs
   each of them as the README writes it, and where it says.
"""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
README = (ROOT / "README.md").read_text()
WORKFLOW = ROOT / ".github" / "workflows" / "ci.yml"

# What each preset's row in the README says it builds, and what the
# compiler's command line for the program then holds and does not hold.
# Each treats warnings as errors, as the README says of them all.
PRESETS = {
    "release": ("optimised build", [r" -O[23] "], [r" -g "]),
    "debug": ("unoptimised, with debug information", [r" -g "], [r" -O[1-3sz] "]),
    "sanitize": ("AddressSanitizer and UndefinedBehaviorSanitizer",
                 [r" -fsanitize=address,undefined "], []),
    "clang": ("optimised build with Clang", [r"^\S*clang\+\+ ", r" -O[23] "], [r" -g "]),
    "win32": ("optimised 32-bit Windows build", [r"^\S*i686-w64-mingw32-g\+\+\S* ", r" -O[23] "],
              [r" -g "]),
}
WARNINGS_AS_ERRORS = r" -Werror "


def sh_blocks(text):
    return re.findall(r"^```sh\n(.*?)^```", text, re.MULTILINE | re.DOTALL)


def section(heading):
    match = re.search(rf"^## {re.escape(heading)}\n(.*?)(?=^## |\Z)", README,
                      re.MULTILINE | re.DOTALL)
    if match is None:
        sys.exit(f"readme_routes: the README has no section '{heading}'")
    return match.group(1)


def expected_output():
    """The program's output, with what the real clear writes for xterm."""
    if shutil.which("clear") is None:
        sys.exit("readme_routes: no clear on PATH, which the program runs (Debian: ncurses-bin)")
    clear = subprocess.run(["clear"], env=dict(os.environ, TERM="xterm"), capture_output=True,
                           check=True).stdout
    return (ROOT / "tests" / "transcript.txt").read_bytes().replace(b"[clear]", clear)


def run(script, **kwargs):
    """Runs the README's lines with bash, stopping at the first that fails."""
    print(f"readme_routes: running\n{script}", flush=True)
    return subprocess.run(["bash", "-e", "-c", script], stdin=subprocess.DEVNULL, check=False,
                          **kwargs)


def check(condition, what, detail=""):
    if not condition:
        sys.exit(f"readme_routes: not so: {what}" + (f"\n{detail}" if detail else ""))
    print(f"readme_routes: {what}: yes", flush=True)


def cache_entry(build, name):
    match = re.search(rf"^{name}:\w+=(.*)$", (build / "CMakeCache.txt").read_text(), re.MULTILINE)
    return match and match.group(1)


def main():
    first, tests = sh_blocks(README)[0].strip().split("\n")
    expected = expected_output()

    result = run(first, cwd=ROOT, stdout=subprocess.PIPE, env=dict(os.environ, TERM="xterm"))
    sys.stdout.buffer.write(result.stdout)
    check(result.returncode == 0 and result.stdout.endswith(expected),
          "the first command starts the program, which writes its whole output and exits 0")

    check(run(tests, cwd=ROOT).returncode == 0, "the second command passes every test")
    check_output_on_failure()

    by_hand = sh_blocks(section("Building by hand"))[0]
    with tempfile.TemporaryDirectory(prefix="readme-routes-") as tmp:
        tmp = Path(tmp)
        source, home = tmp / "loop-demo", tmp / "home"
        home.mkdir()
        shutil.copytree(ROOT, source, ignore=shutil.ignore_patterns(".git", "build"))
        env = dict(os.environ, HOME=str(home))
        env.pop("CMAKE_BUILD_TYPE", None)
        check(run(by_hand, cwd=source, env=env).returncode == 0, "building by hand works")
        build = source / "build"
        commands = subprocess.run(["ninja", "-C", str(build), "-t", "commands", "loop-demo"],
                                  capture_output=True, text=True, check=True).stdout
        check(cache_entry(build, "CMAKE_BUILD_TYPE") == "Release"
              and re.search(r" -O[23] .*src/main\.cpp", commands),
              "building by hand makes a Release build, optimised")
        installed = home / ".local" / "bin" / "loop-demo"
        check(installed.is_file(), f"building by hand installs {installed}")
        output = subprocess.run([str(installed)], stdin=subprocess.DEVNULL,
                                env=dict(os.environ, TERM="xterm"), capture_output=True)
        check(output.returncode == 0 and output.stdout == expected
              and output.stderr == b"", f"the installed {installed} runs")

        for name, option, environment, build_type in [
                ("given empty", ["-DCMAKE_BUILD_TYPE="], {}, "Release"),
                ("exported empty", [], {"CMAKE_BUILD_TYPE": ""}, "Release"),
                ("exported as Debug", [], {"CMAKE_BUILD_TYPE": "Debug"}, "Debug")]:
            build = tmp / name.replace(" ", "-")
            subprocess.run(["cmake", "-S", str(source), "-B", str(build), "-G", "Ninja",
                            "-DBUILD_TESTING=OFF", *option], env=dict(env, **environment),
                           stdout=subprocess.DEVNULL, check=True)
            check(cache_entry(build, "CMAKE_BUILD_TYPE") == build_type,
                  f"a CMAKE_BUILD_TYPE {name} gives a {build_type} build")

        check_presets(tmp)
    check_windows_job()


def check_presets(tmp):
    """Each preset in the README's table compiles the program as its row
    says, and the table names every preset."""
    rows = dict(re.findall(r"^\| `([\w-]+)` +\| (.*?) *\|$", section("Building by hand"),
                           re.MULTILINE))
    listed = subprocess.run(["cmake", "--list-presets"], cwd=ROOT, capture_output=True,
                            text=True, check=True).stdout
    check(sorted(rows) == sorted(re.findall(r'^  "([\w-]+)"', listed, re.MULTILINE))
          == sorted(PRESETS), "the presets' table names every preset")
    for name, (says, holds, lacks) in PRESETS.items():
        check(says in rows[name], f"the table says that {name} is '{says}'")
        build = tmp / f"preset-{name}"
        subprocess.run(["cmake", "--preset", name, "-B", str(build), "-DBUILD_TESTING=OFF"],
                       cwd=ROOT, stdout=subprocess.DEVNULL, check=True)
        commands = json.loads((build / "compile_commands.json").read_text())
        line = next(c["command"] for c in commands if c["file"].endswith("src/main.cpp")) + " "
        compiles_so = (all(re.search(pattern, line) for pattern in [*holds, WARNINGS_AS_ERRORS])
                       and not any(re.search(pattern, line) for pattern in lacks))
        check(compiles_so, f"the {name} preset compiles the program as '{says}'"
              + ("" if compiles_so else f", with {line.strip()}"))


def check_output_on_failure():
    """A test of the release preset that fails shows its output: with the
    program moved aside, a test that runs it says that it is not built."""
    program = ROOT / "build" / "release" / "loop-demo"
    aside = program.with_name("loop-demo.aside")
    program.rename(aside)
    try:
        result = subprocess.run(["ctest", "--preset", "release", "-R", "^end_to_end.Arguments$"],
                                cwd=ROOT, capture_output=True, text=True, check=False)
    finally:
        aside.rename(program)
    check(result.returncode != 0 and f"not built yet: {program}" in result.stdout,
          "a test of the presets that fails shows its output", result.stdout + result.stderr)


def check_windows_job():
    """The workflow's Windows job runs each of the README's commands for
    Windows itself as it stands, and the program in the folder that the
    README says holds it."""
    windows = section("On Windows")
    lines = [line for block in re.findall(r"^```bat\n(.*?)^```", windows,
                                          re.MULTILINE | re.DOTALL)
             for line in block.strip().split("\n")]
    text = WORKFLOW.read_text()
    job = text[text.index("\n  windows:\n"):]
    steps = re.split(r"^      - ", job, flags=re.MULTILINE)[1:]
    runs = [(re.search(r"^(?: +)?run: (.*)$", step, re.MULTILINE),
             re.search(r"^ +working-directory: (.*)$", step, re.MULTILINE)) for step in steps]
    runs = [(run.group(1), folder.group(1) if folder else ".") for run, folder in runs if run]
    program = re.search(r"as\s+`(build\\\w+)\\loop-demo\.exe`", windows)
    check(program, "the README says where Visual Studio puts loop-demo.exe")
    for line in lines:
        where = program.group(1) if line.startswith(".\\") else "."
        check(any(line in run and folder == where for run, folder in runs),
              f"the workflow's Windows job runs the README's {line}, in {where}")


if __name__ == "__main__":
    main()
