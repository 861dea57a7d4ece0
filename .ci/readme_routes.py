#!/usr/bin/env python3
"""Runs the README's routes as the README writes them, and checks what each
promises.

    .ci/readme_routes.py [--windows]

The README's fenced blocks are found by the names they carry, in an HTML
comment on the line before each (.ci/doc_commands.py), and where one is not
found, the check says what it looked for.

0. Every command that the documents tell a reader to type is run by CI
   or marked why not (.ci/doc_commands.py, whose checks run first).
1. Every command line of the README's sh blocks runs the same commands,
   with the same arguments, in bash, in an interactive zsh and in fish.
2. The README's opening says "This is loop-demo X.Y.Z", the project's
   version, and so is every version of loop-demo that it names: by its
   ZIP, loop-demo-X.Y.Z-win32.zip, its tag, vX.Y.Z, or "loop-demo X.Y.Z".
3. Each package line, run as written (as root, without sudo) once .ci/run
   has installed what it names, has nothing left to install, and what it
   names brings the files that the commands after it need: ninja-build,
   not Debian's ninja, which is another program.  The Windows package
   line is so without wine32:i386, as the README gives it for the 64-bit
   wine, and where this machine's wine takes the i386 route, the Windows
   lines run as written too; run in their order against stand-ins for apt
   and dpkg, on a machine whose package lists know its own architecture
   alone, each package they install is found.
4. The first command, in this tree, with standard input from /dev/null
   and TERM=xterm: it builds the program and starts it, and what it writes
   ends with the program's whole output, the real clear's at its places;
   it looks for neither GoogleTest nor Python.
5. The second command, in this tree: it builds the program and its tests
   pass.  The benchmark's --help runs.
6. "Building by hand", in a copy of this tree without its builds, in a
   folder whose name holds a space and a letter that is not ASCII, with
   HOME in another such folder: a Release build, optimised, with its
   tests, every one of which its ctest line runs, that installs the files
   that the README names, a loop-demo that runs among them, and
   its uninstall line removes them all.  An empty CMAKE_BUILD_TYPE, given
   or exported, counts as none given, and one exported with a name is
   taken.  The zsh and fish lines that put ~/.local/bin on PATH do so, run
   in such a folder with no locale; fish's in a fish whose fish_user_paths
   holds a folder, which it keeps, and again in a home whose path is not
   ASCII, in the locale that the README gives for that.
7. The presets' table names every preset, as cmake --list-presets does,
   and each row's words are checked for what they say of its preset: how
   it compiles the program (optimised, debug information, sanitizers,
   Clang, 32-bit Windows), with warnings as errors, and what its cache
   holds (without its tests, Ninja Multi-Config, GoogleTest fetched); a
   row that says nothing checked fails.  The clang preset, tried first
   where clang++ is on no folder of PATH, fails, and then, with it, works.
   The line that runs a preset's workflow, as written, for the fetched
   preset, in a copy of this tree: its tests pass, with GoogleTest fetched
   with git at its pinned commit, which must be the release that the
   comment beside it names (from a bundle beside the project, with git's
   insteadOf, where GitHub cannot be reached).
8. The first screen that "What it does" shows is the program's.
9. The workflow's Windows job runs each of the README's commands for
   Windows as it stands.  Here, they run as written but for -G "Ninja
   Multi-Config" in place of -A Win32, in a copy of this tree: the first
   two build the program alone, where the README says that they do, and
   the last three its tests, every one of which passes.

With --windows, in a tree whose win32 workflow has run (.ci/run's win32
step): the README's line that takes the ZIP apart, which must give one
folder of bin\\loop-demo.exe and README.txt, and its line that runs the
program under wine, which must write the whole output; then each command
for Command Prompt of the ZIP's README.txt, typed in wine's cmd in the
ZIP's folder, which must too.
"""

import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path, PureWindowsPath

import doc_commands
from proof import (ROOT, Checker, Page, command_line, copy_tree, path_without, read_text,
                   windows_job_steps)
from release import version

sys.path.insert(0, str(ROOT / "tests"))
from transcript import MARK, PAUSES, TRANSCRIPT  # noqa: E402
from transcript import expected_output as transcript_output  # noqa: E402

check = Checker("readme_routes")
README = Page("README.md", check)
ANSWERS = "1\n" * PAUSES

# Logs the command line it was started with, as a JSON list, to the file
# that ARGV_LOG names.  It stands in for every command of the README.
ARGV_LOGGER = f"""#!{sys.executable}
import json, os, sys
with open(os.environ["ARGV_LOG"], "a") as log:
    print(json.dumps([os.path.basename(sys.argv[0]), *sys.argv[1:]]), file=log)
"""
# Stands in for sudo, dpkg, apt-get and each other command of a block of
# package lines, keeping what apt would know in the JSON file that
# APT_STATE names: the architectures that dpkg has been given, and those
# whose package lists an update has since fetched.  An install finds a
# package only in the lists of its architecture (its own, or the one
# after its colon).
APT_STAND_IN = f"""#!{sys.executable}
import json, os, sys
name, args = os.path.basename(sys.argv[0]), sys.argv[1:]
if name == "sudo":
    try:
        os.execvp(args[0], args)
    except OSError as error:
        sys.exit(f"stand-in sudo: {{args[0]}}: {{error.strerror}}")
with open(os.environ["APT_STATE"]) as file:
    state = json.load(file)
if name == "dpkg" and args[:1] == ["--add-architecture"] and len(args) == 2:
    state["added"].append(args[1])
elif name == "apt-get" and args == ["update"]:
    state["listed"] = list(state["added"])
elif name == "apt-get" and args[:1] == ["install"]:
    for package in args[1:]:
        if (package.partition(":")[2] or state["added"][0]) not in state["listed"]:
            sys.exit(f"E: Unable to locate package {{package}}")
elif name in ("dpkg", "apt-get"):
    sys.exit(f"stand-in {{name}}: {{args}} is none of what it knows")
with open(os.environ["APT_STATE"], "w") as file:
    json.dump(state, file)
"""
# How each shell runs a block, given after its command line or on its
# standard input: zsh as an interactive shell reads what is typed, in which
# it takes # for a word, not for a comment, unless told otherwise.
SHELLS = {"bash": (["bash", "-c"], False), "zsh": (["zsh", "-f", "-i"], True),
          "fish": (["fish", "--no-config", "-c"], False)}
# A folder name as a user's may be.
ODD_FOLDER = "projets été"


def named(name, role="commands"):
    """The lines of the README's block of that name."""
    return doc_commands.block(README.name, README.text, name, check, role)


def sh_blocks():
    return [found.lines for found in doc_commands.blocks(README.name, README.text, check).values()
            if found.role == "commands" and found.kind == "sh"]


def read(path):
    """The text of a file that a build or the tree holds; fails, saying
    why, where it cannot be read."""
    return read_text(path, check.fail)


def read_json(path):
    """What a JSON file holds; fails, saying why, where it is not JSON."""
    try:
        return json.loads(read(path))
    except ValueError as error:
        check.fail(f"{path}: is not JSON: {error}")
    return None


def cache_entry(build, name):
    match = re.search(rf"^{name}:\w+=(.*)$", read(build / "CMakeCache.txt"), re.MULTILINE)
    return match and match.group(1)


def without_locale(env):
    return {name: value for name, value in env.items()
            if not (name in ("LANG", "LANGUAGE") or name.startswith("LC_"))}


def expected_output():
    """The program's output, with what the real clear writes for xterm."""
    clear = subprocess.run(["clear"], env=dict(os.environ, TERM="xterm"), capture_output=True,
                           check=True).stdout
    return transcript_output(clear=clear)


def shell_env(tmp, **settings):
    """An environment for a shell run here: fish keeps a runtime folder in
    XDG_RUNTIME_DIR, or else in /tmp, which .ci/run must leave as it was."""
    runtime = tmp / "runtime"
    runtime.mkdir(mode=0o700, exist_ok=True)
    return {"XDG_RUNTIME_DIR": str(runtime), **settings}


def check_shells(tmp, given=None):
    """Each sh block (or each block given), with every command in it a
    stand-in that logs its command line, gives the same log in each shell,
    and logs a command."""
    given = sh_blocks() if given is None else given
    stubs, home, cwd = tmp / "stubs", tmp / "home", tmp / "cwd"
    for folder in (stubs, home, cwd / "build"):
        folder.mkdir(parents=True)
    text = "\n".join("\n".join(block) for block in given)
    # What a line reads from a file, such as the install's manifest.
    for name in re.findall(r"< (\S+)", text):
        (cwd / name).write_text("")
    for word in set(re.findall(r"(?:^|&& |sudo |env \S+ |fakeroot )([\w./-]+)", text,
                               re.MULTILINE)):
        stub = (cwd if "/" in word else stubs) / word
        stub.parent.mkdir(parents=True, exist_ok=True)
        stub.write_text(ARGV_LOGGER)
        stub.chmod(0o755)
    for number, block in enumerate(given):
        block = "\n".join(block) + "\n"
        logs = {}
        for shell, (start, typed) in SHELLS.items():
            log = tmp / f"{shell}-{number}.log"
            log.touch()
            subprocess.run([shutil.which(start[0]) or start[0], *start[1:],
                            *([] if typed else [block])],
                           input=block.encode() if typed else b"", cwd=cwd, capture_output=True,
                           check=False, env=shell_env(tmp, PATH=str(stubs), HOME=str(home),
                                                      ARGV_LOG=str(log)))
            logs[shell] = log.read_text()
        check(logs["bash"] and logs["zsh"] == logs["bash"] and logs["fish"] == logs["bash"],
              f"bash, zsh and fish run the same commands for\n{block}",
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
    check_installed(line)
    check(check.run(as_written(line), ROOT).returncode == 0, f"\"{line}\" runs")
    check_brings(line, needed)


def packages_of(line):
    return line.split(" install ", 1)[1].split()


def check_installed(line):
    """Each package that the package line names is installed."""
    missing = [name for name in packages_of(line) if not installed(name)]
    check(not missing, f"the packages that \"{line}\" names are installed",
          f"not installed: {' '.join(missing)} (.ci/run installs each package that the "
          f"README names; is it the right name?)")


def check_brings(line, needed):
    """The packages that the package line names, with what they depend on,
    bring each of the files needed."""
    packages = packages_of(line)
    brought = closure(packages)
    strays = [f"{path} comes from {owner(path)}" for path in needed if owner(path) not in brought]
    check(not strays, f"\"{line}\" brings {', '.join(needed)}",
          f"{'; '.join(strays)}, which none of {', '.join(packages)} brings")


# The files that the commands after each of the README's package lines
# need.
FIRST_ROUTE_NEEDS = ["/usr/bin/cmake", "/usr/bin/g++", "/usr/bin/ninja"]
TEST_ROUTE_NEEDS = [*FIRST_ROUTE_NEEDS, "/usr/include/gtest/gtest.h", "/usr/bin/python3",
                    "/usr/bin/tmux", "/usr/bin/localedef", "/usr/share/i18n/locales/de_DE",
                    "/usr/share/locale/de/LC_MESSAGES/libc.mo"]
WINDOWS_ROUTE_NEEDS = ["/usr/bin/cmake", "/usr/bin/ninja", "/usr/bin/python3", "/usr/bin/tmux",
                       "/usr/src/googletest/CMakeLists.txt",
                       "/usr/bin/i686-w64-mingw32-g++-posix", "/usr/bin/wine"]
CLANG_NEEDS = ["/usr/bin/clang++"]
FAKEROOT_NEEDS = ["/usr/bin/fakeroot"]
PACKAGE_LINE = r"^sudo apt-get install \S.*$"


def opening():
    """The README's opening two routes, each a block of a package line and
    then the command: the first builds and starts the program, the second
    builds it and runs its tests.  Each is returned as its (package line,
    command)."""
    routes = []
    for name, what in (("first", "the first command, which builds and starts the program"),
                       ("tests", "the second command, which builds the program and runs its "
                                 "tests")):
        lines = named(name)
        check(len(lines) == 2 and re.match(PACKAGE_LINE, lines[0])
              and not re.match(PACKAGE_LINE, lines[1]),
              f"the README's block '{name}', {what}, is a package line, then the command",
              "\n".join(lines))
        routes.append(tuple(lines))
    return routes


def line_of(block, pattern, what):
    """The one line of the block that the pattern finds, which is what it
    is for."""
    found = [line for line in block if re.search(pattern, line)]
    check(len(found) == 1, f"one line of the README's block for {what} is what /{pattern}/ finds",
          "\n".join(block))
    return found[0]


def windows_block():
    return named("windows")


def check_apt_order(block, what):
    """The block's lines, run in their order with the stand-ins for apt and
    dpkg, on a machine whose package lists are those of its own
    architecture: each package that an install names is found there."""
    native = subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True,
                            check=True).stdout.strip()
    text = "\n".join(block) + "\n"
    with tempfile.TemporaryDirectory(prefix="readme-routes-") as tmp:
        state = Path(tmp, "apt-state.json")
        state.write_text(json.dumps({"added": [native], "listed": [native]}))
        for word in set(re.findall(r"(?:^|(?<=&& )|(?<=sudo ))([\w.-]+)", text, re.MULTILINE)):
            Path(tmp, word).write_text(APT_STAND_IN)
            Path(tmp, word).chmod(0o755)
        result = subprocess.run([shutil.which("bash") or "bash", "-e", "-c", text],
                                capture_output=True,
                                text=True, env={"PATH": tmp, "APT_STATE": str(state)})
    check(result.returncode == 0,
          f"the lines of {what}, run in their order on a machine whose package lists are "
          f"{native}'s alone, find each package that they install",
          f"{text}exit status {result.returncode}\n{result.stdout}{result.stderr}")


def check_package_lines():
    (first_packages, _), (test_packages, _) = opening()
    check_package_line(first_packages, FIRST_ROUTE_NEEDS)
    check_package_line(test_packages, TEST_ROUTE_NEEDS)
    check_package_line(README.quoted("Building by hand", r"sudo apt-get install clang\S*",
                                     "what the clang preset needs"), CLANG_NEEDS)
    check_package_line(README.quoted("Releases", r"sudo apt-get install fakeroot",
                                     "what rebuilding a release needs"), FAKEROOT_NEEDS)
    windows = windows_block()
    check(windows[-1] == "cmake --workflow --preset win32",
          "the README's Windows route ends with the win32 workflow", "\n".join(windows))
    check_windows_packages(windows)


def check_windows_packages(windows):
    """The Windows route's lines, in their order against the stand-ins for
    apt and dpkg; and on this machine, its package line as the README
    gives it for the 64-bit wine, without wine32:i386, and where this
    machine's wine is the i386 one, the lines as written."""
    packages = line_of(windows, PACKAGE_LINE, "the packages of the Windows route")
    check_apt_order(windows, "the Windows route")
    README.quoted("Windows", r"wine32:i386", "what the 64-bit wine's route leaves out")
    check(" wine32:i386" in f" {packages} ", f"\"{packages}\" names wine32:i386")
    check_package_line(" ".join(word for word in packages.split() if word != "wine32:i386"),
                       WINDOWS_ROUTE_NEEDS)
    if installed("wine32:i386"):
        for line in windows[:windows.index(packages)]:
            check(check.run(as_written(line), ROOT).returncode == 0, f"\"{line}\" runs")
        check_package_line(packages, WINDOWS_ROUTE_NEEDS)
    else:
        print("readme_routes: this machine's wine runs 32-bit programs itself: the i386 "
              "lines are run only against the stand-ins", flush=True)


# The ways in which the README names a version of loop-demo: its ZIP, its
# tag, and its name and the version.  Another program's version it may
# name as it likes.
VERSION_NAMES = (r"\bloop-demo-(\d+\.\d+\.\d+)-win32\.zip\b", r"\bv(\d+\.\d+\.\d+)\b",
                 r"\bloop-demo (\d+\.\d+\.\d+)\b")


def check_version():
    """The README's opening says which version it is, "This is loop-demo
    X.Y.Z", and every version of loop-demo that it names is the project's
    (its changelog's section for it .ci/release.py checks)."""
    text = " ".join(README.text.split())
    said = re.findall(r"\bThis is loop-demo (\d+\.\d+\.\d+)\b", " ".join(README.opening().split()))
    check(said == [version()], f"the README's opening says \"This is loop-demo {version()}\"",
          f"it says so of {said}")
    others = [found.group(0) for pattern in VERSION_NAMES for found in re.finditer(pattern, text)
              if found.group(1) != version()]
    check(not others, f"every version of loop-demo that the README names is {version()}",
          f"it names: {', '.join(others)}")


def check_first_routes():
    """The README's two opening commands, in this tree."""
    (_, first), (_, tests) = opening()
    expected = expected_output()
    result = check.run(first, ROOT, stdout=subprocess.PIPE, env=dict(os.environ, TERM="xterm"))
    sys.stdout.buffer.write(result.stdout)
    check(result.returncode == 0 and result.stdout.endswith(expected),
          "the first command starts the program, which writes its whole output and exits 0")
    preset = re.search(r"--preset (\S+)", first)
    check(preset, "the first command names a preset", first)
    check_looks_for_neither(ROOT / "build" / preset.group(1))
    check(check.run(tests, ROOT).returncode == 0, "the second command's tests pass")
    check_prints_usage(README.quoted(None, r"python3 bench/bench\.py --help",
                                     "how to read what the benchmark measures"))


def check_looks_for_neither(build):
    """The build's cache holds no sign of a search for GoogleTest or Python."""
    looked_for = [name for name in ("GTest_DIR", "Python3_EXECUTABLE")
                  if cache_entry(build, name) is not None]
    check(not looked_for, "the first command looks for neither GoogleTest nor Python",
          f"it looked for {looked_for}")


def check_prints_usage(line):
    """The line, a python3 command run with this Python, exits 0 and prints
    its usage."""
    result = subprocess.run([sys.executable, *shlex.split(line)[1:]], cwd=ROOT,
                            capture_output=True, text=True)
    check(result.returncode == 0 and result.stdout.startswith("usage: "),
          f"\"{line}\" prints its usage", f"exit status {result.returncode}\n"
                                           f"{result.stdout}{result.stderr}")


def check_by_hand(tmp):
    """Building, installing and uninstalling by hand, in folders whose names
    hold a space and a letter that is not ASCII."""
    by_hand, uninstall = named("by-hand"), named("uninstall")
    source, home = tmp / ODD_FOLDER / "loop-demo", tmp / "home é"
    home.mkdir()
    copy_tree(source)
    env = dict(os.environ, HOME=str(home))
    env.pop("CMAKE_BUILD_TYPE", None)
    built = check.run("\n".join(by_hand), source, env=env, stdout=subprocess.PIPE, text=True)
    sys.stdout.write(built.stdout)
    check(built.returncode == 0, "building by hand works")
    build = source / "build"
    check_every_test_ran(build, [], built.stdout, "the build by hand")
    commands = subprocess.run(["ninja", "-C", str(build), "-t", "commands", "loop-demo"],
                              capture_output=True, text=True, check=True).stdout
    check(cache_entry(build, "CMAKE_BUILD_TYPE") == "Release"
          and re.search(r" -O[23] .*src/main\.cpp", commands),
          "building by hand makes a Release build, optimised")
    check_installed_files(home)
    program = home / ".local" / "bin" / "loop-demo"
    output = subprocess.run([str(program)], stdin=subprocess.DEVNULL,
                            env=dict(os.environ, TERM="xterm"), capture_output=True)
    check(output.returncode == 0 and output.stdout == expected_output() and output.stderr == b"",
          f"the installed {program} runs")
    check(check.run("\n".join(uninstall), source, env=env).returncode == 0
          and not [path for path in home.rglob("*") if not path.is_dir()],
          "uninstalling removes every file the install wrote")
    check_shell_paths(tmp, source)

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


def check_installed_files(home):
    """The install wrote the program and the README into home, and nothing
    else, and the README names each by its path."""
    files = sorted(str(path.relative_to(home)) for path in home.rglob("*") if not path.is_dir())
    check(files == [".local/bin/loop-demo", ".local/share/doc/loop-demo/README.md"]
          and all(f"`~/{name}`" in README.text for name in files),
          "the install writes the files the README names", "\n".join(files))


def check_every_test_ran(build, config, output, what):
    """The build has tests, and what its ctest line wrote says that every
    one of them passed."""
    listed = subprocess.run(["ctest", "--test-dir", str(build), "-N", *config],
                            capture_output=True, text=True, check=False).stdout
    total = re.search(r"^Total Tests: ([1-9][0-9]*)$", listed, re.MULTILINE)
    check(total and f"100% tests passed, 0 tests failed out of {total[1]}\n" in output,
          f"{what} has its tests, and its ctest line runs every one", listed)


def check_visual_studio(tmp):
    """The README's lines for Visual Studio, as written but for -G "Ninja
    Multi-Config", CMake's multi-config generator on this machine, in
    place of -A Win32, in a copy of this tree: the first two build the
    program where the README says, alone, and the last three its tests,
    every one of which passes."""
    lines = named("visual-studio")
    configures = [number for number, line in enumerate(lines) if " -A Win32 " in f"{line} "]
    check(configures == [0, 2], "the README's Visual Studio lines configure for Win32 first "
                                "and third", "\n".join(lines))
    here = [line.replace(" -A Win32", ' -G "Ninja Multi-Config"') for line in lines]
    program = README.quoted("Windows", r"build\\\w+\\loop-demo\.exe",
                            "where Visual Studio builds the program")
    source = tmp / "visual studio é" / "loop-demo"
    copy_tree(source)
    env = {name: value for name, value in os.environ.items() if name != "CMAKE_BUILD_TYPE"}
    check(check.run("\n".join(here[:2]), source, env=env).returncode == 0,
          "the README's first two lines for Visual Studio build the program")
    built = source / PureWindowsPath(program).with_suffix("").as_posix()
    tests = sorted(str(path) for path in (source / "build").rglob("loop_demo_test")
                   if path.is_file())
    check(built.is_file() and not tests, f"they build {program}, without the tests",
          "\n".join(tests))
    result = check.run("\n".join(here[2:]), source, env=env, stdout=subprocess.PIPE, text=True)
    sys.stdout.write(result.stdout)
    check(result.returncode == 0, "the README's last three lines for Visual Studio pass")
    check_every_test_ran(source / "build", ["-C", "Release"], result.stdout,
                         "the Visual Studio lines' build")


def check_shell_paths(tmp, cwd):
    """The README's lines for zsh and fish put ~/.local/bin on PATH, each
    run in the project's folder, cwd, in a folder whose name is not ASCII:
    zsh's in ~/.zshrc, with no locale; fish's run once, with no locale, and
    in a home whose path holds a letter that is not ASCII, in the locale
    that the README says fish 3.6 needs there."""
    zsh = README.quoted("Building by hand", r"path\+=\(~/\.local/bin\)", "zsh's line")
    fish = README.quoted("Building by hand", r"(set -U fish_user_paths|fish_add_path) .*",
                         "fish's line")
    utf8 = README.quoted("Building by hand", r"LANG=\S+", "the locale that fish 3.6 needs "
                         "in a home whose path is not ASCII")
    home = tmp / "shells-home"
    folder = home / ".local" / "bin"
    folder.mkdir(parents=True)
    env = shell_env(tmp, **without_locale(dict(os.environ, HOME=str(home))))
    (home / ".zshrc").write_text(zsh + "\n")
    path = subprocess.run(["zsh", "-i", "-c", "print -r -- $PATH"], cwd=cwd, env=env,
                          capture_output=True, text=True).stdout.strip().split(":")
    check(str(folder) in path, "a new zsh has ~/.local/bin on PATH", ":".join(path))
    check_fish_line(tmp, cwd, fish, "fish-home", {})
    check_fish_line(tmp, cwd, fish, "fish home é", dict([utf8.split("=", 1)]))


def check_fish_line(tmp, cwd, line, home, locale):
    """fish's line, run in cwd, with HOME a folder of tmp of the name given
    and the locale given, in a fish whose fish_user_paths already holds a
    folder: a new fish has ~/.local/bin on PATH, and that folder still."""
    home = tmp / home
    folder, own = home / ".local" / "bin", home / "own bin"
    for made in (folder, own):
        made.mkdir(parents=True)
    env = shell_env(tmp, **without_locale(dict(os.environ, HOME=str(home))), **locale)
    env.pop("XDG_CONFIG_HOME", None)
    where = f"with HOME={home}" + "".join(f" {name}={value}" for name, value in locale.items())
    for what, command in (("a fish_user_paths of its own", ["set -U fish_user_paths $argv",
                                                            str(own)]),
                          (f"\"{line}\"", [line])):
        made = subprocess.run(["fish", "-c", *command], cwd=cwd, env=env, capture_output=True,
                              text=True)
        check(made.returncode == 0 and not made.stdout and not made.stderr,
              f"fish sets {what} quietly, {where}",
              f"exit status {made.returncode}\n{made.stdout}{made.stderr}")
    path = subprocess.run(["fish", "-c", "string join \\n -- $PATH"], cwd=cwd, env=env,
                          capture_output=True, text=True).stdout.split("\n")
    for held, what in ((folder, "~/.local/bin"), (own, "the folder that fish_user_paths held")):
        check(str(held) in path, f"a new fish has {what} on PATH, {where}", "\n".join(path))


# What a row of the presets' table may say of its preset, and how that is
# checked: a pattern that the compiler's command line for the program must
# hold (or, with "!", must not), or the value that an entry of its cache
# must have.
SAYS = [
    (r"\bunoptimised\b", "no -O", ("!", r" -O[1-9sz]? ")),
    (r"(?<!un)optimised\b", "-O2 or -O3", ("", r" -O[23] ")),
    (r"\bdebug information\b", "-g", ("", r" -g ")),
    (r"\bAddressSanitizer\b", "AddressSanitizer", ("", r" -fsanitize=\S*\baddress\b")),
    (r"\bUndefinedBehaviorSanitizer\b", "UndefinedBehaviorSanitizer",
     ("", r" -fsanitize=\S*\bundefined\b")),
    (r"\bwith Clang\b", "clang++", ("", r"^\S*clang\+\+ ")),
    (r"\b32-bit Windows\b|\bwin32 build\b", "mingw-w64's i686 g++",
     ("", r"^\S*i686-w64-mingw32-g\+\+\S* ")),
    (r"\bwithout its tests\b", "BUILD_TESTING=OFF", ("BUILD_TESTING", "OFF")),
    (r"\bNinja Multi-Config\b", "Ninja Multi-Config",
     ("CMAKE_GENERATOR", "Ninja Multi-Config")),
    (r"\bGoogleTest fetched\b", "GoogleTest never taken from an installed package",
     ("FETCHCONTENT_TRY_FIND_PACKAGE_MODE", "NEVER")),
]


def check_presets(tmp):
    """Each preset in the README's table is what its row says, and the
    table, like cmake --list-presets, names every preset."""
    table = README.section("Building by hand")
    rows = dict(re.findall(r"^\| `([\w-]+)` +\| (.*?) *\|$", table, re.MULTILINE))
    line = README.quoted("Building by hand", r"cmake --list-presets", "how to list the presets")
    listed = check.run(line, ROOT, stdout=subprocess.PIPE, text=True)
    check(listed.returncode == 0, f"\"{line}\" runs")
    listed = listed.stdout
    presets = read_json(ROOT / "CMakePresets.json")
    presets = presets.get("configurePresets") if isinstance(presets, dict) else None
    check(isinstance(presets, list) and all(isinstance(preset, dict) for preset in presets),
          "CMakePresets.json has a list of configurePresets")
    check(rows and sorted(rows) == sorted(p["name"] for p in presets if not p.get("hidden"))
          == sorted(re.findall(r'^  "([\w-]+)" ', listed, re.MULTILINE)),
          "the presets' table names every preset, as cmake --list-presets does", listed)
    for name, row in rows.items():
        build = tmp / f"preset-{name}"
        said = [(what, test) for pattern, what, test in SAYS if re.search(pattern, row)]
        check(said, f"the {name} row says something of its preset that is checked", row)
        # Those with tests are configured without them, so that nothing is
        # fetched: check_fetched_workflow runs that preset's workflow whole.
        configure = ["cmake", "--preset", name, "-B", str(build), "--no-warn-unused-cli",
                     *([] if ("BUILD_TESTING", "OFF") in [test for _, test in said]
                       else ["-DBUILD_TESTING=OFF"])]
        first = ""
        if name == "clang":
            tried = subprocess.run(configure, cwd=ROOT, capture_output=True, text=True,
                                   env=dict(os.environ, PATH=path_without(tmp, "clang++")))
            check(tried.returncode != 0, "the clang preset fails where there is no clang++",
                  tried.stdout)
            first = ", once clang++ is there"
        configured = subprocess.run(configure, cwd=ROOT, capture_output=True, text=True)
        check(configured.returncode == 0, f"the {name} preset configures{first}",
              configured.stdout + configured.stderr)
        commands = read_json(build / "compile_commands.json")
        line = [entry.get("command") for entry in
                 (commands if isinstance(commands, list) else []) if isinstance(entry, dict)
                 and str(entry.get("file")).endswith("src/main.cpp")]
        # A multi-config build compiles it once for each configuration;
        # the first is its default's.
        check(line, f"the {name} preset's compile_commands.json compiles src/main.cpp",
              str(commands)[:1000])
        line = f"{line[0]} "
        # An optimised build that says nothing of debug information has
        # none, as a Release build does.
        if re.search(r"(?<!un)optimised\b", row) and "debug information" not in row:
            said.append(("no debug information", ("!", r" -g ")))
        for what, (entry, value) in said + [("warnings as errors", ("", r" -Werror "))]:
            if entry in ("", "!"):
                held = bool(re.search(value, line)) != (entry == "!")
                check(held, f"the {name} preset compiles the program with {what}", line)
            else:
                held = cache_entry(build, entry)
                check(held == value, f"the {name} preset's {entry} is {value}, for {what}",
                      f"its cache holds {held}")


def check_fetched_workflow(tmp):
    """The README's line that runs a preset's workflow, as written, for the
    fetched preset, in a copy of this tree in a folder whose name is not
    ASCII: it builds the program and its tests pass, with GoogleTest
    fetched with git at the commit that tests/CMakeLists.txt pins, which
    must be the release that the comment beside it names.  From GitHub
    where it can be reached, else from a bundle of its repository
    beside the project, ../shared/googletest-RELEASE.bundle, to which git's
    insteadOf sends the clone."""
    line = README.quoted("Building by hand", r"cmake --workflow --preset NAME",
                         "how a preset's workflow is run").replace("NAME", "fetched")
    declared = re.search(r"^FetchContent_Declare\(googletest\n +GIT_REPOSITORY (\S+)\n"
                         r" +GIT_TAG ([0-9a-f]{40}) # (\S+)$",
                         read(ROOT / "tests" / "CMakeLists.txt"), re.MULTILINE)
    check(declared, "tests/CMakeLists.txt declares GoogleTest by its repository and a commit, "
                    "with the release that the commit is")
    url, pin, release = declared.groups()
    env = dict(os.environ)
    reached = subprocess.run(["timeout", "30", "git", "ls-remote", "-q", url, "HEAD"],
                             capture_output=True)
    if reached.returncode != 0:
        bundle = ROOT.parent / "shared" / f"googletest-{release}.bundle"
        check(bundle.is_file(), f"{url} cannot be reached, so GoogleTest is fetched from "
                                f"{bundle}, which is there")
        (tmp / "gitconfig").write_text(f'[url "{bundle.resolve()}"]\n\tinsteadOf = {url}\n')
        env["GIT_CONFIG_GLOBAL"] = str(tmp / "gitconfig")
    # The commit of the release: an annotated tag's (^{}), or a plain one's.
    tags = subprocess.run(["git", "ls-remote", url, f"refs/tags/{release}",
                           f"refs/tags/{release}^{{}}"], capture_output=True, text=True, env=env)
    released = {ref: commit for commit, ref in
                (line.split("\t") for line in tags.stdout.splitlines())}
    released = released.get(f"refs/tags/{release}^{{}}", released.get(f"refs/tags/{release}"))
    check(released == pin, f"the pinned {pin} is GoogleTest's {release}",
          f"{release} is {released or 'not found'}: {tags.stderr}")
    source = tmp / "fetched ü" / "loop-demo"
    copy_tree(source)
    check(check.run(line, source, env=env).returncode == 0,
          f"\"{line}\" builds the program, and its tests pass")
    built = subprocess.run(["git", "-C", str(source / "build" / "fetched" / "_deps" /
                                            "googletest-src"), "rev-parse", "HEAD"],
                           capture_output=True, text=True, env=env)
    check(built.stdout.strip() == pin, f"the GoogleTest that it built is the pinned {pin}",
          f"{built.stdout}{built.stderr}")


def check_first_screen():
    """The screen that "What it does" shows is the program's first, its
    squares but the first and the last left out, and a 1 typed."""
    shown = named("first-screen", "screen")
    screen = TRANSCRIPT.decode().split(MARK.decode())[0].split("\n")
    check(shown == [screen[0], "...", *screen[-4:-1], screen[-1] + "1"],
          "the README shows the program's first screen", "\n".join(shown))


def check_workflow():
    """The workflow's Windows job, the one whose runs-on is a Windows image,
    runs each of the README's commands for Windows as it stands
    (.ci/workflow_rules.py checks the workflow's own rules)."""
    runs = [step.get("run") for step in windows_job_steps(check, ROOT)]
    for line in named("visual-studio"):
        check(line in runs, f"the workflow's Windows job runs the README's {line}")


def windows_routes():
    """In the tree in the current folder, once its win32 workflow has run:
    the README's line that takes the ZIP apart, and its line that runs the
    program under wine, as written, with an answer for each pause.  What
    wine writes of its own, on standard error, is not the program's."""
    (unzip, wine) = [line_of(named(name), pattern, what)
                     for name, pattern, what in (
                         ("unzip", r"^python3 -m zipfile -e \S+ \S+$", "taking the ZIP apart"),
                         ("wine", r"^env .*\bwine ", "running the program under wine"))]
    check(check.run(unzip, Path.cwd()).returncode == 0, f"\"{unzip}\" runs")
    archive, folder = unzip.split()[-2:]
    top = Path(archive).stem
    unpacked = sorted(str(path.relative_to(folder)) for path in (Path(folder) / top).rglob("*")
                      if path.is_file())
    check(unpacked == [f"{top}/README.txt", f"{top}/bin/loop-demo.exe"],
          f"the ZIP holds one folder, {top}, of bin\\loop-demo.exe and README.txt",
          "\n".join(unpacked))
    # wine turns the folder's Unix path into a Windows one with its locale's
    # character set, which must hold the folder's name, as a user's does.
    env = dict(os.environ, LC_ALL="C.UTF-8")
    result = check.run(wine, Path.cwd(), input=ANSWERS.encode(), stdout=subprocess.PIPE,
                       env=env, timeout=600)
    check_whole_run(result, f"\"{wine}\"")
    # The ZIP's page's commands for Command Prompt, typed in wine's cmd in
    # the folder that the ZIP holds, as the page says.
    page = read(Path(folder) / top / "README.txt")
    typed = doc_commands.zip_page_commands(page)[0]
    check(typed, "the ZIP's README.txt gives a command for Command Prompt")
    for command in typed:
        print(f"readme_routes: running in {Path(folder) / top}, in wine's cmd\n{command}",
              flush=True)
        result = subprocess.run(["wine", "cmd", "/c", command], cwd=Path(folder) / top,
                                input=ANSWERS.encode(), stdout=subprocess.PIPE,
                                env=dict(env, WINEDEBUG="-all"), timeout=600)
        check_whole_run(result, f"the ZIP's README.txt's \"{command}\", in wine's cmd in the "
                                f"ZIP's folder,")


def check_whole_run(result, what):
    """A run of the Windows program wrote its whole output and exited 0; cls
    writes a form feed to a file on Windows, and nothing under wine."""
    expected = transcript_output(windows=True, clear=b"")
    check(result.returncode == 0 and result.stdout.replace(b"\f", b"") == expected,
          f"{what} runs the program, which writes its whole output and exits 0",
          f"exit status {result.returncode}; standard output {result.stdout!r}")


def no_traceback(call, *arguments):
    """Calls the check; where a command that it runs is not installed, or
    one that must pass fails, ends saying so in a line."""
    try:
        call(*arguments)
    except FileNotFoundError as error:
        if "/" in str(error.filename):
            check.fail(f"{error.filename}: cannot be read: {error.strerror}")
        check.fail(f"cannot run {error.filename}: {error.strerror} (is it installed?)")
    except subprocess.CalledProcessError as error:
        said = " ".join(str(error.stderr or "").split())
        check.fail(f"{shlex.join(map(str, error.cmd))} exited {error.returncode}: {said}")


def main():
    options = command_line(__doc__, (["--windows"], {
        "action": "store_true",
        "help": "the README's lines for the ZIP and wine, once the win32 workflow has run"}),
    ).parse_args()
    no_traceback(checks, options)


def checks(options):
    if options.windows:
        windows_routes()
        return
    doc_commands.check_all()
    check_version()
    with tempfile.TemporaryDirectory(prefix="readme-routes-") as tmp:
        check_shells(Path(tmp))
    check_package_lines()
    check_first_routes()
    with tempfile.TemporaryDirectory(prefix="readme-routes-") as tmp:
        check_by_hand(Path(tmp))
        check_presets(Path(tmp))
        check_fetched_workflow(Path(tmp))
        check_visual_studio(Path(tmp))
    check_first_screen()
    check_workflow()


if __name__ == "__main__":
    main()
