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
6. The first screen that "What it does" shows is the program's.
7. The workflow: its Windows job runs each of the README's commands for
   Windows as it stands; .ci/run runs on Ubuntu and in a debian:13
   container; each artifact that CONTRIBUTING names is uploaded from where
   .ci/run or the Windows job puts it, and a missing one fails the job;
   every action is pinned by a full commit, with its version beside it,
   and Dependabot proposes their updates; it runs once a change, on a push
   to main or a pull request, and a newer run cancels the one it
   supersedes; its jobs may only read the repository, and no checkout
   keeps its token.
"""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

import yaml

ROOT = Path(__file__).resolve().parent.parent
README = (ROOT / "README.md").read_text()
WORKFLOW = (ROOT / ".github" / "workflows" / "ci.yml").read_text()
TRANSCRIPT = (ROOT / "tests" / "transcript.txt").read_text()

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
    "fetched": ("GoogleTest fetched at its pinned commit", [], []),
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
    return TRANSCRIPT.encode().replace(b"[clear]", clear)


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
    check_first_screen()
    check_workflow()


def check_presets(tmp):
    """Each preset in the README's table compiles the program as its row
    says, and the table names every preset."""
    rows = dict(re.findall(r"^\| `([\w-]+)` +\| (.*?) *\|$", section("Building by hand"),
                           re.MULTILINE))
    presets = json.loads((ROOT / "CMakePresets.json").read_text())["configurePresets"]
    check(sorted(rows) == sorted(p["name"] for p in presets if not p.get("hidden"))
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


def check_first_screen():
    """The screen that "What it does" shows is the program's first, its
    squares but the first and the last left out, and a 1 typed."""
    shown = blocks("text", section("What it does"))[0].split("\n")[:-1]
    screen = TRANSCRIPT.split("[clear]")[0].split("\n")
    check(shown == [screen[0], "...", *screen[-4:-1], screen[-1] + "1"],
          "the README shows the program's first screen", "\n".join(shown))


def check_workflow():
    workflow = yaml.safe_load(WORKFLOW)
    jobs = workflow["jobs"]
    windows = jobs["windows"]["steps"]
    for line in blocks("bat", section("Windows"))[0].strip().split("\n"):
        check(any(step.get("run") == line for step in windows),
              f"the workflow's Windows job runs the README's {line}")
    for name, image in (("ubuntu", None), ("debian", "debian:13")):
        job = jobs.get(name, {})
        check(job.get("runs-on", "").startswith("ubuntu-") and job.get("container") == image
              and any(step.get("run") == "bash .ci/run" for step in job["steps"]),
              "the workflow runs .ci/run on Ubuntu" + (f", in a {image} container" if image
                                                        else ""))
    steps = [step for job in jobs.values() for step in job["steps"]]
    uploads = {step["with"]["name"]: step["with"] for step in steps
               if step.get("uses", "").startswith("actions/upload-artifact@")}
    for name, path in (("loop-demo-win32-zip", "build/loop-demo-*-win32.zip"),
                       ("loop-demo-exe", "build/Release/loop-demo.exe")):
        upload = uploads.get(name, {})
        check(upload.get("path") == path and upload.get("if-no-files-found") == "error",
              f"the workflow uploads {name} from {path}, and fails without it")
    # The version beside each pin is a comment, which only the text holds.
    uses = [step["uses"] for step in steps if "uses" in step]
    check(uses and all(re.fullmatch(r"[\w-]+/[\w-]+@[0-9a-f]{40}", use)
                       and re.search(rf"uses: {re.escape(use)} # v\d+(\.\d+)*$", WORKFLOW,
                                     re.MULTILINE) for use in uses),
          "every action is pinned by a full commit, with its version beside it", "\n".join(uses))
    dependabot = yaml.safe_load((ROOT / ".github" / "dependabot.yml").read_text())
    check({"package-ecosystem": "github-actions", "directory": "/"}.items()
          <= next((u for u in dependabot["updates"]
                   if u["package-ecosystem"] == "github-actions"), {}).items(),
          "Dependabot proposes updates of the pinned actions")
    # YAML 1.1 reads the key on as True.
    check(workflow.get(True, workflow.get("on")) == {"push": {"branches": ["main"]},
                                                   "pull_request": None},
          "the workflow runs once a change: on a push to main, or for a pull request")
    concurrency = workflow.get("concurrency", {})
    check("github.ref" in concurrency.get("group", "")
          and concurrency.get("cancel-in-progress") is True,
          "a newer run for the same branch or pull request cancels the one before")
    check(workflow.get("permissions") == {}
          and all(job.get("permissions") == {"contents": "read"} for job in jobs.values()),
          "each job may only read the repository")
    checkouts = [step for step in steps if step.get("uses", "").startswith("actions/checkout@")]
    check(len(checkouts) == len(jobs)
          and all(step.get("with", {}).get("persist-credentials") is False for step in checkouts),
          "each job checks out the repository once, and keeps no token in the clone")


if __name__ == "__main__":
    main()
