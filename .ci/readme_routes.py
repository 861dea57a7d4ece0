#!/usr/bin/env python3
"""Runs the README's routes as the README writes them, and checks what each
promises, and what the GitHub workflow promises.

    .ci/readme_routes.py

1. Every command line of the README's sh blocks runs the same commands,
   with the same arguments, in bash, in an interactive zsh and in fish.
2. Its first command, in this tree, with standard input from /dev/null and
   TERM=xterm: it builds the program and starts it, and what it writes ends
   with the program's whole output, the real clear's at its three places.
3. Its second command, in this tree: it builds the program and its tests
   pass.
4. "Building by hand", in a copy of this tree without its builds, with HOME
   in a folder of its own: a Release build, optimised, that installs a
   loop-demo that runs in ~/.local/bin.  An empty CMAKE_BUILD_TYPE, given
   or exported, counts as none given, and one exported with a name is
   taken.
5. The presets' table names every preset, and each preset compiles the
   program as its row says, with warnings as errors.
6. The workflow: its Windows job runs each of the README's commands for
   Windows as it stands; .ci/run runs on Ubuntu and in a debian:13
   container; each artifact that the README names is uploaded from where
   .ci/run or the Windows job puts it, and a missing one fails the job;
   every action is pinned by a full commit, with its version beside it.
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
WORKFLOW = (ROOT / ".github" / "workflows" / "ci.yml").read_text()

# What each preset's row in the README says it builds, and what the
# compiler's command line for the program then holds and does not hold.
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

# Logs the command line it was started with, as a JSON list, to the file
# that ARGV_LOG names.  It stands in for every command of the README.
ARGV_LOGGER = f"""#!{sys.executable}
import json, os, sys
with open(os.environ["ARGV_LOG"], "a") as log:
    print(json.dumps([os.path.basename(sys.argv[0]), *sys.argv[1:]]), file=log)
"""
# How each shell runs a block, given after its command line or on its
# standard input: zsh as an interactive shell reads what is typed, in which
# it takes # for a word, not for a comment, unless told otherwise.
SHELLS = {"bash": (["bash", "-c"], False), "zsh": (["zsh", "-f", "-i"], True),
          "fish": (["fish", "--no-config", "-c"], False)}


def blocks(kind, text=README):
    return re.findall(rf"^```{kind}\n(.*?)^```", text, re.MULTILINE | re.DOTALL)


def section(heading):
    match = re.search(rf"^## {re.escape(heading)}\n(.*?)(?=^## |\Z)", README,
                      re.MULTILINE | re.DOTALL)
    if match is None:
        sys.exit(f"readme_routes: the README has no section '{heading}'")
    return match.group(1)


def check(condition, what, detail=""):
    if not condition:
        sys.exit(f"readme_routes: not so: {what}" + (f"\n{detail}" if detail else ""))
    print(f"readme_routes: {what}: yes", flush=True)


def run(script, **kwargs):
    """Runs the README's lines with bash, stopping at the first that fails."""
    print(f"readme_routes: running\n{script}", flush=True)
    return subprocess.run(["bash", "-e", "-c", script], stdin=subprocess.DEVNULL, check=False,
                          **kwargs)


def cache_entry(build, name):
    match = re.search(rf"^{name}:\w+=(.*)$", (build / "CMakeCache.txt").read_text(), re.MULTILINE)
    return match and match.group(1)


def expected_output():
    """The program's output, with what the real clear writes for xterm."""
    clear = subprocess.run(["clear"], env=dict(os.environ, TERM="xterm"), capture_output=True,
                           check=True).stdout
    return (ROOT / "tests" / "transcript.txt").read_bytes().replace(b"[clear]", clear)


def check_shells(tmp):
    """Each sh block, with every command in it a stand-in that logs its
    command line, gives the same log in each shell."""
    stubs, home, cwd = tmp / "stubs", tmp / "home", tmp / "cwd"
    for folder in (stubs, home, cwd / "build" / "release"):
        folder.mkdir(parents=True)
    for word in set(re.findall(r"(?:^|&& |sudo |env \S+ )([\w./-]+)", "".join(blocks("sh")),
                               re.MULTILINE)):
        stub = (cwd if "/" in word else stubs) / word
        stub.write_text(ARGV_LOGGER)
        stub.chmod(0o755)
    for number, block in enumerate(blocks("sh")):
        logs = {}
        for shell, (start, typed) in SHELLS.items():
            log = tmp / f"{shell}-{number}.log"
            log.touch()
            subprocess.run([shutil.which(start[0]), *start[1:], *([] if typed else [block])],
                           input=block.encode() if typed else b"", cwd=cwd, capture_output=True,
                           check=False,
                           env={"PATH": str(stubs), "HOME": str(home), "ARGV_LOG": str(log)})
            logs[shell] = log.read_text()
        check(logs["bash"] and logs["zsh"] == logs["bash"] and logs["fish"] == logs["bash"],
              f"bash, zsh and fish run the same commands for\n{block.rstrip()}\n",
              "\n".join(f"{shell}:\n{log}" for shell, log in logs.items()))


def main():
    if len(sys.argv) > 1:
        sys.exit(__doc__)
    with tempfile.TemporaryDirectory(prefix="readme-routes-") as tmp:
        check_shells(Path(tmp))

    first, tests = blocks("sh")[0].strip().split("\n")
    expected = expected_output()
    result = run(first, cwd=ROOT, stdout=subprocess.PIPE, env=dict(os.environ, TERM="xterm"))
    sys.stdout.buffer.write(result.stdout)
    check(result.returncode == 0 and result.stdout.endswith(expected),
          "the first command starts the program, which writes its whole output and exits 0")
    check(run(tests, cwd=ROOT).returncode == 0, "the second command's tests pass")

    by_hand = blocks("sh", section("Building by hand"))[0]
    with tempfile.TemporaryDirectory(prefix="readme-routes-") as tmp:
        tmp = Path(tmp)
        source, home = tmp / "loop-demo", tmp / "home"
        home.mkdir()
        shutil.copytree(ROOT, source, ignore=shutil.ignore_patterns(".git", "build",
                                                                    "node_modules"))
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
        output = subprocess.run([str(installed)], stdin=subprocess.DEVNULL,
                                env=dict(os.environ, TERM="xterm"), capture_output=True)
        check(output.returncode == 0 and output.stdout == expected and output.stderr == b"",
              f"the installed {installed} runs")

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
    check_workflow()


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
        check(all(re.search(pattern, line) for pattern in [*holds, WARNINGS_AS_ERRORS])
              and not any(re.search(pattern, line) for pattern in lacks),
              f"the {name} preset compiles the program as '{says}'", line)


def jobs():
    """The workflow's jobs, by name: the text of each."""
    parts = re.split(r"^  ([\w-]+):\n", WORKFLOW[WORKFLOW.index("\njobs:\n"):], flags=re.MULTILINE)
    return dict(zip(parts[1::2], parts[2::2]))


def steps(job):
    return re.split(r"^      - ", job, flags=re.MULTILINE)[1:]


def check_workflow():
    every = jobs()
    windows = steps(every["windows"])
    for line in blocks("bat", section("Windows"))[0].strip().split("\n"):
        check(any(re.search(rf"^(?:name: .*\n +)?run: {re.escape(line)}$", step, re.MULTILINE)
                  for step in windows),
              f"the workflow's Windows job runs the README's {line}")
    for name, image in (("ubuntu", None), ("debian", "debian:13")):
        job = every.get(name, "")
        check("runs-on: ubuntu-latest\n" in job and "- run: bash .ci/run\n" in job
              and (image is None or f"    container: {image}\n" in job),
              "the workflow runs .ci/run on Ubuntu" + (f", in a {image} container" if image
                                                        else ""))
    uploads = {name: (re.search(r"^ +path: (.*)$", step, re.MULTILINE).group(1), step)
               for job in every.values() for step in steps(job)
               if step.startswith("uses: actions/upload-artifact@")
               for name in re.findall(r"^ +name: (.*)$", step, re.MULTILINE)}
    for name, path in (("loop-demo-win32-zip", "build/loop-demo-*-win32.zip"),
                       ("loop-demo-exe", "build/Release/loop-demo.exe")):
        check(name in uploads and uploads[name][0] == path
              and "if-no-files-found: error\n" in uploads[name][1],
              f"the workflow uploads {name} from {path}, and fails without it")
    uses = re.findall(r"^ +(?:- )?uses: (.*)$", WORKFLOW, re.MULTILINE)
    check(uses and all(re.fullmatch(r"[\w-]+/[\w-]+@[0-9a-f]{40} # v\d+(\.\d+)*", use)
                       for use in uses), "every action is pinned by a full commit", "\n".join(uses))


if __name__ == "__main__":
    main()
