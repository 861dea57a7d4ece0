"""Known-bad cases for must_fail.py's own verdict, .ci/run's checks, and
proof.py's pieces."""

import re
import subprocess
import sys

from known_bad import Bad, ended, last_lines


# This script's own verdict: a command that passes where a failure is
# expected, and one that fails in another way.
OWN = (
    Bad("a row whose command passes fails",
        "python3 .ci/must_fail.py --try 1 'says this' -- true", 1,
        r"exited 0, not 1"),
    Bad("a row whose command fails for another reason fails",
        "python3 .ci/must_fail.py --try 1 'says this' -- bash -c 'echo says that; exit 1'", 1,
        r"does not say /says this/"),
    Bad("a row whose command says what it must, with another status, fails",
        "python3 .ci/must_fail.py --try 1 'says this' -- bash -c 'echo says this; exit 2'", 1,
        r"exited 2, not 1:\nsays this\n"),
)


# .ci/ and its proof helpers: proof.py and .ci/run.
# Checker.run's scripts, each with the status it must end with and what
# it must write: it stops at a line that fails, in each form, some of
# which bash -e lets by; not at a failure that a condition takes in, nor
# within a here-document or a line continued past a backslash, which bash
# reads as one command.
LINES = (
    ("false; echo went on", 1, ""),
    ("false && true\necho went on", 1, ""),
    ("! true\necho went on", 1, ""),
    ("if true; then\n    false && true\nfi\necho went on", 1, ""),
    ("false || true\necho went on", 0, "went on\n"),
    ("cat <<END\nfalse\nEND\necho went on", 0, "false\nwent on\n"),
    ("echo a \\\n    b\necho went on", 0, "a b\nwent on\n"),
)


def checker_run_stops(tmp):
    """Runs each of LINES, saying how it ended and what it wrote."""
    from proof import Checker
    for script, _, _ in LINES:
        result = Checker("lines").run(script, tmp, stdout=subprocess.PIPE, text=True)
        print(f"{script!r}: exit {result.returncode}, wrote {result.stdout!r}")
    sys.exit(1)


# proof.py's command line, given what it cannot use, and a tree whose git
# it cannot run: each ends in one line that says what it could not do.
PROOF = "python3 .ci/proof.py"
CUT_OFF = "python3 TMP/tree/.ci/proof.py"
# The proof.py of a git checkout of the tree, which this tree, a source
# archive, may not be.
CHECKOUT = "python3 TMP/checkout/.ci/proof.py"
PROOF_INPUTS = (
    (["python3", ".ci/proof.py"], 2,
     r"proof\.py: error: the following arguments are required: COMMAND"),
    ([*PROOF.split(), "frob"], 2, r"proof\.py: error: argument COMMAND: invalid choice: 'frob' .*"),
    ([*PROOF.split(), "copy-tree"], 2,
     r"\.ci/proof\.py copy-tree: error: the following arguments are required: FOLDER"),
    ([*PROOF.split(), "copy-tree", "--with-git", "--committed", "TMP/copy"], 2,
     r"\.ci/proof\.py copy-tree: error: argument --committed: not allowed with argument "
     r"--with-git"),
    ([*PROOF.split(), "copy-tree", "TMP/copy", "git"], 2,
     r"proof\.py: error: unrecognized arguments: git"),
    ([*PROOF.split(), "copy-tree", "TMP/file"], 1,
     r"proof: cannot copy the tree into .+/file: it is not a folder"),
    ([*CHECKOUT.split(), "copy-tree", "--with-git", "TMP/full"], 1,
     r"proof: a clone of .+/checkout in .+/full: git clone exited 128"),
    ([*CUT_OFF.split(), "copy-tree", "TMP/copy"], 1,
     r"proof: the files that git tracks in .+/tree: git ls-files exited 128"),
    (["env", "PATH=TMP/path-without-git", *CHECKOUT.split(), "copy-tree", "TMP/copy"], 1,
     r"proof: the files that git tracks in .+/checkout: git is not installed"),
    ([*PROOF.split(), "path-without", "/nonexistent", "git"], 1,
     r"proof: path-without: /nonexistent is not a folder"),
    ([*PROOF.split(), "path-without", "TMP/file", "git"], 1,
     r"proof: path-without: .+/file is not a folder"),
    ([*PROOF.split(), "path-without", "TMP"], 2,
     r"\.ci/proof\.py path-without: error: the following arguments are required: COMMAND"),
    ([*PROOF.split(), "path-without", "TMP", "git"], 1,
     r"proof: cannot make the folder of a PATH without git: File exists: .+/path-without-git"),
)


def proof_inputs(tmp):
    """proof.py's inputs: a file where a folder is wanted, a folder that is
    not empty, a copy of the tree whose .git names a folder not there, a
    git checkout of the tree, and a PATH without git (in the folder that
    its last case would make)."""
    from proof import committed_copy, copy_tree, path_without
    (tmp / "file").write_text("")
    (tmp / "full").mkdir()
    (tmp / "full" / "held").write_text("")
    copy_tree(tmp / "tree")
    (tmp / "tree" / ".git").write_text(f"gitdir: {tmp}/gone/.git/worktrees/tree\n")
    committed_copy(tmp / "checkout")
    path_without(tmp, "git")
    last_lines(tmp, PROOF_INPUTS)


def page_inputs(tmp):
    """proof.Page, given a page that is not there, one not in UTF-8, and a
    folder: each stops the check, saying why."""
    from proof import Checker, Page
    (tmp / "latin1.md").write_bytes(b"caf\xe9\n")
    for name in ("no-such-page.md", str(tmp / "latin1.md"), str(tmp)):
        try:
            Page(name, Checker("pages"))
        except SystemExit as stop:
            print(stop)
    sys.exit(1)


CI_RUN = (
    Bad("Checker.run stops at the first line of shell that fails, in each form",
        checker_run_stops, 1,
        r"\A" + "".join(rf"lines: running in [^\n]*\n{re.escape(script)}\n"
                        + re.escape(f"{script!r}: exit {status}, wrote {wrote!r}") + r"\n"
                        for script, status, wrote in LINES) + r"\Z"),
    Bad(".ci/run ends at a step that fails",
        "source .ci/run; step broken false; echo went on", 1, r"=== broken\n\Z"),
    Bad(".ci/run takes no step that it does not have",
        "bash .ci/run no-such-step", 2,
        r"\Ausage: bash \.ci/run \[STEP \.\.\.\] \| --list; no step 'no-such-step' \(--list "
        r"lists them\)\n\Z"),
    Bad(".ci/run fails where a step left a name in /tmp",
        'source .ci/run; before=$(tmp_names); made=$(mktemp -d /tmp/must-fail-guard.XXXXXX)\n'
        'status=0; nothing_left_in_tmp "$before" || status=$?; rmdir "$made"; exit "$status"', 1,
        r"left in /tmp, which held none of it before: (.* )?must-fail-guard\."),
    # The no-git step's verdict on each part alone: a preset that needs git
    # and configured, or stopped for another reason; one that does not, and
    # stopped, though it said to install git.
    *(Bad(f"the no-git step fails the {name} preset that {what}",
          f'printf "%s\\n" {said} >"$TMP/log"\n'
          f'source .ci/run; without_git_verdict {name} {status} "$TMP/log"', 1, says)
      for name, what, status, said, says in (
          ("zip", "configured", 0, "'  sudo apt-get install git'",
           r"the zip preset, which needs git, does not stop without it, .* \(it exited 0\)\n$"),
          ("zip", "stopped for another reason", 1, "'CMake Error: no compiler'",
           r"the zip preset, which needs git, does not stop without it, .* \(it exited 1\)\n$"),
          ("release", "stopped, asking for git", 1, "'  sudo apt-get install git'",
           r"the release preset does not configure without git \(it exited 1\)\n$"))),
    Bad("the crlf step fails a shell script with CR LF, and names it alone",
        'source .ci/run; cd "$TMP" && git init -q && printf "#!/bin/sh\\r\\n:\\r\\n" >crlf &&\n'
        'printf "#!/bin/sh\\n:\\n" >lf && printf "text\\r\\n" >notes && git add crlf lf notes\n'
        'shell_scripts_have_lf', 1, r"\Ashell scripts with CR LF: crlf\n\Z"),
    Bad("the clang-format step rejects C++ laid out otherwise",
        'cp .clang-format "$TMP/" && sed "s/^    /  /" src/loop_demo.cpp >"$TMP/bad.cpp"\n'
        'source .ci/run; clang_format "$TMP/bad.cpp"', 1,
        r"bad\.cpp:\d+:\d+: error: code should be clang-formatted \[-Wclang-format-violations\]"),
    Bad("the rebuild's later clock is another day, which __DATE__ shows",
        'printf "const char *day = __DATE__;\\n" >"$TMP/day.c"\n'
        'source .ci/run; unset SOURCE_DATE_EPOCH; cd "$TMP"\n'
        'gcc -c -o now.o day.c && later_clock gcc -c -o later.o day.c && cmp now.o later.o', 1,
        r"now\.o later\.o differ: "),
    Bad("the zip step fails where root may configure another user's checkout",
        'source .ci/run; python3 .ci/proof.py copy-tree --committed "$TMP/mine"\n'
        '"${as_root[@]}" chown -R 0:0 "$TMP/mine"; status=0\n'
        'root_refuses_the_checkout "$TMP/mine" "$TMP/build" || status=$?\n'
        '"${as_root[@]}" rm -rf "$TMP/mine" "$TMP/build"; exit "$status"', 1,
        r"must fail \(it exited 0\), saying on a line of its own: git config --global "
        r"--add safe\.directory '.*/mine'"),
    Bad("proof.py, given what it cannot use, ends in one line that says why", proof_inputs, 1,
        ended(PROOF_INPUTS)),
    Bad("a page of the tree that cannot be read stops the check, saying why", page_inputs, 1,
        r"\Apages: no-such-page\.md: cannot be read: No such file or directory\n"
        r"pages: \S+/latin1\.md: cannot be read: 'utf-8' codec can't decode byte 0xe9 .*\n"
        r"pages: \S+: cannot be read: Is a directory\n\Z"),
)


CASES = OWN + CI_RUN
