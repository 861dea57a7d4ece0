"""Known-bad cases for the documents' checks: readme_routes.py and
doc_commands.py."""

import os

from known_bad import Bad, ROOT, check, write_script


# readme_routes.py: the README, or one of its lines, with one thing wrong.
def readme_changed(old, new, call="opening", *arguments):
    """Runs the function of readme_routes named, with the arguments given,
    once old has been made new in its README, which must hold old."""
    import readme_routes
    readme = readme_routes.README
    check(old in readme.text, f"the README holds {old!r}")
    readme.text = readme.text.replace(old, new, 1)
    getattr(readme_routes, call)(*arguments)


def fish_line_without_its_folders(tmp):
    import readme_routes
    readme_routes.check_fish_line(tmp, readme_routes.ROOT,
                                  "set -U fish_user_paths ~/.local/bin", "home", {})


def windows_route_without_update(tmp):
    import readme_routes
    lines = [line for line in readme_routes.windows_block() if not line.endswith(" update")]
    readme_routes.check_apt_order(lines, "it")


def windows_packages_without_wine(tmp):
    """On a machine whose wine is the 64-bit one alone, which installed()
    stands for once it takes wine32:i386 for not installed (shown first),
    a Windows package line that has lost wine brings no /usr/bin/wine."""
    import readme_routes
    real = readme_routes.installed
    readme_routes.installed = lambda package: package != "wine32:i386" and real(package)
    check(not readme_routes.installed("wine32:i386") and readme_routes.installed("wine"),
          "readme_routes takes wine32:i386 for not installed, and wine for installed")
    readme_routes.check_windows_packages([line.replace(" wine wine32:i386", " wine32:i386")
                                          for line in readme_routes.windows_block()])


def every_test_ran(tmp, tests, output):
    """check_every_test_ran, on a build of the tests named, and what a ctest
    line wrote."""
    import readme_routes
    (tmp / "CTestTestfile.cmake").write_text("".join(f"add_test({name} true)\n"
                                                     for name in tests))
    readme_routes.check_every_test_ran(tmp, [], output, "the build")


def package_line(line, needs=None):
    import readme_routes
    if needs is None:
        readme_routes.check_installed(line)
    else:
        readme_routes.check_brings(line, getattr(readme_routes, needs))


def documents_changed(page, old, new, call="check_inventory"):
    """Runs the check of doc_commands named on the documents, once old has
    been made new in the page, which must hold old."""
    import doc_commands
    texts = doc_commands.read_pages()
    check(old in texts[page], f"{page} holds {old!r}")
    texts[page] = texts[page].replace(old, new, 1)
    getattr(doc_commands, call)(texts)


def doc_rows(call, command, kind, *words):
    """Runs the check of doc_commands named on one row of CONTRIBUTING.md's:
    its command, proved as the kind named (By, Not, Here) with the words
    given, or as the row of COMMANDS for the command that words names."""
    import doc_commands
    proof = (getattr(doc_commands, kind)(*words) if kind != "COMMANDS"
             else doc_commands.COMMANDS[("CONTRIBUTING.md", *words)])
    getattr(doc_commands, call)({("CONTRIBUTING.md", command): proof})


def doc_pages_with(page):
    """Reads the documents, among them a page that is not there."""
    import doc_commands
    doc_commands.PAGES += (page,)
    doc_commands.read_pages()


def readme_routes_call(name, *arguments):
    """Calls the function of readme_routes named, as its main() does."""
    import readme_routes
    readme_routes.no_traceback(getattr(readme_routes, name), *arguments)


def shells_without_zsh(tmp):
    """The shells' check on a machine without zsh, which a PATH that lacks
    it stands for (shown first)."""
    import shutil
    from proof import path_without
    os.environ["PATH"] = path_without(tmp, "zsh")
    check(shutil.which("zsh") is None, "zsh is on no folder of PATH")
    readme_routes_call("check_shells", tmp)


def not_utf_8(tmp):
    import doc_commands
    (tmp / "page.md").write_bytes(b"\xff\xfe")
    doc_commands.read(os.path.relpath(tmp / "page.md", ROOT))


def installed_in(tmp, names, old="", new=""):
    """check_installed_files, on a home that holds the files named, once
    old has been made new in the README."""
    for name in names:
        (tmp / name).parent.mkdir(parents=True, exist_ok=True)
        (tmp / name).write_text("")
    readme_changed(old, new, "check_installed_files", tmp)


INSTALLED = (".local/bin/loop-demo", ".local/share/doc/loop-demo/README.md")


def looks_for(tmp, entry):
    """check_looks_for_neither, on a build whose cache holds the entry."""
    import readme_routes
    (tmp / "CMakeCache.txt").write_text(f"CMAKE_BUILD_TYPE:STRING=Release\n{entry}\n")
    readme_routes.check_looks_for_neither(tmp)


def workflow_not_yaml(tmp):
    """The Visual Studio lines' check, where ci.yml is not YAML."""
    import readme_routes
    (tmp / ".github" / "workflows").mkdir(parents=True)
    (tmp / ".github" / "workflows" / "ci.yml").write_text("jobs: [\n")
    readme_routes.ROOT = tmp
    readme_routes.check_workflow()


README = (
    Bad("readme_routes: a README whose first block has lost its name",
        lambda tmp: readme_changed("<!-- commands: first -->\n", ""), 1,
        r"\nreadme_routes: README\.md, line 7: a fenced block with no name on the line before "
        r"it, <!-- commands: NAME --> or <!-- screen: NAME -->\n\Z"),
    Bad("readme_routes: a README whose first block carries another name",
        lambda tmp: readme_changed("<!-- commands: first -->", "<!-- commands: start -->"), 1,
        r"\nreadme_routes: README\.md has no block named 'first' \(<!-- commands: first --> on "
        r"the line before it\)\n\Z"),
    Bad("readme_routes: a README whose first screen is named as commands",
        lambda tmp: readme_changed("<!-- screen: first-screen -->",
                                   "<!-- commands: first-screen -->", "check_first_screen"), 1,
        r"\nreadme_routes: README\.md has no block named 'first-screen' \(<!-- screen: "
        r"first-screen --> on the line before it\)\n\Z"),
    Bad("readme_routes: a README with two blocks of one name",
        lambda tmp: readme_changed("<!-- commands: tests -->", "<!-- commands: first -->"), 1,
        r"\nreadme_routes: README\.md, line 18: a second block named 'first'\n\Z"),
    Bad("readme_routes: a README whose first block has lost its package line",
        lambda tmp: readme_changed("sudo apt-get install cmake g++ ninja-build\ncmake --preset",
                                   "cmake --preset"), 1,
        r"not so: the README's block 'first', the first command, which builds and starts the "
        r"program, is a package line, then the command\ncmake --preset program && "),
    Bad("readme_routes: a README whose Windows package line is wrapped with a backslash",
        lambda tmp: readme_changed(" g++-mingw-w64-i686 wine ", " \\\n    g++-mingw-w64-i686 wine ",
                                   "windows_block"), 1,
        r"\nreadme_routes: README\.md, line 136, block 'windows': 'sudo apt-get install cmake "
        r"ninja-build python3 tmux googletest \\\\' ends with a backslash, which carries the "
        r"command on to the next line; write each command on a line of its own\n\Z"),
    Bad("readme_routes: a README that names loop-demo 0.9.1, and CMake 3.25.1",
        lambda tmp: readme_changed("\n## What it does", " CMake 3.25.1 and loop-demo 0.9.1.\n"
                                   "\n## What it does", "check_version"), 1,
        r"not so: every version of loop-demo that the README names is \S+\n"
        r"it names: loop-demo 0\.9\.1\n\Z"),
    Bad("readme_routes: a README that names the ZIP of another version",
        lambda tmp: readme_changed("loop-demo-1.0.0-win32.zip build/win32",
                                   "loop-demo-0.9.1-win32.zip build/win32", "check_version"), 1,
        r"not so: every version of loop-demo that the README names is \S+\n"
        r"it names: loop-demo-0\.9\.1-win32\.zip\n\Z"),
    Bad("readme_routes: a README that checks out the tag of another version",
        lambda tmp: readme_changed("git checkout v1.0.0", "git checkout v0.9.1", "check_version"),
        1, r"not so: every version of loop-demo that the README names is \S+\nit names: "
        r"v0\.9\.1\n\Z"),
    Bad("readme_routes: a README whose opening does not say which version it is",
        lambda tmp: readme_changed("This is loop-demo 1.0.0", "This is loop-demo",
                                   "check_version"), 1,
        r"not so: the README's opening says \"This is loop-demo \S+\"\nit says so of \[\]\n\Z"),
    Bad("readme_routes: a package line that names a package not installed",
        lambda tmp: package_line("sudo apt-get install cmake no-such-package-here"), 1,
        r"not so: the packages that .* names are installed\nnot installed: no-such-package-here "),
    Bad("readme_routes: a package line without the package of a file its route uses",
        lambda tmp: package_line("sudo apt-get install cmake g++", "FIRST_ROUTE_NEEDS"), 1,
        r"not so: .* brings .*\n/usr/bin/ninja comes from ninja-build, which none of cmake, g\+\+ "
        r"brings"),
    Bad("readme_routes: a fish line that drops the folders fish_user_paths held",
        fish_line_without_its_folders, 1,
        r"not so: a new fish has the folder that fish_user_paths held on PATH"),
    Bad("readme_routes: the Windows route without its update after the new architecture",
        windows_route_without_update, 1,
        r"not so: the lines of it, run in their order .*\n(.*\n)*"
        r"E: Unable to locate package wine32:i386\n"),
    Bad("readme_routes: on a machine with the 64-bit wine, a Windows package line without wine",
        windows_packages_without_wine, 1,
        r"\nreadme_routes: not so: \"sudo apt-get install cmake ninja-build python3 tmux "
        r"googletest g\+\+-mingw-w64-i686\" brings .*\n/usr/bin/wine comes from wine, which none "
        r"of cmake, ninja-build, python3, tmux, googletest, g\+\+-mingw-w64-i686 brings\n\Z"),
    Bad("readme_routes: Visual Studio lines that configure for x64",
        lambda tmp: readme_changed("cmake -B build -A Win32 -DBUILD_TESTING=OFF",
                                   "cmake -B build -A x64 -DBUILD_TESTING=OFF",
                                   "check_visual_studio", tmp), 1,
        r"not so: the README's Visual Studio lines configure for Win32 first and third\n"
        r"cmake -B build -A x64 "),
    Bad("readme_routes: Visual Studio lines said to build the program in build\\Debug",
        lambda tmp: readme_changed("`build\\Release\\loop-demo.exe`",
                                   "`build\\Debug\\loop-demo.exe`", "check_visual_studio", tmp),
        1,
        r"not so: they build build\\Debug\\loop-demo\.exe, without the tests\n\Z"),
    Bad("readme_routes: Visual Studio's first lines, with the tests",
        lambda tmp: readme_changed("-A Win32 -DBUILD_TESTING=OFF", "-A Win32 -DBUILD_TESTING=ON",
                                   "check_visual_studio", tmp), 1,
        r"not so: they build build\\Release\\loop-demo\.exe, without the tests\n"
        r"/.*/tests/Release/loop_demo_test\n\Z"),
    Bad("readme_routes: a ctest line that ran one of a build's two tests",
        lambda tmp: every_test_ran(tmp, "ab", "100% tests passed, 0 tests failed out of 1\n"),
        1,
        r"not so: the build has its tests, and its ctest line runs every one\n"
        r"(.*\n)*Total Tests: 2\n"),
    Bad("readme_routes: a ctest line that ran every test of a build with none",
        lambda tmp: every_test_ran(tmp, "", "100% tests passed, 0 tests failed out of 0\n"), 1,
        r"not so: the build has its tests, and its ctest line runs every one\n"
        r"(.*\n)*Total Tests: 0\n"),
    Bad("doc_commands: a README with a line of commands that nothing runs or marks",
        lambda tmp: documents_changed("README.md", "ctest --test-dir build\n",
                                      "ctest --test-dir build\nmake install\n"), 1,
        r"not so: every command of the documents is run by CI or marked why not\n"
        r"README\.md: 'make install' is neither run nor marked: give it a row in COMMANDS, "
        r"\.ci/doc_commands\.py\n\Z"),
    Bad("doc_commands: a quote of a command in prose, beside one of an option",
        lambda tmp: documents_changed("tests/README.md", "(`-C Debug` and so on",
                                      "(`-C Debug`, `ctest -C Debug -j 4` and so on"), 1,
        r"not so: every command of the documents is run by CI or marked why not\n"
        r"tests/README\.md: 'ctest -C Debug -j 4' is neither run nor marked: give it a row in "
        r"COMMANDS, \.ci/doc_commands\.py\n\Z"),
    Bad("doc_commands: a line of the ZIP's page to type, beside a row of its listing",
        lambda tmp: documents_changed("packaging/README.txt", "    README.txt          this page\n",
                                      "    README.txt          this page\n    bin\\loop-demo.exe /?"
                                      "\n"), 1,
        r"not so: every command of the documents is run by CI or marked why not\n"
        r"packaging/README\.txt: 'bin\\\\loop-demo\.exe /\?' is neither run nor marked: give "
        r"it a row in COMMANDS, \.ci/doc_commands\.py\n\Z"),
    Bad("doc_commands: a row for a command that its page no longer holds",
        lambda tmp: documents_changed("README.md", "`sudo apt-get clean`", "`apt-get` clean"), 1,
        r"not so: every command that COMMANDS names is one of its page's\n"
        r"README\.md does not hold 'sudo apt-get clean'\n\Z"),
    Bad("doc_commands: a row run by a check that is not there",
        lambda tmp: doc_rows("check_runners", "bash .ci/run",
                             "By", "readme_routes.check_nothing", ""), 1,
        r"not so: readme_routes\.check_nothing, which runs CONTRIBUTING\.md's 'bash \.ci/run', "
        r"is there\n\Z"),
    Bad("doc_commands: a row run by ci.yml, which runs a line that it is the start of",
        lambda tmp: doc_rows("check_runners", "bash .ci/run --list", "By", "ci.yml", ""), 1,
        r"not so: ci\.yml runs CONTRIBUTING\.md's 'bash \.ci/run --list' as written\n\Z"),
    Bad("doc_commands: a row run by a function of .ci/run that runs it otherwise",
        lambda tmp: doc_rows("check_runners", "python3 .ci/release_proof.py check --all",
                             "By", ".ci/run release_steps", ""), 1,
        r"not so: \.ci/run release_steps runs CONTRIBUTING\.md's 'python3 \.ci/release_proof\.py "
        r"check --all' as written\n\Z"),
    Bad("doc_commands: a row not run, whose check instead is not there",
        lambda tmp: doc_rows("check_runners", "su -", "Not", "",
                             "readme_routes.check_nothing and end_to_end's no_such_case"), 1,
        r"not so: readme_routes\.check_nothing, which checks what CONTRIBUTING\.md's 'su -' "
        r"would, is there\n\Z"),
    Bad("doc_commands: a row not run, whose case of end_to_end instead is not there",
        lambda tmp: doc_rows("check_runners", "su -", "Not", "", "end_to_end's no_such_case"),
        1,
        r"not so: end_to_end\.no_such_case, which checks what CONTRIBUTING\.md's 'su -' "
        r"would, is there\n\Z"),
    Bad("doc_commands: a row not run, whose row of must_fail instead is not there",
        lambda tmp: doc_rows("check_runners", "su -", "Not", "", "must_fail's row 'no such row'"),
        1,
        r"not so: must_fail's row 'no such row', which checks what CONTRIBUTING\.md's 'su -' "
        r"would, is there\n\Z"),
    Bad("doc_commands: a command run here that fails",
        lambda tmp: doc_rows("check_here", "bash .ci/run --lsit", "Here", "for real", r""), 1,
        r"not so: CONTRIBUTING\.md's 'bash \.ci/run --lsit' runs, as \"bash \.ci/run --lsit\", "
        r"for real\nexit status 2; it wrote:\nusage: bash \.ci/run "),
    Bad("doc_commands: a command run here that does not write what it must",
        lambda tmp: doc_rows("check_here", "bash .ci/run --help", "COMMANDS",
                             "bash .ci/run --list"), 1,
        r"not so: CONTRIBUTING\.md's 'bash \.ci/run --help' runs, as \"bash \.ci/run --help\", "
        r"for real: a step a line, with what it proves\nexit status 0; it wrote:\n"
        r"Continuous integration, "),
    Bad("doc_commands: a page that names a step that --list does not list",
        lambda tmp: documents_changed("CONTRIBUTING.md", "`.ci/run`'s `release`",
                                      "`.ci/run`'s `releases`", "check_steps_named"), 1,
        r"not so: each step that CONTRIBUTING\.md names is one that bash \.ci/run --list "
        r"lists\nno such step: releases\n\Z"),
    Bad("doc_commands: a document that is not there", lambda tmp: doc_pages_with("NO-SUCH.md"),
        1, r"\Adoc_commands: NO-SUCH\.md: cannot be read: No such file or directory\n\Z"),
    Bad("doc_commands: a document that is not UTF-8", not_utf_8, 1,
        r"\Adoc_commands: \S*/page\.md: cannot be read: 'utf-8' codec can't decode byte 0xff in "
        r"position 0: invalid start byte\n\Z"),
    Bad("readme_routes: a tree without its README",
        'mkdir "$TMP/tree" && cp -r .ci tests "$TMP/tree/" &&\n'
        'python3 "$TMP/tree/.ci/readme_routes.py"', 1,
        r"\Areadme_routes: README\.md: cannot be read: No such file or directory\n\Z"),
    Bad("readme_routes: a CMakePresets.json that is not JSON",
        lambda tmp: readme_routes_call("read_json", write_script(tmp / "CMakePresets.json", "{")),
        1,
        r"\Areadme_routes: \S*/CMakePresets\.json: is not JSON: Expecting property name enclosed "
        r"in double quotes: line 1 column 2 \(char 1\)\n\Z"),
    Bad("readme_routes: a build without its CMakeCache.txt",
        lambda tmp: readme_routes_call("cache_entry", tmp, "CMAKE_BUILD_TYPE"), 1,
        r"\Areadme_routes: \S*/CMakeCache\.txt: cannot be read: No such file or directory\n\Z"),
    Bad("readme_routes: a package line whose package apt's lists do not know",
        lambda tmp: readme_routes_call("check_brings", "sudo apt-get install no-such-package-x",
                                       []), 1,
        r"\Areadme_routes: apt-cache depends --recurse .* no-such-package-x exited 100: "
        r"E: No packages found\n\Z"),
    Bad("readme_routes: the shells' check on a machine without zsh", shells_without_zsh, 1,
        r"\nreadme_routes: cannot run zsh: No such file or directory \(is it installed\?\)\n\Z"),
    Bad("readme_routes: a ci.yml that is not YAML", workflow_not_yaml, 1,
        r"\Areadme_routes: \S*/\.github/workflows/ci\.yml: is not YAML: expected the node "
        r"content, but found '<stream end>' at line 2, column 1\n\Z"),
    Bad("readme_routes: a line that interactive zsh reads otherwise, # taken for a word",
        lambda tmp: readme_routes_call("check_shells", tmp, [["cmake -B build # here"]]), 1,
        r"not so: bash, zsh and fish run the same commands for\ncmake -B build # here\n\n"
        r"bash:\n\[\"cmake\", \"-B\", \"build\"\]\n\nzsh:\n\[\"cmake\", \"-B\", \"build\", "
        r"\"#\", \"here\"\]\n\nfish:\n\[\"cmake\", \"-B\", \"build\"\]\n\n\Z"),
    Bad("readme_routes: a line that fish reads otherwise, ${HOME}",
        lambda tmp: readme_routes_call("check_shells", tmp, [["cmake -B ${HOME}"]]), 1,
        r"not so: bash, zsh and fish run the same commands for\ncmake -B \$\{HOME\}\n\n"
        r"bash:\n\[\"cmake\", \"-B\", \"\S+/home\"\]\n\nzsh:\n\[\"cmake\", \"-B\", "
        r"\"\S+/home\"\]\n\nfish:\n\n\Z"),
    Bad("readme_routes: a block that runs no command",
        lambda tmp: readme_routes_call("check_shells", tmp, [["true"]]), 1,
        r"not so: bash, zsh and fish run the same commands for\ntrue\n\n"
        r"bash:\n\nzsh:\n\nfish:\n\n\Z"),
    Bad("readme_routes: an install that writes a file more, one that the README names",
        lambda tmp: installed_in(tmp, (*INSTALLED, ".zshrc")), 1,
        r"not so: the install writes the files the README names\n\.local/bin/loop-demo\n"
        r"\.local/share/doc/loop-demo/README\.md\n\.zshrc\n\Z"),
    Bad("readme_routes: an install whose README names the program's page elsewhere",
        lambda tmp: installed_in(tmp, INSTALLED, "`~/.local/share/doc/loop-demo/README.md`",
                                 "`~/.local/share/doc/README.md`"), 1,
        r"not so: the install writes the files the README names\n\.local/bin/loop-demo\n"
        r"\.local/share/doc/loop-demo/README\.md\n\Z"),
    Bad("readme_routes: a first command whose build looked for GoogleTest",
        lambda tmp: looks_for(tmp, "GTest_DIR:PATH=/usr/lib/cmake/GTest"), 1,
        r"not so: the first command looks for neither GoogleTest nor Python\n"
        r"it looked for \['GTest_DIR'\]\n\Z"),
    Bad("readme_routes: a first command whose build looked for Python",
        lambda tmp: looks_for(tmp, "Python3_EXECUTABLE:FILEPATH=/usr/bin/python3"), 1,
        r"not so: the first command looks for neither GoogleTest nor Python\n"
        r"it looked for \['Python3_EXECUTABLE'\]\n\Z"),
    Bad("readme_routes: a --help line that prints its usage and exits 3",
        lambda tmp: readme_routes_call("check_prints_usage",
                                       "python3 -c \"print('usage: x'); exit(3)\""), 1,
        r"not so: \"python3 -c \"print\('usage: x'\); exit\(3\)\"\" prints its usage\n"
        r"exit status 3\nusage: x\n\n\Z"),
    Bad("readme_routes: a --help line that exits 0 but prints no usage",
        lambda tmp: readme_routes_call("check_prints_usage", "python3 -c \"print('x')\""), 1,
        r"not so: \"python3 -c \"print\('x'\)\"\" prints its usage\nexit status 0\nx\n\n\Z"),
    Bad("readme_routes: a first screen with a square that is not the program's",
        lambda tmp: readme_changed("9 squared is 81\n", "9 squared is 80\n",
                                   "check_first_screen"), 1,
        r"not so: the README shows the program's first screen\n(.*\n)*9 squared is 80\n"),
    Bad("readme_routes: a Visual Studio line that ci.yml's windows job does not run",
        lambda tmp: readme_changed("ctest --test-dir build -C Release --output-on-failure",
                                   "ctest --test-dir build -C Release", "check_workflow"), 1,
        r"not so: the workflow's Windows job runs the README's ctest --test-dir build -C Release"
        r"\n\Z"),
    Bad("readme_routes: a presets' table without the zip preset's row",
        lambda tmp: readme_changed("| `zip`  ", "| `zip2` ", "check_presets", tmp), 1,
        r"not so: the presets' table names every preset, as cmake --list-presets does\n"
        r"Available configure presets:\n"),
    Bad("readme_routes: a presets' table row that says nothing that is checked",
        lambda tmp: readme_changed("| unoptimised, with debug information ",
                                   "| for finding faults                  ", "check_presets",
                                   tmp), 1,
        r"not so: the debug row says something of its preset that is checked\n"
        r"for finding faults\n\Z"),
    Bad("readme_routes: a presets' table row that says what its preset does not do",
        lambda tmp: readme_changed("| optimised build                                         |",
                                   "| optimised build with Clang                              |",
                                   "check_presets", tmp), 1,
        r"not so: the release preset compiles the program with clang\+\+\n/usr/bin/c\+\+ "),
)


CASES = README
