#!/usr/bin/env python3
"""The proof of what a release runs, which .ci/run runs:

    .ci/release_proof.py check
    .ci/release_proof.py rebuild FOLDER ZIP

check, once .ci/run has put the release's ZIP in build/: CONTRIBUTING.md's
lines that tag a release and push the tag, as written, to an origin of
their own, which must then hold the version's tag; then the release
workflow's own steps, run as it writes them, in its order, in a folder of
their own.  The build job's: its notes step (.ci/release.py notes), with a
Python that has nothing but its standard library, for the version's tag
and for made-up tags that are not the version, which must fail; .ci/run,
whose ZIP in build/ stands for its run, and whose step must come after the
notes; and SHA256SUMS, after which the README's line that checks a
download, as written, must pass.  What the build job uploads, the publish
job, which must wait for it, downloads by the same name; there, what it
attests and what gh publishes (a stand-in gh logs what it is given) must
be the ZIP, SHA256SUMS and the notes, for a tag that gh must check.  The
other lines on releases, of the README and of CONTRIBUTING.md, must name
this version and its ZIP.

rebuild: in FOLDER, a git checkout of the project with a tag for its
version, runs the README's lines that rebuild a release, as written; the
hash that they print must be that of ZIP.  Where it is not, .ci/same_zip.py
says where the two differ.  It checks FOLDER, its tag and ZIP before it
runs anything there.

Its messages begin "release_proof:"; those of .ci/release.py, which the
workflow runs, "release.py:".
"""

import glob
import hashlib
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

from proof import ROOT, Checker, Page, command_line, committed_copy, read_yaml
from release import notes, version, zip_name

check = Checker("release_proof")
RELEASE_WORKFLOW = ROOT / ".github" / "workflows" / "release.yml"
# Where .ci/run leaves the release's ZIP.
BUILT = ROOT / "build"


def needs(*commands):
    """Fails, in one line, where a command that the proof runs is missing."""
    missing = [command for command in commands if shutil.which(command) is None]
    if missing:
        check.fail(f"{', '.join(missing)} not installed, which the proof of a release runs")


def release_lines(page, heading):
    """The lines of the page's blocks under the heading."""
    text = page.section(heading)
    return [line.strip() for kind in ("sh", "text") for block in Page.blocks(text, kind)
            for line in block]


def found(value, where, *keys):
    """What value holds at the keys, each a mapping's; fails, naming them
    and where they were looked for, where it holds none."""
    for depth, key in enumerate(keys):
        if not isinstance(value, dict) or key not in value:
            check.fail(f"release.yml has no {'.'.join(keys[:depth + 1])} in {where}")
        value = value[key]
    return value


# The keys of a step whose values the proof reads, and what each must be.
STEP_FORM = {"uses": str, "run": str, "name": str, "working-directory": str, "with": dict,
             "env": dict}


def steps_of(job, name):
    """The steps of the job named, each a mapping, whose keys that the
    proof reads are of the form it reads."""
    steps = found(job, f"its job {name}", "steps")
    if not isinstance(steps, list) or not all(isinstance(step, dict) for step in steps):
        check.fail(f"release.yml: the steps of its job {name} are no list of mappings")
    for number, step in enumerate(steps, 1):
        for key, form in STEP_FORM.items():
            if key in step and not isinstance(step[key], form):
                check.fail(f"release.yml: job {name}, step #{number}: its {key} is "
                           f"{step[key]!r}, not {'text' if form is str else 'a mapping'}")
    return steps


# A Python with its standard library alone, as on a runner with nothing
# added: without site, so without the packages of dist-packages and pip.
BARE_PYTHON = f"#!/bin/sh\nexec {shlex.quote(sys.executable)} -S \"$@\"\n"
# A stand-in for gh, which takes only gh's own options and logs what it
# was given, as the shell expanded it, to GH_LOG (its --help says how).
GH = (f"#!/bin/sh\nexec {shlex.quote(sys.executable)} "
      f"{shlex.quote(str(ROOT / '.ci' / 'gh_stand_in.py'))} \"$@\"\n")


def stand_ins(folder):
    """A folder of stand-ins to put first on PATH: python3, bare, and gh."""
    folder.mkdir()
    for name, text in (("python3", BARE_PYTHON), ("gh", GH)):
        (folder / name).write_text(text)
        (folder / name).chmod(0o755)
    return folder


def build_job(workflow, tag, workspace, env):
    """Runs the build job's steps, as the workflow writes them, in
    workspace, a checkout's folder that links to this tree's files: the
    notes step with a bare Python, and .ci/run's place taken by the ZIP it
    left in build/, which the workspace holds from that step on.  Returns
    the job's upload step, and the exit status of its notes step."""
    build = workspace / "build"
    build.mkdir()
    zipped = zip_name()
    notes_status, ran_ci, upload = None, False, None
    for step in steps_of(found(workflow, "the workflow", "jobs", "build"), "build"):
        uses, line = step.get("uses", ""), step.get("run")
        if uses.startswith("actions/checkout@"):
            continue
        if uses.startswith("actions/upload-artifact@"):
            upload = step
            continue
        if not line:
            check(False, "each step of the build job is a checkout, a command or an upload",
                  str(step))
        if line == "bash .ci/run":
            check(notes_status is not None, "the build job checks the tag before .ci/run")
            shutil.copy(BUILT / zipped, build / zipped)
            ran_ci = True
            continue
        where = workspace / step.get("working-directory", ".")
        check(where.is_dir(), f"the build job's step \"{line}\" runs in a folder that is there",
              str(where))
        result = check.run(line, where, env=dict(env, GITHUB_REF_NAME=tag))
        if "release.py notes" in line:
            notes_status = result.returncode
            if result.returncode != 0:
                return upload, notes_status
        else:
            check(result.returncode == 0, f"the build job's step \"{line}\" runs")
    check(ran_ci, "the build job runs bash .ci/run")
    check(upload, "the build job uploads what it made")
    return upload, notes_status


def artifact(upload, workspace, into):
    """What upload-artifact keeps of the upload step's paths: each file they
    match, at its path below the folder that holds them all; the paths must
    each match a file."""
    paths = str(found(upload, "the build job's upload", "with", "path")).split()
    files = []
    for pattern in paths:
        matched = sorted(glob.glob(pattern, root_dir=workspace))
        check(matched, f"the upload's path {pattern} matches a file")
        files += matched
    top = os.path.commonpath([os.path.dirname(name) for name in files]) or "."
    for name in files:
        kept = into / os.path.relpath(name, top)
        kept.parent.mkdir(parents=True, exist_ok=True)
        shutil.copy(workspace / name, kept)
    return found(upload, "the build job's upload", "with", "name")


def gh_calls(log):
    """What the stand-in gh was given, a call a line, as it logged it."""
    return [json.loads(line) for line in log.read_text().splitlines()] if log.exists() else []


def publish_job(workflow, name, downloaded, env, log):
    """Runs the publish job's steps as the workflow writes them, in the
    folder that holds what it downloads: a download of the artifact named,
    then its attestation of the ZIP and gh's release of it, with the words
    that the shell gives gh."""
    job = found(workflow, "the workflow", "jobs", "publish")
    check(job.get("needs") == "build", "the publish job waits for the build job")
    zipped = zip_name()
    downloads = [step for step in steps_of(job, "publish")
                 if step.get("uses", "").startswith("actions/download-artifact@")]
    check(len(downloads) == 1 and downloads[0].get("with", {}).get("name") == name
          and "path" not in downloads[0].get("with", {}),
          f"the publish job downloads the artifact {name} into its folder")
    attested = [glob.glob(str(found(step, "the publish job's attestation", "with",
                                    "subject-path")), root_dir=downloaded)
                for step in steps_of(job, "publish")
                if step.get("uses", "").startswith("actions/attest-build-provenance@")]
    check([[os.path.basename(path) for path in paths] for paths in attested] == [[zipped]],
          f"the publish job attests {zipped}", str(attested))
    for step in steps_of(job, "publish"):
        if "run" in step:
            result = check.run(step["run"], downloaded,
                               env=dict(env, GH_LOG=str(log), GITHUB_REF_NAME=f"v{version()}",
                                        **step.get("env", {})))
            check(result.returncode == 0, f"the publish job's step \"{step['run']}\" runs")
    calls = gh_calls(log)
    check(len(calls) == 1 and calls[0]["command"] == ["release", "create"]
          and calls[0]["arguments"][:1] == [f"v{version()}"],
          f"the publish job runs gh release create v{version()} once", str(calls))
    arguments, options = calls[0]["arguments"], calls[0]["options"]
    # The files to publish: what comes after the tag.
    files = sorted(os.path.basename(arg) if (downloaded / arg).is_file() else arg
                   for arg in arguments[1:])
    check(files == sorted(["SHA256SUMS", zipped]), "gh publishes the ZIP and SHA256SUMS",
          str(calls[0]))
    check(options.get("verify-tag") is True, "gh publishes only for a tag that is there",
          str(calls[0]))
    check(options.get("repo") == env["GITHUB_REPOSITORY"],
          "gh publishes in the repository that the workflow runs for", str(calls[0]))
    check(options.get("title") == f"loop-demo {version()}",
          f"gh titles the release loop-demo {version()}, as the shell expands its words",
          str(calls[0]))
    notes_file = options.get("notes-file")
    check(notes_file and (downloaded / notes_file).read_text() == notes(f"v{version()}"),
          "gh takes its notes from the changelog's section", str(calls[0]))
    return downloaded / "build" / "SHA256SUMS"


def readme_gh(lines, folder, env, log):
    """The README's gh lines on releases, each run as written in the folder
    that holds the downloaded ZIP: gh, a stand-in that takes only gh's
    options, must take each, and check the ZIP's attestation."""
    given = [line for line in lines if line.startswith("gh ")]
    check(given, "the README gives a gh line on releases")
    for line in given:
        result = check.run(line, folder, env=dict(env, GH_LOG=str(log)),
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        check(result.returncode == 0, f"gh takes the README's line {line}, as gh's options go",
              result.stdout)
    calls = gh_calls(log)
    check(any(call["command"] == ["attestation", "verify"]
              and call["arguments"] == [zip_name()] for call in calls),
          f"the README's gh lines verify the attestation of {zip_name()}", str(calls))


def check_release():
    needs("git", "sha256sum")
    workflow = read_yaml(RELEASE_WORKFLOW, check)
    zipped = zip_name()
    readme = Page("README.md", check)
    check((BUILT / zipped).is_file(), f"{BUILT} holds {zipped}, as .ci/run left it")
    with tempfile.TemporaryDirectory(prefix="release-") as tmp:
        tmp = Path(tmp)
        env = dict(os.environ, PATH=f"{stand_ins(tmp / 'bin')}{os.pathsep}{os.environ['PATH']}",
                   GITHUB_REPOSITORY="owner/loop-demo")
        for tag, passes in ((f"v{version()}", True), (version(), False),
                            (f"v{version()}.1", False), (f"v{version()}-rc1", False),
                            ("v0.0.0", False)):
            workspace = tmp / f"workspace-{tag}"
            workspace.mkdir()
            for name in (".ci", "CMakeLists.txt", "CHANGELOG.md", "README.md"):
                (workspace / name).symlink_to(ROOT / name)
            upload, status = build_job(workflow, tag, workspace, env)
            if not passes:
                check(status != 0, f"the build job stops at the notes for the made-up tag {tag}")
                continue
            check(status == 0, f"the build job's notes step takes {tag}, with a bare Python")
            downloaded = tmp / "downloaded"
            downloaded.mkdir()
            name = artifact(upload, workspace, downloaded)
            sums = publish_job(workflow, name, downloaded, env, tmp / "gh.log")
            listed = sums.read_text()
            check(re.fullmatch(rf"[0-9a-f]{{64}}  {re.escape(zipped)}\n", listed),
                  f"SHA256SUMS names {zipped} alone", listed)
            lines = release_lines(readme, "Releases")
            check("sha256sum -c SHA256SUMS" in lines
                  and check.run("sha256sum -c SHA256SUMS", sums.parent).returncode == 0,
                  "the README's sha256sum -c SHA256SUMS checks the downloaded ZIP")
            readme_gh(lines, sums.parent, env, tmp / "readme-gh.log")
        tag_and_push(tmp)
    lines = (release_lines(readme, "Releases")
             + release_lines(Page("CONTRIBUTING.md", check), "Cutting a release"))
    named = [line for line in lines if re.search(r"\bv?\d+\.\d+\.\d+\b", line)]
    check(named and all(f"v{version()}" in line or zipped in line for line in named),
          f"each line of the README and CONTRIBUTING.md on releases that names one names "
          f"v{version()} or {zipped}", "\n".join(named))


def tag_and_push(tmp):
    """CONTRIBUTING.md's lines that tag a release and push the tag, run as
    written in a checkout of the tree as it is, committed, whose origin is
    a bare repository of its own: the origin must then hold the version's
    tag, annotated with the release's name, for the commit checked out."""
    lines = Page("CONTRIBUTING.md", check).block("Cutting a release", "text", r"^git tag ",
                                                 "the lines that tag a release and push it")
    origin, clone = tmp / "origin.git", tmp / "clone"
    env = dict(os.environ, GIT_CONFIG_GLOBAL=os.devnull, GIT_CONFIG_NOSYSTEM="1",
               GIT_COMMITTER_NAME="loop-demo", GIT_COMMITTER_EMAIL="loop-demo@localhost")

    def setup(*words, at=clone):
        subprocess.run(["git", "-C", str(at), *words], check=True, env=env)

    origin.mkdir()
    setup("init", "-q", "--bare", at=origin)
    # git's housekeeping after a push, which newer gits (sid's) run in the
    # background, would still be writing to origin as its folder goes.  Set
    # in origin itself, since the push's receiving end takes no settings
    # from the environment.
    for key, value in (("gc.auto", "0"), ("maintenance.auto", "false"),
                       ("receive.autogc", "false")):
        setup("config", key, value, at=origin)
    committed_copy(clone)
    setup("remote", "add", "origin", str(origin))
    result = check.run("\n".join(line.strip() for line in lines), clone, env=env)
    check(result.returncode == 0, "CONTRIBUTING's lines that tag a release and push it run")

    def git(*words, at=origin):
        return subprocess.run(["git", "-C", str(at), *words], stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL,
                              text=True, check=False).stdout.strip()

    tag = f"refs/tags/v{version()}"
    check(git("cat-file", "-t", tag) == "tag"
          and git("rev-parse", f"{tag}^{{commit}}") == git("rev-parse", "HEAD", at=clone)
          and git("for-each-ref", "--format=%(contents:subject)", tag) == f"loop-demo {version()}",
          f"they push v{version()} to origin, annotated \"loop-demo {version()}\", for the "
          f"commit checked out", git("for-each-ref", tag))


def rebuild(folder, made):
    """The README's lines that rebuild a release, run as written in folder;
    the hash they print must be that of the ZIP made.  Each of these is
    checked before the lines change anything in folder."""
    steps = Page("README.md", check).block("Releases", "sh", r"^git checkout v",
                                    "the lines that rebuild a release")
    needs("git")
    if not made.is_file():
        check.fail(f"the ZIP to compare with, {made}, is not a file")
    tag = f"v{version()}"
    listed = subprocess.run(["git", "-C", str(folder), "rev-parse", "--verify", "-q",
                             f"refs/tags/{tag}^{{commit}}"], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, check=False) if folder.is_dir() else None
    if listed is None or listed.returncode != 0:
        check.fail(f"{folder} is not a git checkout with the tag {tag}")
    result = check.run("\n".join(steps), folder, stdout=subprocess.PIPE, text=True)
    sys.stdout.write(result.stdout)
    check(result.returncode == 0, "the README's lines that rebuild a release run")
    expected = hashlib.sha256(made.read_bytes()).hexdigest()
    printed = re.findall(r"^([0-9a-f]{64})  (\S+)$", result.stdout, re.MULTILINE)
    check(len(printed) == 1, "they print one hash, of one ZIP", result.stdout)
    digest, name = printed[0]
    if digest != expected:
        subprocess.run([sys.executable, str(ROOT / ".ci" / "same_zip.py"), str(made),
                        str(folder / name)], check=False)
    check(digest == expected and Path(name).name == made.name,
          f"the ZIP they rebuild, {name}, is the same bytes as {made}, SHA-256 {expected}",
          f"{digest}  {name}")


def main():
    parser = command_line(__doc__)
    # Each command's usage and errors name it after the script, as the
    # docstring's lines do, not after the docstring's whole usage.
    commands = parser.add_subparsers(dest="command", required=True, metavar="COMMAND",
                                     prog=".ci/release_proof.py")
    commands.add_parser("check")
    rebuilt = commands.add_parser("rebuild")
    rebuilt.add_argument("folder", metavar="FOLDER", type=Path)
    rebuilt.add_argument("zip", metavar="ZIP", type=Path)
    options = parser.parse_args()
    if options.command == "check":
        check_release()
    else:
        rebuild(options.folder.resolve(), options.zip.resolve())


if __name__ == "__main__":
    main()
