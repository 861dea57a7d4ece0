#!/usr/bin/env python3
"""What the release workflow (.github/workflows/release.yml) runs, and the
release's facts that the proofs of it read:

    .ci/release.py notes TAG
    .ci/release.py version
    .ci/release.py zip-name

notes: fails unless TAG is v and the project's version (project() in
CMakeLists.txt), and CHANGELOG.md has a section for that version; prints
the section, which is the release's notes.

version: prints the project's version, as CMake reads it, whatever the
layout of project()'s call: cmake -P runs CMakeLists.txt up to its
project(), which a macro of the same name takes the place of.

zip-name: prints the name of the release's ZIP, which CPack gives it:
loop-demo-VERSION-win32.zip.

It needs nothing but Python's standard library and CMake, since the
workflow runs it on a runner with nothing added, whose image has CMake;
.ci/release_proof.py proves what the workflow does with it.  Its messages
begin "release.py:".
"""

import functools
import re
import shutil
import subprocess
import sys
import tempfile

from proof import ROOT, command_line, read_text

# Runs CMakeLists.txt in script mode with project() made a macro that
# prints its name and version, then returns from the file: what comes
# before project() only chooses a build type.
READ_VERSION = """
macro(project name)
    cmake_parse_arguments(found "" "VERSION" "" ${ARGN})
    message(STATUS "project ${name} ${found_VERSION}")
    return()
endmacro()
include("${SOURCE}/CMakeLists.txt")
"""


def stop(why):
    sys.exit(f"release.py: {why}")


@functools.lru_cache(maxsize=None)
def version():
    """The version that project() in CMakeLists.txt names, as CMake reads
    it."""
    if shutil.which("cmake") is None:
        stop("cmake is not installed, which reads the version from CMakeLists.txt")
    # cmake -P reads a file it can seek in, not a pipe.
    with tempfile.NamedTemporaryFile("w", prefix="release-", suffix=".cmake") as script:
        script.write(READ_VERSION)
        script.flush()
        result = subprocess.run(["cmake", f"-DSOURCE={ROOT}", "-P", script.name],
                                capture_output=True, text=True, check=False)
    found = re.findall(r"^-- project (\S+) (\S*)$", result.stdout, re.MULTILINE)
    if result.returncode != 0 or not found:
        said = " ".join(result.stderr.split()) or "it calls no project()"
        stop(f"cmake reads no project() from CMakeLists.txt: {said}")
    name, number = found[0]
    if name != "loop-demo" or not re.fullmatch(r"\d+\.\d+\.\d+", number):
        stop(f"CMakeLists.txt's project() names {name} {number or 'no VERSION'}, not "
             f"loop-demo and a version X.Y.Z")
    return number


def zip_name():
    """The release's ZIP, as CPack names it by default: the project, its
    version and the system it is for, 32-bit Windows."""
    return f"loop-demo-{version()}-win32.zip"


def notes(tag):
    """The changelog's section for the tag's version; exits, saying why,
    where there is none or the tag is not the project's version."""
    if tag != f"v{version()}":
        stop(f"the tag {tag!r} is not v{version()}, the project's version "
             f"(project() in CMakeLists.txt)")
    changelog = read_text(ROOT / "CHANGELOG.md", stop, "CHANGELOG.md")
    section = re.search(rf"^## {re.escape(version())}\n(.*?)(?=^## |\Z)", changelog,
                        re.MULTILINE | re.DOTALL)
    if section is None or not section.group(1).strip():
        stop(f"CHANGELOG.md has no section for {version()}")
    return section.group(1).strip() + "\n"


def main():
    parser = command_line(__doc__)
    # Each command's usage and errors name it after the script, as the
    # docstring's lines do, not after the docstring's whole usage.
    commands = parser.add_subparsers(dest="command", required=True, metavar="COMMAND",
                                     prog=".ci/release.py")
    commands.add_parser("notes").add_argument("tag", metavar="TAG")
    commands.add_parser("version")
    commands.add_parser("zip-name")
    options = parser.parse_args()
    if options.command == "notes":
        sys.stdout.write(notes(options.tag))
    elif options.command == "version":
        print(version())
    else:
        print(zip_name())


if __name__ == "__main__":
    main()
