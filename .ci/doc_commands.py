#!/usr/bin/env python3
"""Every command that the project's documents tell a reader to type, each
run by CI as written, or marked here with why it cannot run on this
machine and what is checked instead.

    .ci/doc_commands.py [--list]

A command a reader is told to type is, in the Markdown pages (README.md,
CONTRIBUTING.md, tests/README.md, CHANGELOG.md):

- each line of a fenced block whose name, in an HTML comment on the line
  before it, says that it holds commands: <!-- commands: NAME -->.  A
  block that shows what a program writes is named <!-- screen: NAME -->
  instead.  A fenced block with neither fails, and so do a name given
  twice and a line that ends with a backslash: each command is written on
  one line.
- each `code` quote of the prose of two words or more whose first word is
  a command's name or path: it starts with a lower-case letter, a digit,
  ".", "/" or "~", and holds no ":" or "=".  So `bash .ci/run --list` is
  one, and `-C Debug` (an option), `loop-demo: write error` (what the
  program writes) and a single word (a program's, a package's or a file's
  name) are not.

and in the ZIP's page, packaging/README.txt, which is plain text: each
line indented by four spaces that is one column (no two spaces in a row),
and what "(In PowerShell: ...)" gives.

COMMANDS holds each, by its page and its words, with how it is proved:
Here, run by this script, for real or through the tool's own option
parser; By, run as written by another check of CI, which is named (and
must be there); or Not, with why it cannot run here and what is checked
instead (each check that it names, as module.function, end_to_end's
CASE or must_fail's row 'NAME', must be there too).  A command of a page that
COMMANDS lacks, and a row of COMMANDS that its page does not hold, fail.
So does a `NAME` step that a page names where `bash .ci/run --list`
lists no such step.  --list prints each command with how it is proved,
without running any.
"""

import ast
import re
import signal
import subprocess
import sys
from dataclasses import dataclass
from functools import cache

from proof import ROOT, Checker, command_line, read_text
from release import version

check = Checker("doc_commands")

PAGES = ("README.md", "CONTRIBUTING.md", "tests/README.md", "CHANGELOG.md",
         "packaging/README.txt")

FENCE = re.compile(r"^( *)```(\w*)\n(.*?)^\1```$", re.MULTILINE | re.DOTALL)
NAME = re.compile(r"^ *<!-- (commands|screen): ([\w-]+) -->$")
COMMAND_WORD = re.compile(r"[a-z0-9./~][\w.+/~-]*")


@dataclass(frozen=True)
class Block:
    role: str       # "commands" or "screen"
    name: str
    kind: str       # its fence's language: sh, bat, text
    lines: tuple
    line: int       # the number of its first line in its page


def blocks(page, text, checker=check):
    """The fenced blocks of a Markdown page, by the names that they carry;
    checker fails, saying where, at a block with no name, a name given
    twice, and a line of commands that a backslash carries on."""
    found = {}
    for fence in FENCE.finditer(text):
        number = text.count("\n", 0, fence.start()) + 1
        before = text[:fence.start()].rstrip("\n").rsplit("\n", 1)[-1]
        named = NAME.match(before)
        if named is None:
            checker.fail(f"{page}, line {number}: a fenced block with no name on the line "
                         f"before it, <!-- commands: NAME --> or <!-- screen: NAME -->")
        role, name = named.groups()
        if name in found:
            checker.fail(f"{page}, line {number}: a second block named '{name}'")
        lines = tuple(line.strip() for line in fence.group(3).strip("\n").split("\n"))
        for offset, line in enumerate(lines):
            if role == "commands" and line.endswith("\\"):
                checker.fail(f"{page}, line {number + 1 + offset}, block '{name}': {line!r} "
                             f"ends with a backslash, which carries the command on to the "
                             f"next line; write each command on a line of its own")
        found[name] = Block(role, name, fence.group(2), lines, number + 1)
    return found


def block(page, text, name, checker=check, role="commands"):
    """The lines of the page's block of that name, which must hold what
    the role says."""
    found = blocks(page, text, checker).get(name)
    if found is None or found.role != role:
        checker.fail(f"{page} has no block named '{name}' (<!-- {role}: {name} --> on the "
                     f"line before it)")
    return list(found.lines)


def prose(text):
    """The text of a Markdown page but its fenced blocks and the comments
    on lines of their own (a quote may hold one)."""
    return re.sub(r"^ *<!--.*?--> *$", "", FENCE.sub("", text), flags=re.MULTILINE | re.DOTALL)


def zip_page_commands(text):
    """The commands of the ZIP's page, which is plain text, for Command
    Prompt and for PowerShell: each line indented by four spaces that is
    one column (no two spaces in a row), and what "(In PowerShell: ...)"
    gives."""
    return (re.findall(r"^    (\S+(?: \S+)*)$", text, re.MULTILINE),
            re.findall(r"\(In PowerShell: ([^)]+)\)", text))


def commands_of(page, text):
    """The commands that the page tells a reader to type, by the rule in
    this script's docstring, each once, in their order."""
    if page.endswith(".txt"):
        found = [command for commands in zip_page_commands(text) for command in commands]
    else:
        found = [line for fenced in blocks(page, text).values() if fenced.role == "commands"
                 for line in fenced.lines]
        for quote in re.findall(r"`([^`]+)`", prose(text)):
            words = quote.split()
            if len(words) > 1 and COMMAND_WORD.fullmatch(words[0]):
                found.append(" ".join(words))
    return list(dict.fromkeys(found))


@dataclass(frozen=True)
class Here:
    """Run by this script, in the folder named, for real or, where running
    it would change the machine, through the tool's own option parser, as
    typed (the command, with its words to fill in filled in; "": as the
    page writes it).  It must exit 0, and its output hold says."""
    how: str
    says: str
    typed: str = ""
    cwd: str = "."


@dataclass(frozen=True)
class By:
    """Run as written by another check of CI: runner is a function of a
    script (module.function), a function of .ci/run (.ci/run function),
    whose lines must hold the command, or ci.yml, whose steps must hold
    it as a run: line."""
    runner: str
    how: str


@dataclass(frozen=True)
class Not:
    """Not run as written: why, and what is checked instead."""
    why: str
    instead: str


def tag():
    return f"v{version()}"


README, CONTRIBUTING, TESTS, ZIP_PAGE = ("README.md", "CONTRIBUTING.md", "tests/README.md",
                                         "packaging/README.txt")
PACKAGES = By("readme_routes.check_package_lines",
              "as written (as root, without sudo), once .ci/run has installed what it names: "
              "nothing is left to install, and it brings what the lines after it need")
VISUAL_STUDIO = Not("Visual Studio is Windows' alone, and -A Win32 picks its 32-bit platform, "
                    "which no generator here has",
                    "readme_routes.check_visual_studio runs the lines as written but for "
                    "-G 'Ninja Multi-Config' in place of -A Win32: CMake's multi-config "
                    "generator here, which lays out build\\Release as Visual Studio's does; "
                    "readme_routes.check_workflow, that ci.yml's windows job runs each as "
                    "written, on Windows")
COMMANDS = {
    (README, "sudo apt-get install cmake g++ ninja-build"): PACKAGES,
    (README, "cmake --preset program && cmake --build --preset program && "
             "build/program/loop-demo"):
        By("readme_routes.check_first_routes", "in this tree: it starts the program"),
    (README, "sudo apt-get install cmake g++ ninja-build libgtest-dev python3 tmux locales"):
        PACKAGES,
    (README, "cmake --workflow --preset release"):
        By("readme_routes.check_first_routes", "in this tree: its tests pass"),
    (README, "cmake -S . -B build -G Ninja && cmake --build build"):
        By("readme_routes.check_by_hand", "in a copy of the tree in an odd folder"),
    (README, "ctest --test-dir build"): By("readme_routes.check_by_hand", "every test runs"),
    (README, "cmake --install build --prefix ~/.local"):
        By("readme_routes.check_by_hand", "with HOME in an odd folder"),
    (README, "xargs -d '\\n' rm -f -- < build/install_manifest.txt"):
        By("readme_routes.check_by_hand", "it removes every file that the install wrote"),
    (README, "sudo dpkg --add-architecture i386"):
        By("readme_routes.check_package_lines",
           "where this machine's wine is the i386 one, as written; everywhere, in their order "
           "with stand-ins for apt and dpkg (check_apt_order)"),
    (README, "sudo apt-get update"):
        By("readme_routes.check_package_lines",
           "as the line before it; an update is the one change of the machine it makes"),
    (README, "sudo apt-get install cmake ninja-build python3 tmux googletest "
             "g++-mingw-w64-i686 wine wine32:i386"):
        By("readme_routes.check_package_lines",
           "where this machine's wine is the i386 one, as written; elsewhere without "
           "wine32:i386, as the README says for the 64-bit wine"),
    (README, "cmake --workflow --preset win32"):
        By(".ci/run win32_in_any_folder",
           "the win32 step; readme_routes.check_package_lines checks that it is the README's"),
    (README, "python3 -m zipfile -e build/win32/loop-demo-1.0.0-win32.zip build/win32"):
        By("readme_routes.windows_routes", "in the win32 step, once its workflow has run"),
    (README, "env WINEDEBUG=-all wine build/win32/loop-demo.exe"):
        By("readme_routes.windows_routes", "in the win32 step: it writes the whole output"),
    (README, "cmake -B build -A Win32 -DBUILD_TESTING=OFF"): VISUAL_STUDIO,
    (README, "cmake --build build --config Release"): VISUAL_STUDIO,
    (README, "cmake -B build -A Win32 -DBUILD_TESTING=ON"): VISUAL_STUDIO,
    (README, "ctest --test-dir build -C Release --output-on-failure"): VISUAL_STUDIO,
    (README, "sha256sum -c SHA256SUMS"):
        By("release_proof.check_release", "in the folder of the release's downloaded files"),
    (README, "gh attestation verify loop-demo-1.0.0-win32.zip --repo OWNER/REPOSITORY"):
        By("release_proof.readme_gh",
           "with a stand-in gh that takes gh's own options alone; OWNER/REPOSITORY as written"),
    (README, "git checkout v1.0.0"):
        By("release_proof.rebuild", "the zip step: in a clone with the version's tag"),
    (README, "fakeroot cmake --workflow --preset zip"):
        By("release_proof.rebuild", "the zip step: it makes the same ZIP"),
    (README, "sha256sum build/zip/loop-demo-1.0.0-win32.zip"):
        By("release_proof.rebuild", "the zip step: it prints the first ZIP's hash"),
    (README, "ulimit -v"):
        Not("it names a limit a user may set, with no size: not a line to type",
            "end_to_end's word_larger_than_a_memory_limit runs the program under such a limit"),
    (README, "set -U fish_user_paths ~/.local/bin $fish_user_paths"):
        By("readme_routes.check_shell_paths", "in a fish, with no locale and in LANG=C.UTF-8"),
    (README, "cmake --list-presets"):
        By("readme_routes.check_presets", "its presets are the table's"),
    (README, "cmake --workflow --preset NAME"):
        By("readme_routes.check_fetched_workflow", "NAME: fetched; .ci/run runs it for the "
                                                   "presets that its steps are named for"),
    (README, "cmake --build --preset program"):
        By("readme_routes.check_first_routes", "as part of the first command"),
    (README, "cmake --workflow --preset zip"):
        By("release_proof.rebuild", "as part of the rebuild's fakeroot line, in the zip step"),
    (README, "sudo apt-get install clang"): PACKAGES,
    (README, "sudo apt-get clean"):
        Here("through apt-get's own parser, --simulate, since it empties apt's cache",
             r"(?m)^Del /var/cache/apt/archives/", typed="apt-get --simulate clean"),
    (README, "su -"):
        Not("it starts a login shell as root, asking for root's password; it names a kind of "
            "session, one with no runtime folder",
            "nothing: what wine writes there is quoted as wine 10 writes it"),
    (README, "sudo apt-get install fakeroot"): PACKAGES,
    (README, "python3 bench/bench.py --help"):
        By("readme_routes.check_first_routes", "it prints its usage"),
    (README, "python3 bench/bench.py"):
        Not("at its default size it takes half a minute and 600 MiB of the temporary folder",
            "the bench step runs it, through the same code, at 8 MiB and one run each "
            "(python3 bench/bench.py --mib 8 --runs 1)"),
    (README, "wc -w"):
        Not("it names the count that the benchmark times beside loop-demo, not a line to type",
            "bench.py runs wc -w itself, for information, and prints its figure"),
    (CONTRIBUTING, "git tag -a v1.0.0 -m \"loop-demo 1.0.0\""):
        By("release_proof.tag_and_push", "in a committed copy of the tree"),
    (CONTRIBUTING, "git push origin v1.0.0"):
        By("release_proof.tag_and_push", "to an origin of its own, which then holds the tag"),
    (CONTRIBUTING, "bash .ci/run"): By("ci.yml", "the ubuntu and debian jobs' step"),
    (CONTRIBUTING, "bash .ci/run STEP"):
        Not("run within CI, it would end with its own check of /tmp, which names what anything "
            "else on the machine left there at the time, not the step's fault alone",
            "ci.yml's bash .ci/run runs every step through the lines that run a step named, "
            "and must_fail's row '.ci/run takes no step that it does not have'"),
    (CONTRIBUTING, "bash .ci/run --list"):
        Here("for real: a step a line, with what it proves", r"\A(\S+ +\S.*\n)+\Z"),
    (CONTRIBUTING, "python3 .ci/release_proof.py check"):
        By(".ci/run release_steps", "the release step, which runs it as written"),
    (CONTRIBUTING, "python3 .ci/release.py notes TAG"):
        Here("for real, TAG the project's version's", r"\S", typed="python3 .ci/release.py "
                                                              "notes {tag}"),
    (CONTRIBUTING, "python3 .ci/doc_commands.py --list"):
        Here("for real: each command, and how it is proved",
             r"(?m)^CONTRIBUTING\.md: python3 \.ci/doc_commands\.py --list\n    run here, "),
    (CONTRIBUTING, "python3 bench/bench.py --help"):
        By("readme_routes.check_first_routes", "the README's line, the same words"),
    (TESTS, "python3 tests/end_to_end.py --list"):
        Here("for real: the cases of a native build, as JSON", r'\A\[\s*\{\s*"name": "'),
    (TESTS, "sudo ctest"):
        Not("the page names it for what fails: wine refuses a prefix that another user made",
            "the win32 step builds and tests as one user (nobody, where CI runs as root)"),
    (ZIP_PAGE, "bin\\loop-demo.exe"):
        By("readme_routes.windows_routes",
           "in the win32 step, under wine's cmd, in the folder that the ZIP holds"),
    (ZIP_PAGE, ".\\bin\\loop-demo.exe"):
        Not("it is PowerShell's, and this machine, and wine, have no PowerShell",
            "end_to_end's the_zip reads the path as PowerShell does, and runs the program it "
            "names"),
}


def read(name, checker=check):
    """The text of the tree's file of that name; checker fails, saying why,
    where it cannot be read."""
    return read_text(ROOT / name, checker.fail, name)


def read_pages():
    """Each page's text, by its name."""
    return {page: read(page) for page in PAGES}


def check_inventory(texts, rows=None):
    """Each command of each page has a row, and each row a command."""
    rows = COMMANDS if rows is None else rows
    found = {(page, command) for page, text in texts.items()
             for command in commands_of(page, text)}
    unproved = sorted(found - set(rows))
    check(not unproved, "every command of the documents is run by CI or marked why not",
          "\n".join(f"{page}: {command!r} is neither run nor marked: give it a row in "
                    f"COMMANDS, .ci/doc_commands.py" for page, command in unproved))
    stale = sorted(set(rows) - found)
    check(not stale, "every command that COMMANDS names is one of its page's",
          "\n".join(f"{page} does not hold {command!r}" for page, command in stale))


def defines(runner):
    """Whether the runner that a row names is there."""
    if runner == "ci.yml":
        return True
    if runner.startswith(".ci/run "):
        name = runner.split()[1]
        return re.search(rf"^{re.escape(name)}\(\) ", read(".ci/run"), re.MULTILINE) is not None
    module, _, function = runner.partition(".")
    path = ROOT / ("tests" if module == "end_to_end" else ".ci") / f"{module}.py"
    try:
        tree = ast.parse(path.read_text())
    except (OSError, SyntaxError):
        return False
    return any(isinstance(node, ast.FunctionDef) and node.name == function
               for node in tree.body)


@cache
def must_fail_rows():
    """The names of must_fail.py's rows, as its --list gives them."""
    listed = subprocess.run([sys.executable, str(ROOT / ".ci" / "must_fail.py"), "--list"],
                            stdin=subprocess.DEVNULL, capture_output=True, text=True)
    check(listed.returncode == 0, "must_fail.py lists its rows", listed.stderr)
    return listed.stdout.splitlines()


def check_runners(rows=None):
    """Each check that a By row names is there; a command that ci.yml runs
    is a step's run: line."""
    rows = COMMANDS if rows is None else rows
    workflow = read(".github/workflows/ci.yml")
    for (page, command), proof in rows.items():
        if isinstance(proof, Not):
            named = [f"{module}.{function}" for module, function in
                     re.findall(r"\b([a-z_]+)\.([a-z_]+)\b", proof.instead)
                     if (ROOT / ".ci" / f"{module}.py").is_file()]
            named += [f"end_to_end.{case}" for case in re.findall(r"\bend_to_end's (\w+)",
                                                                    proof.instead)]
            for row in re.findall(r"\bmust_fail's row '([^']+)'", proof.instead):
                check(row in must_fail_rows(),
                      f"must_fail's row '{row}', which checks what {page}'s {command!r} "
                      f"would, is there")
            for runner in named:
                check(defines(runner), f"{runner}, which checks what {page}'s {command!r} "
                                       f"would, is there")
        if not isinstance(proof, By):
            continue
        check(defines(proof.runner), f"{proof.runner}, which runs {page}'s {command!r}, "
                                     f"is there")
        if proof.runner == "ci.yml":
            check(re.search(rf"^ *(- )?run: {re.escape(command)}$", workflow, re.MULTILINE),
                  f"ci.yml runs {page}'s {command!r} as written")
        if proof.runner.startswith(".ci/run "):
            check(command in run_function(proof.runner.split()[1]),
                  f"{proof.runner} runs {page}'s {command!r} as written")


def run_function(name):
    """The lines of a function of .ci/run, from its name to its end."""
    found = re.search(rf"^{re.escape(name)}\(\) .*?^[)}}]$", read(".ci/run"),
                      re.MULTILINE | re.DOTALL)
    return found.group(0) if found else ""


def listed_steps():
    """The steps that bash .ci/run --list lists, by name."""
    listed = subprocess.run(["bash", ".ci/run", "--list"], cwd=ROOT, capture_output=True,
                            text=True)
    steps = [line.split()[0] for line in listed.stdout.splitlines() if line.strip()]
    check(listed.returncode == 0 and steps, "bash .ci/run --list lists steps",
          f"exit status {listed.returncode}\n{listed.stdout}{listed.stderr}")
    return steps


def typed(command, proof):
    """The command as this script runs it."""
    return proof.typed.format(tag=tag()) if proof.typed else command


def check_here(rows=None):
    """Each Here row's command, run in its folder: it exits 0, and what it
    writes holds what the row says."""
    rows = COMMANDS if rows is None else rows
    for (page, command), proof in rows.items():
        if not isinstance(proof, Here):
            continue
        line = typed(command, proof)
        result = check.run(line, ROOT / proof.cwd, stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, text=True)
        check(result.returncode == 0 and re.search(proof.says, result.stdout),
              f"{page}'s {command!r} runs, as \"{line}\", {proof.how}",
              f"exit status {result.returncode}; it wrote:\n{result.stdout}")


def check_steps_named(texts):
    """Each step that a page names, as `NAME` step, is one that .ci/run
    --list lists: no page lists the steps by hand."""
    steps = listed_steps()
    for page, text in texts.items():
        if not page.endswith(".md"):
            continue
        named = re.findall(r"`([\w-]+)`\s+step\b", prose(text))
        strays = [name for name in named if name not in steps]
        check(not strays, f"each step that {page} names is one that bash .ci/run --list "
                          f"lists", f"no such step: {', '.join(strays)}")


def print_inventory():
    for (page, command), proof in COMMANDS.items():
        if isinstance(proof, Here):
            how = f"run here, {proof.how}"
        elif isinstance(proof, By):
            how = f"run by {proof.runner}, {proof.how}"
        else:
            how = f"not run: {proof.why}; instead: {proof.instead}"
        print(f"{page}: {command}\n    {how}")


def check_all():
    texts = read_pages()
    check_inventory(texts)
    check_runners()
    check_steps_named(texts)
    check_here()


def main():
    options = command_line(__doc__, (["--list"], {
        "action": "store_true", "help": "print each command with how it is proved"})).parse_args()
    if options.list:
        # Ends quietly where its reader does, as under | head.
        signal.signal(signal.SIGPIPE, signal.SIG_DFL)
        print_inventory()
        return
    check_all()


if __name__ == "__main__":
    main()
