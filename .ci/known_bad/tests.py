"""Known-bad cases for the tests' own checks: end_to_end.py, test_main.cpp,
checks.py, terminal.py and portable_executable.py."""

import os
import subprocess
import sys
from pathlib import Path

from known_bad import Bad, ROOT, each_fails, failed_with, write_script


def check_false(tmp):
    from checks import check
    failed_with(check, False, "what was checked")


def same_on_pairs(tmp):
    """same() on values that differ: bytes in a byte, by one missing, by
    one too many, and numbers.  It exits 1 only if each pair raised."""
    from checks import Failed, same
    pairs = [(b"abXd", b"abcd"), (b"ab", b"abc"), (b"abc", b"ab"), (1, 0)]
    raised = 0
    for actual, expected in pairs:
        try:
            same(actual, expected, "output")
            print("passed")
        except Failed as failed:
            print(failed)
            raised += 1
    sys.exit(raised == len(pairs))


def never_cleared_screen(tmp):
    """The screen after a clear is the next screen alone; one that was never
    cleared, though it ends in the lines expected, fails."""
    import shutil
    from terminal import Terminal
    never_cleared = ["printf", "Press 1 to count.1\n1\n2\n"]
    term = Terminal(shutil.which("tmux"), str(tmp), never_cleared, {"PATH": "/usr/bin:/bin"})
    try:
        failed_with(term.show, ["1", "2"], "the screen after the clear", ["Press 1 to count."],
                    True)
    finally:
        term.tmux("kill-server", check=False)


def foreign_dll(tmp):
    """A program that imports a DLL that Windows does not ship, after
    kernel32.dll and msvcrt.dll, fails runs_on_a_bare_windows."""
    from end_to_end import Kind, Program, runs_on_a_bare_windows
    (tmp / "foreign.c").write_text("int foreign(void) { return 0; }\n")
    (tmp / "uses.c").write_text("int foreign(void);\nint main(void) { return foreign(); }\n")
    for words in (["-shared", "-o", "foreign.dll", "foreign.c"],
                  ["-o", "uses.exe", "uses.c", "foreign.dll"]):
        subprocess.run(["i686-w64-mingw32-gcc", *words], cwd=tmp, check=True)
    kind = Kind(windows=True, whole_32_bit=True, sanitized=False, posix_host=True)
    failed_with(runs_on_a_bare_windows, Program(kind, [], tmp / "uses.exe", bits=32))


def write_error_with_more(tmp):
    """The write error's report is standard error whole, one line; a
    program that reports more, after the right line, fails."""
    from end_to_end import CASES as END_TO_END, Kind, Program
    program = write_script(tmp / "program", "#!/bin/sh\n"
                           "echo 'loop-demo: write error: No space left on device' >&2\n"
                           "echo 'and more' >&2\nexit 1\n")
    kind = Kind(windows=False, whole_32_bit=False, sanitized=False, posix_host=True)
    failed_with(END_TO_END["disk_full"].play, Program(kind, [], program))


def native(path):
    """The program at path, as a native build's end-to-end cases run it."""
    from end_to_end import Kind, Program
    return Program(Kind(windows=False, whole_32_bit=False, sanitized=False, posix_host=True),
                   [], Path(path))


def fake(tmp, name, body):
    """A stand-in for loop-demo: a sh script of the lines given, in which
    $T names the transcript with the stand-in's marks, and $B the same
    without them."""
    from transcript import TRANSCRIPT, expected_output
    (tmp / "transcript").write_bytes(TRANSCRIPT)
    (tmp / "bare").write_bytes(expected_output(clear=b""))
    return write_script(tmp / name, f"#!/bin/sh\nT='{tmp}/transcript'\nB='{tmp}/bare'\n{body}\n")


def conditions_not_holding(tmp):
    """Each case that stands in for a condition, where it does not hold:
    the descriptors are not closed, the locale's settings or the empty
    PATH do not reach the program, or standard output is no full disk."""
    import dataclasses
    import end_to_end
    environment = end_to_end.program_environment
    program = native("/bin/true")

    def without(*names):
        """program_environment, but for the settings named."""
        return lambda **settings: environment(**{name: value for name, value
                                                  in settings.items() if name not in names})

    def with_patched(name, value, case):
        def call():
            saved = getattr(end_to_end, name)
            setattr(end_to_end, name, value)
            try:
                end_to_end.CASES[case].play(program)
            finally:
                setattr(end_to_end, name, saved)
        return call
    not_closing = lambda closed, preexec_fn: preexec_fn and preexec_fn()  # noqa: E731
    full = end_to_end.WRITE_ERRORS[0]
    each_fails([
        ("standard input open", with_patched("close_then", not_closing,
                                             "standard_input_closed")),
        ("standard output open", with_patched("close_then", not_closing,
                                              "standard_output_closed")),
        ("locale unset", with_patched("program_environment", without("LANG", "LC_ALL"),
                                      "locale_not_installed")),
        ("German unset", with_patched("program_environment", without("LC_ALL"),
                                      "disk_full_in_german")),
        ("PATH unset", with_patched("program_environment", without("PATH"),
                                    "no_clear_to_run")),
        ("disk not full", lambda: end_to_end.write_error(
            program, row=dataclasses.replace(full, stdout=os.devnull)))])


def memory_that_never_runs_out(tmp):
    """A word that outgrows memory, read by a program that reads it whole,
    and by one that reads none of it: each fails, though the run is whole."""
    from end_to_end import expect_word_to_outgrow
    each_fails([
        ("read whole", lambda: expect_word_to_outgrow(
            native(fake(tmp, "whole", 'cat >/dev/null\ncat "$T"')), 1 << 20)),
        ("read none", lambda: expect_word_to_outgrow(
            native(fake(tmp, "none", 'cat "$T"')), 1 << 20))])


def whole_run_wrong_in_one_part(tmp):
    """A run whose output is whole, but for one part: its exit status, its
    standard error, or its standard output's last byte."""
    from end_to_end import arguments_change_nothing
    each_fails([(name, lambda body=body: arguments_change_nothing(native(fake(tmp, name, body))))
                for name, body in (("status", 'cat "$T"\nexit 3'),
                                   ("stderr", 'cat "$T"\necho more >&2'),
                                   ("stdout", 'head -c -1 "$T"'))])


def complaints_of_no_clear(tmp):
    """Where there is no clear, standard error must be sh's complaint at
    each pause: one too few, one that loop-demo makes, or one of another
    command, fail."""
    from end_to_end import PAUSES, no_clear_to_run
    # The PATH that the case gives the program is empty: the script names
    # each command by its path.
    complaints = {"too few": ["sh: 1: clear: not found"] * (PAUSES - 1),
                  "loop-demo's": ["loop-demo: clear: not found"] * PAUSES,
                  "of cls": ["sh: 1: cls: not found"] * PAUSES}
    each_fails([(name, lambda name=name, lines=lines: no_clear_to_run(native(fake(
        tmp, name.replace(" ", "_").replace("'", ""),
        "".join(f"printf '%s\\n' '{line}' >&2\n" for line in lines) + '/bin/cat "$B"'))))
        for name, lines in complaints.items()])


def write_errors_wrong_in_one_part(tmp):
    """A write error reported as it must be, but for one part: its exit
    status, a run that stopped at the error, or a report with no reason
    (the near miss of the pattern for a reason that may be any)."""
    import end_to_end
    from end_to_end import CASES as END_TO_END, NO_SPACE, PAUSES
    report = f"echo '{NO_SPACE}' >&2"
    clears = 'echo cleared >>"$CLEAR_LOG"\n'
    each_fails([(name, lambda name=name, case=case, body=body: END_TO_END[case].play(
        native(fake(tmp, name, body))))
        for name, case, body in (
            ("status", "disk_full", f"{clears * PAUSES}{report}\nexit 0"),
            ("stopped", "disk_full", f"{clears}{report}\nexit 1"),
            ("no_reason", "reader_gone_is_a_write_error",
             f"{clears * PAUSES}echo 'loop-demo: write error: ' >&2\nexit 1"))]
        + [("SIGPIPE, and " + name, lambda name=name, body=body:
            end_to_end.reader_gone_ends_it_by_sigpipe(native(fake(tmp, name, body))))
           for name, body in (("a complaint", "echo a complaint >&2\necho line"),
                              ("a clear", f"{clears}echo line"),
                              ("exit 1", "exit 1"))])


def conversations_wrong_at_the_end(tmp):
    """A program that waits at each prompt, as it must, but then runs on,
    writes a line past the transcript, or ends before its last answer."""
    import end_to_end
    from transcript import MARK, TRANSCRIPT
    pieces = TRANSCRIPT.split(MARK)
    for number, piece in enumerate(pieces):
        (tmp / f"piece{number}").write_bytes(piece)
    waits = "\n".join(f'cat "{tmp}/piece{number}"\nread answer\nprintf "%s" "{MARK.decode()}"'
                      for number in range(len(pieces) - 1))
    last = f'cat "{tmp}/piece{len(pieces) - 1}"'
    end_to_end.DEADLINE = 2.0
    each_fails([(name, lambda name=name, body=body: end_to_end.each_answer_at_its_prompt(
        native(fake(tmp, name, body))))
        for name, body in (("runs on", f"{waits}\n{last}\nexec sleep 10"),
                           ("one line more", f"{waits}\n{last}\necho more"),
                           ("ends early", waits.rsplit("\nread answer", 1)[0]))])


def near_misses_of_the_windows_dlls(tmp):
    """DLLs that Windows does not ship, each a near miss of one it does:
    the patterns must reject each, and only Visual C++'s take its own."""
    from end_to_end import VC_RUNTIME_DLLS, WINDOWS_DLLS
    near = ["msvcr120", "msvcrt2", "ucrtbased", "kernel32x", "xuser32", "vcruntime140",
            "api-ms-win-crt-runtime-l1-1-1", "api-ms-win-crt--l1-1-0"]
    taken = [name for name in near if WINDOWS_DLLS.fullmatch(name)]
    visual = [name for name in near if VC_RUNTIME_DLLS.fullmatch(name)]
    sys.exit(f"failed: Windows ships {taken}; Visual C++ brings {visual}")


def not_quite_portable_executables(tmp):
    """Headers that are a PE's in all but one thing: no MZ, no PE
    signature, a machine and a magic of two widths, or cut short."""
    import struct
    from portable_executable import PortableExecutable

    def headers(machine=0x014C, magic=0x010B, mz=b"MZ", signature=b"PE\0\0"):
        data = bytearray(0x200)
        data[0:2], data[0x40:0x44] = mz, signature
        struct.pack_into("<I", data, 0x3C, 0x40)
        struct.pack_into("<HH", data, 0x44, machine, 0)
        struct.pack_into("<H", data, 0x58, magic)
        return bytes(data)
    PortableExecutable(headers()).bits()  # the whole is one
    each_fails([
        ("no M", lambda: PortableExecutable(headers(mz=b"XZ"))),
        ("no Z", lambda: PortableExecutable(headers(mz=b"MX"))),
        ("no PE", lambda: PortableExecutable(headers(signature=b"PE\0\1"))),
        ("i386 PE32+", lambda: PortableExecutable(headers(magic=0x020B)).bits()),
        ("x86-64 PE32", lambda: PortableExecutable(headers(machine=0x8664)).bits()),
        ("cut short", lambda: PortableExecutable(headers()[:0x60]))])


def quotes_nearly_the_programs(tmp):
    """A ZIP page that quotes a line of the program's all but one dot, or a
    write error with a word misspelt."""
    import end_to_end
    pages = {"a dot short": '"Let\'s square some numbers..."',
             "misspelt": '"loop-demo: write eror: No space left on device"'}
    calls = []
    for name, quote in pages.items():
        page = tmp / f"{name}.txt"
        page.write_text(f"It writes {quote}.\n")
        calls.append((name, lambda page=page: (
            setattr(end_to_end, "WINDOWS_README", page),
            end_to_end.the_zip_page_quotes_the_program(native("/bin/true")))))
    each_fails(calls)


def screens_nearly_expected(tmp):
    """Screens that can no longer become the one expected: a line short of
    its expected one but not the last, or the last longer."""
    from terminal import parting, typed_after
    screens = [(["Let's", "0 squared"], ["Let's square", "0 squared"]),
               (["Let's square", "0 squared is 00"], ["Let's square", "0 squared is 0"]),
               (["a", "b", "c"], ["a", "b"])]
    for screen, expected in screens:
        print(parting(screen, expected))
    # What was typed after the screen before: on its last line or one more,
    # not two more.
    sys.exit(f"typed after: {typed_after(['Press 1.1', 'x', 'y'], ['Press 1.'])}")


def skips_path_with_localedef(tmp):
    """The skips step's check of its PATH, given one that lacks tmux alone."""
    import skips
    from proof import path_without
    skips.lacks(path_without(tmp, "tmux"), skips.LACKING)


def scripts_given_what_they_cannot_take(tmp):
    """The tests' scripts, given what they cannot take: each ends with one
    line that says what it looked for, and exits 1 or 2, not a traceback."""
    program = str(tmp / "none")
    (tmp / "cut.exe").write_bytes(b"MZ" + bytes(0x30))
    for command in (["tests/end_to_end.py", "arguments_change_nothing", program],
                    ["tests/end_to_end.py", "no_such_case", "/bin/true"],
                    ["tests/end_to_end.py", "--bits", "7", "--list"],
                    ["tests/portable_executable.py", str(tmp / "cut.exe")],
                    ["tests/portable_executable.py", "README.md"],
                    ["tests/portable_executable.py", str(tmp)]):
        done = subprocess.run([sys.executable, *command], cwd=ROOT, capture_output=True,
                              text=True, check=False)
        said = done.stderr.strip().split("\n")
        print(done.returncode, said[-1] if "Traceback" not in done.stderr else done.stderr)
    done = subprocess.run(["sh", "tests/wine-run"], cwd=ROOT, capture_output=True, text=True,
                          check=False)
    sys.exit(f"{done.returncode} {done.stderr.strip()}")


def cases_that_may_not_be_registered(tmp):
    """Cases named, or said to run for kinds, that are not so."""
    from end_to_end import register
    noop = print
    for name, runs_for, uses in (("Upper", {}, ()), ("with-dash", {}, ()), ("9th", {}, ()),
                                 ("arguments_change_nothing", {}, ()),
                                 ("one", {"windows": 1}, ()), ("two", {"window": True}, ()),
                                 ("three", {}, ("zips",))):
        try:
            register(name, noop, runs_for, uses=uses)
            print(f"{name}: registered")
        except SystemExit as refused:
            print(refused)
    sys.exit(1)


TESTS = (
    # end_to_end.py: a program that writes past its prompt before it is
    # answered, and a case that lacks what it needs, under CI.
    Bad("each_answer_at_its_prompt fails a program that does not wait at its prompts",
        'printf \'#!/bin/sh\\ncat "%s/tests/transcript.txt"\\n\' "$PWD" >"$TMP/eager"\n'
        'chmod +x "$TMP/eager" && python3 tests/end_to_end.py each_answer_at_its_prompt '
        '"$TMP/eager"', 1,
        r"each_answer_at_its_prompt: standard output at pause 1: \d+ bytes where \d+ were "
        r"expected; "),
    Bad("a case that lacks what it needs fails under CI, not skips",
        'CI=true PATH=$(python3 .ci/proof.py path-without "$TMP" tmux) '
        'python3 tests/end_to_end.py in_a_terminal /bin/true', 1,
        r"in_a_terminal cannot run on this machine, and under CI every case must: tmux is not "
        r"installed\n$"),
    # test_main.cpp: a test that skips fails the test program, at once.
    Bad("a test that skips fails the in-process tests",
        "printf '%s\\n' '#include <gtest/gtest.h>'"
        " 'TEST(Slip, Skips) { GTEST_SKIP() << \"a slip\"; }' >\"$TMP/skips.cpp\" &&"
        ' g++ -std=c++17 -o "$TMP/skips" tests/test_main.cpp "$TMP/skips.cpp" -lgtest -pthread'
        ' && "$TMP/skips"', 1,
        # Newer GoogleTest (1.16, Debian 13's) ends the message with a blank line.
        r"\[ RUN      \] Slip\.Skips\n[^\n]*: Skipped\na slip\n\n?"
        r"A test may not skip: it fails instead\.\n$"),
    Bad("check() fails on a false condition", check_false, 1, r"^failed: what was checked\n$"),
    Bad("same() fails on values that differ", same_on_pairs, 1,
        r"^output: 4 bytes where 4 were expected; after b'ab', byte 2 on is b'Xd', not b'cd'\n"
        r"output: 2 bytes where 3 were expected; after b'ab', byte 2 on is b'', not b'c'\n"
        r"output: 3 bytes where 2 were expected; after b'ab', byte 2 on is b'c', not b''\n"
        r"output: 1, not 0\n$"),
    Bad("a screen that was never cleared fails the terminal case", never_cleared_screen, 1,
        r"^failed: the screen after the clear did not show: line 3, '2', is past the last "
        r"expected; the screen shows:\nPress 1 to count\.1\n1\n2\n"
        r"where this was expected:\n1\n2\n$"),
    Bad("a DLL that Windows does not ship, imported third, fails the program", foreign_dll, 1,
        r"^failed: the DLLs it imports that Windows does not ship: \['foreign\.dll'\], "
        r"not \[\]\n$"),
    Bad("a write error reported with more after it fails", write_error_with_more, 1,
        r"^failed: standard error: b'loop-demo: write error: No space left on device\\nand "
        r"more\\n', not 'loop-demo: write error: No space left on device'\n$"),
    # Each case that stands in for a condition fails where it does not hold,
    # saying so, before it runs the program.
    Bad("each case that stands in for a condition fails where it does not hold",
        conditions_not_holding, 1,
        r"^standard input open: descriptor 0 is not closed in a program run as this case runs "
        r"it: the probe says \['0', 'open', '1', 'open'\]\n"
        r"standard output open: descriptor 1 is not closed .*\['0', 'open', '1', 'open'\]\n"
        r"locale unset: what the C library makes of the locale xx_XX\.UTF-8: 'No space left "
        r"on device', not 'cannot be loaded'\n"
        r"German unset: the C library's message for a full disk, in the German locale made: "
        r"'No space left on device'\n"
        r"PATH unset: sh finds a clear where this case runs the program: .+/stand-in/clear\n"
        r"disk not full: the failure of a write to /dev/null: None, not 'ENOSPC'\n$"),
    Bad("a word that outgrows memory, read whole or not at all, fails",
        memory_that_never_runs_out, 1,
        r"^read whole: the pause read the whole word, 2 MiB, with 1 MiB of memory\n"
        r"read none: the pause read only 0 MiB of the word, with 1 MiB of memory\n$"),
    Bad("a whole run wrong in one part alone fails", whole_run_wrong_in_one_part, 1,
        r"^status: exit status: 3, not 0\n"
        r"stderr: standard error: 5 bytes where 0 were expected; .* byte 0 on is b'more\\n', "
        r"not b''\n"
        r"stdout: standard output: (\d+) bytes where (?!\1)\d+ were expected; .*, byte \d+ on "
        r"is b'', not b'\\n'\n$"),
    Bad("complaints of no clear wrong in one part alone fail", complaints_of_no_clear, 1,
        r"^too few: standard error: b'(sh: 1: clear: not found\\n){2}', not sh's 3 complaints "
        r"that it found no clear\n"
        r"loop-demo's: standard error: b'(loop-demo: clear: not found\\n){3}', not sh's 3 .*\n"
        r"of cls: standard error: b'(sh: 1: cls: not found\\n){3}', not sh's 3 .*\n$"),
    Bad("write errors wrong in one part alone fail", write_errors_wrong_in_one_part, 1,
        r"^status: exit status: 0, not 1\n"
        r"stopped: the clears, once the run went on to its end: 'cleared\\n', not "
        r"'(cleared\\n){3}'\n"
        r"no_reason: standard error: b'loop-demo: write error: \\n', not 'loop-demo: write "
        r"error: \[\^\\\\r\\\\n\]\+'\n"
        r"SIGPIPE, and a complaint: standard error: 12 bytes where 0 were expected; .* "
        r"is b'a complaint\\n', not b''\n"
        r"SIGPIPE, and a clear: the clears after SIGPIPE: 'cleared\\n', not ''\n"
        r"SIGPIPE, and exit 1: exit status: 1, not -13\n$"),
    Bad("a conversation wrong only at its end fails", conversations_wrong_at_the_end, 1,
        r"^runs on: still running 2\.0 s after its last answer, with \d+ bytes, ending .*\n"
        r"one line more: standard output after the last answer: (\d+) bytes where (?!\1)\d+ "
        r"were expected; .* byte \d+ on is b'more\\n', not b''\n"
        r"ends early: (ended before its answers, with \d+ bytes|standard output after the "
        r"last answer: (\d+) bytes where (?!\3)\d+ were expected); .*\n$"),
    Bad("the Windows DLLs' patterns reject their near misses",
        near_misses_of_the_windows_dlls, 1,
        r"^failed: Windows ships \[\]; Visual C\+\+ brings \['ucrtbased', 'vcruntime140'\]\n$"),
    Bad("headers that are a PE's in all but one thing fail", not_quite_portable_executables, 1,
        r"^no M: not a PE file: it does not start with MZ\n"
        r"no Z: not a PE file: it does not start with MZ\n"
        r"no PE: not a PE file: no PE signature at 0x40, where its MZ header says\n"
        r"i386 PE32\+: neither an i386 PE32 nor an x86-64 PE32\+ program: machine 0x14c, "
        r"optional header magic 0x20b\n"
        r"x86-64 PE32: neither .*: machine 0x8664, optional header magic 0x10b\n"
        r"cut short: cut short: 2 bytes at 0x9c are past its end, at 0x60\n$"),
    Bad("a ZIP page that nearly quotes the program fails", quotes_nearly_the_programs, 1,
        r"^a dot short: the ZIP's README\.txt quotes \"Let's square some numbers\.\.\.\", "
        r"which the program does not write\n"
        r"misspelt: the ZIP's README\.txt quotes \"loop-demo: write eror: No space left on "
        r"device\", which the program does not write\n$"),
    Bad("a screen that nearly shows what is expected parts from it", screens_nearly_expected, 1,
        r"""^line 1 is "Let's", not "Let's square"\nline 2 is '0 squared is 00', not """
        r"""'0 squared is 0'\nline 3, 'c', is past the last expected\ntyped after: False\n$"""),
    Bad("the tests' scripts, given what they cannot take, end with one line",
        scripts_given_what_they_cannot_take, 1,
        r"^2 end_to_end\.py: error: PROGRAM \S+/none: no such file \(built yet\?\)\n"
        r"2 end_to_end\.py: error: no case 'no_such_case' for this kind of build; --list "
        r"lists them\n"
        # Newer Pythons quote the choice given (Debian 13's), and newer
        # still each choice (sid's).
        r"2 end_to_end\.py: error: argument --bits: invalid choice: '?7'? "
        r"\(choose from '?32'?, '?64'?\)\n"
        r"1 portable_executable: \S+/cut\.exe: cut short: 4 bytes at 0x3c are past its end, "
        r"at 0x32\n"
        r"1 portable_executable: README\.md: not a PE file: it does not start with MZ\n"
        r"1 portable_executable: \S+: Is a directory\n"
        r"2 usage: wine-run WINE PROGRAM \[ARG \.\.\.\]\n$"),
    Bad("cases named or run for kinds that are not so may not be registered",
        cases_that_may_not_be_registered, 1,
        r"^end_to_end: a case may not be named 'Upper': lower case, digits and _\n"
        r"end_to_end: a case may not be named 'with-dash': .*\n"
        r"end_to_end: a case may not be named '9th': .*\n"
        r"end_to_end: two cases are named arguments_change_nothing\n"
        r"end_to_end: one runs for \{'windows': 1\}: each must be one of Kind's fields, .*\n"
        r"end_to_end: two runs for \{'window': True\}: each must .*\n"
        r"end_to_end: three uses \('zips',\): each must be one of zip\n$"),
    Bad("a case that lacks what it needs, with CI false, skips: it exits 77",
        'CI=false PATH=$(python3 .ci/proof.py path-without "$TMP" tmux) '
        'python3 tests/end_to_end.py in_a_terminal /bin/true', 77,
        r"^end_to_end: in_a_terminal cannot run on this machine: tmux is not installed\n$"),
    Bad("the skips step's PATH, where it still has localedef",
        skips_path_with_localedef, 1,
        r"^skips: not so: tmux and localedef are found on no folder of the PATH made without "
        r"them\n\{'localedef': '[^']+/localedef'\}\n$"),
)


CASES = TESTS
