#!/usr/bin/env python3
"""A stand-in for GitHub's gh, for the commands that the project gives:
it takes their words as gh's own parser does, and only gh's options, then
logs what it was given, without a network, and with no use of a token:

    .ci/gh_stand_in.py release create [TAG] [FILE ...] [OPTIONS]
    .ci/gh_stand_in.py attestation verify FILE (--owner OWNER | --repo OWNER/REPO) [OPTIONS]

Each option is one that gh's manual gives for the command (OPTIONS below,
with the repository option that gh's commands inherit), written as gh
takes it: --name VALUE, --name=VALUE, -x VALUE, -xVALUE, a flag alone or
as --name=true/false, and -- before words that are not options.  An
option that the command does not have, one without its value, or a value
that is not of the form the option takes, fails as gh fails, with exit
status 1 and gh's words (unknown flag: --name).  release create needs a
token in GH_TOKEN or GITHUB_TOKEN, as gh does in a workflow.  Otherwise,
one line of JSON is added to the file that GH_LOG names, {"command":
[...], "arguments": [...], "options": {long name: value}}, and it exits 0.
With --help, or no command, it prints this and its usage, and exits 0 or 2.
"""

import json
import os
import re
import sys

# gh's options of each command: long name -> (short name or None, the
# form of its value, or None for a flag that takes none).  A form is a
# pattern that the value must match whole, and what it is.
ANY = (r".+", "a value")
OWNER = (r"[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?", "an account's name, with no /")
REPOSITORY = (rf"(?:[^/\s]+/)?{OWNER[0]}/[A-Za-z0-9._-]+", "a repository, [HOST/]OWNER/REPO")
TRUTH = ("true", "false")
INHERITED = {"repo": ("R", REPOSITORY), "help": ("h", None)}
OPTIONS = {
    ("release", "create"): {
        "discussion-category": (None, ANY), "draft": ("d", None),
        "fail-on-no-commits": (None, None), "generate-notes": (None, None),
        "latest": (None, None), "notes": ("n", (r"(?s).*", "text")), "notes-from-tag": (None, None),
        "notes-start-tag": (None, ANY), "notes-file": ("F", ANY),
        "prerelease": ("p", None), "target": (None, ANY), "title": ("t", ANY),
        "verify-tag": (None, None), **INHERITED,
    },
    ("attestation", "verify"): {
        "bundle": ("b", ANY), "bundle-from-oci": (None, None), "cert-identity": (None, ANY),
        "cert-identity-regex": ("i", ANY), "cert-oidc-issuer": (None, ANY),
        "custom-trusted-root": (None, ANY), "deny-self-hosted-runners": (None, None),
        "digest-alg": ("d", (r"sha256|sha512", "sha256 or sha512")),
        "format": (None, (r"json", "json")),
        "hostname": (None, ANY), "jq": ("q", ANY), "limit": ("L", (r"[0-9]+", "a number")),
        "no-public-good": (None, None), "owner": ("o", OWNER), "predicate-type": (None, ANY),
        "signer-digest": (None, ANY), "signer-repo": (None, REPOSITORY),
        "signer-workflow": (None, ANY), "source-digest": (None, ANY),
        "source-ref": (None, ANY), "template": ("t", ANY), **INHERITED,
    },
}


def fail(why):
    print(why, file=sys.stderr)
    sys.exit(1)


def parse(command, words):
    """The command's arguments and options, from its words, as gh reads
    them; fails, as gh does, on any that it would not take."""
    known = OPTIONS[command]
    shorts = {short: name for name, (short, _) in known.items() if short}
    arguments, options = [], {}
    words = list(words)
    while words:
        word = words.pop(0)
        if word == "--":
            arguments += words
            break
        if word.startswith("--"):
            name, given, value = word[2:].partition("=")
            if name not in known:
                fail(f"unknown flag: --{name}")
        elif word.startswith("-") and len(word) > 1:
            name = shorts.get(word[1])
            if name is None:
                fail(f"unknown shorthand flag: '{word[1]}' in {word}")
            value = word[2:].removeprefix("=")
            given = "=" if word[2:] else ""
        else:
            arguments.append(word)
            continue
        form = known[name][1]
        if form is None:
            if given and value not in TRUTH:
                fail(f'invalid argument "{value}" for "--{name}" flag: '
                     f'strconv.ParseBool: parsing "{value}": invalid syntax')
            options[name] = value != "false"
            continue
        if not given:
            if not words:
                fail(f"flag needs an argument: --{name}")
            value = words.pop(0)
        if not re.fullmatch(form[0], value):
            fail(f'invalid argument "{value}" for "--{name}" flag: it takes {form[1]}')
        options[name] = value
    return arguments, options


def usage():
    return "usage: " + __doc__.split("\n\n")[1].strip().replace(
        "\n    ", "\n       ")


def main():
    words = sys.argv[1:]
    if words[:1] in (["--help"], ["-h"]):
        print(__doc__.strip())
        return
    if not words:
        print(usage(), file=sys.stderr)
        sys.exit(2)
    command = tuple(words[:2])
    if command not in OPTIONS:
        fail(f"gh stand-in: {' '.join(command) or 'no command'} is none of the commands it "
             f"stands in for: {', '.join(' '.join(known) for known in OPTIONS)}")
    arguments, options = parse(command, words[2:])
    if command == ("attestation", "verify"):
        if len(arguments) != 1:
            fail("accepts 1 arg(s), received " + str(len(arguments)))
        if ("owner" in options) == ("repo" in options):
            fail("specify only one of `--owner` or `--repo`" if "owner" in options
                 else "at least one of the flags in the group [owner repo] is required")
        if not os.path.isfile(arguments[0]):
            fail(f"failed to digest artifact: open {arguments[0]}: no such file or directory")
    if command == ("release", "create"):
        if not (os.environ.get("GH_TOKEN") or os.environ.get("GITHUB_TOKEN")):
            fail("gh: To use GitHub CLI in a GitHub Actions workflow, set the GH_TOKEN "
                 "environment variable.")
        for name in arguments[1:]:
            if not os.path.isfile(name.split("#", 1)[0]):
                fail(f"open {name}: no such file or directory")
        if "notes-file" in options and not os.path.isfile(options["notes-file"]):
            fail(f"open {options['notes-file']}: no such file or directory")
    log = os.environ.get("GH_LOG")
    if not log:
        fail("gh stand-in: GH_LOG names no file to log to")
    try:
        with open(log, "a", encoding="utf-8") as out:
            print(json.dumps({"command": list(command), "arguments": arguments,
                              "options": options}), file=out)
    except OSError as error:
        fail(f"gh stand-in: cannot log to GH_LOG, {log}: {error.strerror}")


if __name__ == "__main__":
    main()
