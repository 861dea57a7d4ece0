#!/usr/bin/env python3
"""Runs the README's routes as the README writes them, and checks what each
promises.

    .ci/readme_routes.py
    .ci/readme_routes.py --windows

1. Every command line of the README's sh blocks runs the same commands,
   with the same arguments, in bash, in an interactive zsh and in fish.
2. The version that the README names is the project's.
3. Each package line, run as written (as root, without sudo) once .ci/run
   has installed what it names, has nothing left to install, and what it
   names brings the files that the commands after it need: ninja-build,
   not Debian's ninja, which is another program.  The Windows lines run
   where this machine's wine takes the i386 route that they are for.
4. Its first command, in this tree, with standard input from /dev/null and
   TERM=xterm: it builds the program and starts it, and what it writes ends
   with the program's whole output, the real clear's at its three places;
   and it looks for none of the tests' needs (GoogleTest, Python).
5. Its second command, in this tree: it builds the program and its tests
   pass.  The benchmark's --help runs.
6. "Building by hand", in a copy of this tree without its builds, with HOME
   in a folder of its own: a Release build, optimised, that installs the
   files that the README names, a loop-demo that runs among them, and its
   uninstall line removes them all.  An empty CMAKE_BUILD_TYPE, given or
   exported, counts as none given, and one exported with a name is taken.
7. The presets' table names every preset, as cmake --list-presets does,
   and each preset compiles the program as its row says, with warnings as
   errors: program without the tests, fetched with GoogleTest never taken
   from an installed package and with Ninja Multi-Config.
8. The first screen that "What it does" shows is the program's.
9. The workflow's Windows job runs each of the README's commands for
   Windows as it stands.

With --windows, in a tree whose win32 workflow has run (.ci/run's win32
step): the README's line that takes the ZIP apart, which must give one
folder of bin\\loop-demo.exe and README.txt, and its line that runs the
program under wine, which must write the whole output.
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

from release import version  # the project's version, as a release takes it

ROOT = Path(__file__).resolve().parent.parent
README = (ROOT / "README.md").read_text()
WORKFLOW = (ROOT / ".github" / "workflows" / "ci.yml").read_text()
TRANSCRIPT = (ROOT / "tests" / "transcript.txt").read_text()

# What each preset's row in the README says it builds, and what the
# compiler's command line for the program then holds and does not hold.
PRESETS = {
    "program": ("optimised build of the program alone", [r" -O[23] "], [r" -g "]),
    "release": ("optimised build", [r" -O[23] "], [r" -g "]),
    "debug": ("unoptimised, with debug information", [r" -g "], [r" -O[1-3sz] "]),
    "sanitize": ("AddressSanitizer and UndefinedBehaviorSanitizer",
                 [r" -fsanitize=address,undefined "], []),
    "clang": ("optimised build with Clang", [r"^\S*clang\+\+ ", r" -O[23] "], [r" -g "]),
    "win32": ("optimised 32-bit Windows build", [r"^\S*i686-w64-mingw32-g\+\+\S* ", r" -O[23] "],
              [r" -g "]),
    "zip": ("the win32 build's ZIP alone", [r"^\S*i686-w64-mingw32-g\+\+\S* ", r" -O[23] "],
            [r" -g "]),
    "fetched": ("GoogleTest fetched at its pinned commit", [], []),
}
# What a preset's cache must hold for its row to be true, beyond the flags.
PRESET_CACHE = {
    "program": {"BUILD_TESTING": "OFF"},
    "zip": {"BUILD_TESTING": "OFF"},
    "fetched": {"FETCHCONTENT_TRY_FIND_PACKAGE_MODE": "NEVER",
                "CMAKE_GENERATOR": "Ninja Multi-Config"},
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
    for folder in (stubs, home, cwd / "build"):
        folder.mkdir(parents=True)
    # What a line reads from a file, such as the install's manifest.
    for name in re.findall(r"< (\S+)", "".join(blocks("sh"))):
        (cwd / name).write_text("")
    for word in set(re.findall(r"(?:^|&& |sudo |env \S+ )([\w./-]+)", "".join(blocks("sh")),
                               re.MULTILINE)):
        stub = (cwd if "/" in word else stubs) / word
        stub.parent.mkdir(parents=True, exist_ok=True)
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


def as_written(line):
    """A line of the README as this user types it: as root, without sudo,
    as the README says."""
    return re.sub(r"(^|&& )sudo ", r"\1", line) if os.geteuid() == 0 else line


def closure(packages):
    """The packages and everything that they depend on, as apt installs
    them (without recommended ones, which a user may have turned off)."""
    listed = subprocess.run(["apt-cache", "depends", "--recurse", "--no-recommends",
                             "--no-suggests", "--no-conflicts", "--no-breaks", "--no-replaces",
                             "--no-enhances", *packages], capture_output=True, text=True,
                            check=True).stdout
    return {line.split(":")[0] for line in listed.split("\n") if line and line[0] != " "}


def owner(path):
    """The package that installed the file at path, or that of the file its
    links lead to (such as wine, through /etc/alternatives); or None."""
    for name in dict.fromkeys([path, os.path.realpath(path)]):
        found = subprocess.run(["dpkg-query", "-S", name], capture_output=True, text=True)
        if found.returncode == 0:
            return found.stdout.split(":")[0].split(",")[0]
    return None


def installed(package):
    return "ok installed" in subprocess.run(["dpkg-query", "-W", "-f=${Status}", package],
                                            capture_output=True, text=True).stdout


def check_package_line(line, needed):
    """The README's package line, run as written once .ci/run has installed
    what it names, so that it has nothing left to do; and the packages it
    names bring each file that the commands after it need."""
    packages = line.split(" install ", 1)[1].split()
    missing = [name for name in packages if not installed(name)]
    check(not missing, f"the packages that \"{line}\" names are installed",
          f"not installed: {' '.join(missing)} (.ci/run installs each package that the "
          f"README names; is it the right name?)")
    check(run(as_written(line), cwd=ROOT).returncode == 0, f"\"{line}\" runs")
    brought = closure(packages)
    strays = [f"{path} comes from {owner(path)}" for path in needed if owner(path) not in brought]
    check(not strays, f"\"{line}\" brings {', '.join(needed)}",
          f"{'; '.join(strays)}, which none of {', '.join(packages)} brings")


# The files that the commands after each of the README's package lines
# need, by the line's place: its sh block, and the block's section.
FIRST_ROUTE_NEEDS = ["/usr/bin/cmake", "/usr/bin/g++", "/usr/bin/ninja"]
TEST_ROUTE_NEEDS = [*FIRST_ROUTE_NEEDS, "/usr/include/gtest/gtest.h", "/usr/bin/python3",
                    "/usr/bin/tmux", "/usr/bin/localedef", "/usr/share/i18n/locales/de_DE",
                    "/usr/share/locale/de/LC_MESSAGES/libc.mo"]
WINDOWS_ROUTE_NEEDS = ["/usr/bin/i686-w64-mingw32-g++-posix", "/usr/bin/wine"]
CLANG_NEEDS = ["/usr/bin/clang++"]
FAKEROOT_NEEDS = ["/usr/bin/fakeroot"]


def check_package_lines():
    first_block, test_block = (block.strip().split("\n") for block in blocks("sh")[:2])
    check(len(first_block) == 2 and len(test_block) == 2,
          "the README opens with a package line and a command, twice")
    check_package_line(first_block[0], FIRST_ROUTE_NEEDS)
    check_package_line(test_block[0], TEST_ROUTE_NEEDS)
    clang = re.search(r"\(`(sudo apt-get install [^`\n]+)`\)", section("Building by hand"))
    check(clang, "the presets' table says what the clang preset needs")
    check_package_line(clang.group(1), CLANG_NEEDS)
    fakeroot = re.search(r"\(`(sudo apt-get install [^`\n]+)`\)", section("Releases"))
    check(fakeroot, "the README says what rebuilding a release needs")
    check_package_line(fakeroot.group(1), FAKEROOT_NEEDS)
    windows = blocks("sh", section("Windows"))[0].strip().split("\n")
    check(len(windows) == 4 and windows[-1] == "cmake --workflow --preset win32",
          "the README's Windows route is three lines for the packages, then the win32 workflow")
    # Where this machine runs 32-bit Windows programs with the i386 wine,
    # the route that the README's package lines for Windows are for.
    if installed("wine32:i386"):
        for line in windows[:2]:
            check(run(as_written(line), cwd=ROOT).returncode == 0, f"\"{line}\" runs")
        check_package_line(windows[2], WINDOWS_ROUTE_NEEDS)
    else:
        print("readme_routes: this machine's wine runs 32-bit programs itself: the i386 "
              "lines are for others", flush=True)


def check_version():
    """The version that the README names is the project's (its changelog's
    section for it .ci/release.py checks)."""
    check(f"This is loop-demo {version()} " in README,
          f"the README names the version, {version()}")


def windows_routes():
    """In the tree in the current folder, once its win32 workflow has run:
    the README's line that takes the ZIP apart, and its line that runs the
    program under wine, as written, with three words for its pauses.  What
    wine writes of its own, on standard error, is not the program's."""
    unzip, wine = (blocks("sh", section("Windows"))[number].strip() for number in (1, 2))
    check(run(unzip, cwd=Path.cwd()).returncode == 0, f"\"{unzip}\" runs")
    archive, folder = unzip.split()[-2:]
    top = Path(archive).stem
    unpacked = sorted(str(path.relative_to(folder)) for path in (Path(folder) / top).rglob("*")
                      if path.is_file())
    check(unpacked == [f"{top}/README.txt", f"{top}/bin/loop-demo.exe"],
          f"the ZIP holds one folder, {top}, of bin\\loop-demo.exe and README.txt",
          "\n".join(unpacked))
    print(f"readme_routes: running\n{wine}", flush=True)
    # wine turns the folder's Unix path into a Windows one with its locale's
    # character set, which must hold the folder's name, as a user's does.
    result = subprocess.run(["bash", "-e", "-c", wine], input=b"1\n1\n1\n",
                            stdout=subprocess.PIPE, env=dict(os.environ, LC_ALL="C.UTF-8"),
                            timeout=600, check=False)
    expected = TRANSCRIPT.replace("[clear]", "").replace("\n", "\r\n").encode()
    # cls writes a form feed to a file on Windows, and nothing under wine.
    check(result.returncode == 0 and result.stdout.replace(b"\f", b"") == expected,
          f"\"{wine}\" runs the program, which writes its whole output and exits 0",
          f"exit status {result.returncode}; standard output {result.stdout!r}")


def main():
    if sys.argv[1:] in (["-h"], ["--help"]):
        print(__doc__)
        return
    if sys.argv[1:] == ["--windows"]:
        windows_routes()
        return
    if len(sys.argv) > 1:
        print("usage: .ci/readme_routes.py [--windows] (--help says what it checks)",
              file=sys.stderr)
        sys.exit(2)
    check_version()
    with tempfile.TemporaryDirectory(prefix="readme-routes-") as tmp:
        check_shells(Path(tmp))
    check_package_lines()

    first, tests = (block.strip().split("\n")[1] for block in blocks("sh")[:2])
    expected = expected_output()
    result = run(first, cwd=ROOT, stdout=subprocess.PIPE, env=dict(os.environ, TERM="xterm"))
    sys.stdout.buffer.write(result.stdout)
    check(result.returncode == 0 and result.stdout.endswith(expected),
          "the first command starts the program, which writes its whole output and exits 0")
    build = ROOT / "build" / re.search(r"--preset (\S+)", first).group(1)
    # git it may look for, for the commit's date, but needs not.
    looked_for = [name for name in ("GTest_DIR", "Python3_EXECUTABLE")
                  if cache_entry(build, name) is not None]
    check(not looked_for, "the first command needs nothing but CMake, a compiler and Ninja",
          f"it looked for {looked_for}")
    check(run(tests, cwd=ROOT).returncode == 0, "the second command's tests pass")
    listed = subprocess.run(["cmake", "--list-presets"], cwd=ROOT, capture_output=True,
                            text=True, check=True).stdout
    bench = subprocess.run([sys.executable, *re.search(r"`python3 (bench/bench\.py --help)`",
                                                       README).group(1).split()],
                           cwd=ROOT, capture_output=True, text=True)
    check(bench.returncode == 0 and "--mib" in bench.stdout, "the benchmark's --help runs",
          bench.stdout + bench.stderr)

    by_hand, uninstall = (block.strip() for block in blocks("sh", section("Building by hand")))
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
        installed = sorted(str(path.relative_to(home)) for path in home.rglob("*")
                           if not path.is_dir())
        check(installed == [".local/bin/loop-demo", ".local/share/doc/loop-demo/README.md"]
              and all(f"`~/{name}`" in README for name in installed),
              "the install writes the files the README names", "\n".join(installed))
        program = home / ".local" / "bin" / "loop-demo"
        output = subprocess.run([str(program)], stdin=subprocess.DEVNULL,
                                env=dict(os.environ, TERM="xterm"), capture_output=True)
        check(output.returncode == 0 and output.stdout == expected and output.stderr == b"",
              f"the installed {program} runs")
        check(run(uninstall, cwd=source, env=env).returncode == 0
              and not [path for path in home.rglob("*") if not path.is_dir()],
              "uninstalling removes every file the install wrote")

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
        check_presets(tmp, listed)
    check_first_screen()
    check_workflow()


def check_presets(tmp, listed):
    """Each preset in the README's table compiles the program as its row
    says, and the table, like cmake --list-presets, names every preset."""
    rows = dict(re.findall(r"^\| `([\w-]+)` +\| (.*?) *\|$", section("Building by hand"),
                           re.MULTILINE))
    presets = json.loads((ROOT / "CMakePresets.json").read_text())["configurePresets"]
    check(sorted(rows) == sorted(p["name"] for p in presets if not p.get("hidden"))
          == sorted(PRESETS) == sorted(re.findall(r'^  "([\w-]+)" ', listed, re.MULTILINE)),
          "the presets' table names every preset, as cmake --list-presets does", listed)
    for name, (says, holds, lacks) in PRESETS.items():
        check(says in rows[name], f"the table says that {name} is '{says}'")
        build = tmp / f"preset-{name}"
        # Without the tests, the fetched preset's setting for them is unused.
        subprocess.run(["cmake", "--preset", name, "-B", str(build),
                        *([] if name in ("program", "zip") else ["-DBUILD_TESTING=OFF"]),
                        "--no-warn-unused-cli"], cwd=ROOT, stdout=subprocess.DEVNULL, check=True)
        if name in PRESET_CACHE:
            held = {entry: cache_entry(build, entry) for entry in PRESET_CACHE[name]}
            check(held == PRESET_CACHE[name], f"the {name} preset sets {PRESET_CACHE[name]}",
                  f"its cache holds {held}")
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
    """The workflow's Windows job runs each of the README's commands for
    Windows as it stands (.ci/workflow_rules.py checks the workflow's own
    rules)."""
    windows = yaml.safe_load(WORKFLOW)["jobs"]["windows"]["steps"]
    for line in blocks("bat", section("Windows"))[0].strip().split("\n"):
        check(any(step.get("run") == line for step in windows),
              f"the workflow's Windows job runs the README's {line}")

if __name__ == "__main__":
    main()
