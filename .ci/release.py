#!/usr/bin/env python3
"""What the release workflow (.github/workflows/release.yml) runs, and the
release's facts that the proofs of it read:

    .ci/release.py notes TAG
    .ci/release.py version

notes: fails unless TAG is v and the project's version (project() in
CMakeLists.txt), and CHANGELOG.md has a section for that version; prints
the section, which is the release's notes.

version: prints the project's version.

It needs nothing but Python's standard library, since the workflow runs it
on a runner with nothing added; .ci/release_proof.py proves what the
workflow does with it.
"""

import re
import sys

from proof import ROOT, command_line


def version():
    return re.search(r"^project\(loop-demo\s+VERSION (\S+)$",
                     (ROOT / "CMakeLists.txt").read_text(), re.MULTILINE).group(1)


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
    options = parser.parse_args()
    if options.command == "notes":
        sys.stdout.write(notes(options.tag))
    else:
        print(version())


if __name__ == "__main__":
    main()
