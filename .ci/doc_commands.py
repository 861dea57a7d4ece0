#!/usr/bin/env python3
"""The fenced blocks of the project's Markdown pages, each found by the
name that it carries, in an HTML comment on the line before it, which
GitHub does not show: <!-- commands: NAME --> for lines a reader types,
<!-- screen: NAME --> for what the program writes.  A fenced block with
neither fails, and so does a name given twice, and a line of commands
that ends with a backslash: each command is written on one line.
"""

import re
from dataclasses import dataclass

from proof import Checker

check = Checker("doc_commands")

FENCE = re.compile(r"^( *)```(\w*)\n(.*?)^\1```$", re.MULTILINE | re.DOTALL)
NAME = re.compile(r"^ *<!-- (commands|screen): ([\w-]+) -->$")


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


def zip_page_commands(text):
    """The commands of the ZIP's page, which is plain text, for Command
    Prompt and for PowerShell: each line indented by four spaces that is
    one column (no two spaces in a row), and what "(In PowerShell: ...)"
    gives."""
    return (re.findall(r"^    (\S+(?: \S+)*)$", text, re.MULTILINE),
            re.findall(r"\(In PowerShell: ([^)]+)\)", text))


def block(page, text, name, checker=check, role="commands"):
    """The lines of the page's block of that name, which must hold what
    the role says."""
    found = blocks(page, text, checker).get(name)
    if found is None or found.role != role:
        checker.fail(f"{page} has no block named '{name}' (<!-- {role}: {name} --> on the "
                     f"line before it)")
    return list(found.lines)
