#!/usr/bin/env python3
"""What the release workflow (.github/workflows/release.yml) runs, and the
release's facts that the proofs of it read:

    .ci/release.py notes TAG
    .ci/release.py version
    .ci/release.py zip-name

notes: fails unless TAG is v and the project's version (project() in
CMakeLists.txt), and CHANGELOG.md has a section for that version; prints
the section, which is the release's notes.

version: prints the project's version.

zip-name: prints the name of the release's ZIP, which CPack gives it:
loop-demo-VERSION-win32.zip.

It needs nothing but Python's standard library, since the workflow runs it
on a runner with nothing added; .ci/release_proof.py proves what the
workflow does with it.
"""

import re
import sys

from proof import ROOT, command_line


def version():
    """The version that project() in CMakeLists.txt names."""
    found = re.search(r"^project\(loop-demo\s+VERSION (\S+)$",
                      (ROOT / "CMakeLists.txt").read_text(), re.MULTILINE)
    if found is None:
        sys.exit("release: CMakeLists.txt has no line project(loop-demo VERSION X.Y.Z)")
    return found.group(1)


def zip_name():
    """The release's ZIP, as CPack names it by default: the project, its
    version and the system it is for, 32-bit Windows."""
    return f"loop-demo-{version()}-win32.zip"


def notes(tag):
    """The changelog's section for the tag's version; exits, saying why,
    where there is none or the tag is not the project's version."""
    if tag != f"v{version()}":
        sys.exit(f"release: the tag {tag!r} is not v{version()}, the project's version "
                 f"(project() in CMakeLists.txt)")
    section = re.search(rf"^## {re.escape(version())}\n(.*?)(?=^## |\Z)",
                        (ROOT / "CHANGELOG.md").read_text(), re.MULTILINE | re.DOTALL)
    if section is None or not section.group(1).strip():
        sys.exit(f"release: CHANGELOG.md has no section for {version()}")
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
