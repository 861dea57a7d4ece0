#!/usr/bin/env python3
"""What the release workflow (.github/workflows/release.yml) runs, and the
proof of it that .ci/run runs:

    .ci/release.py notes TAG
    .ci/release.py check

notes: fails unless TAG is v and the project's version (project() in
CMakeLists.txt), and CHANGELOG.md has a section for that version; prints
the section, which is the release's notes.

check, once .ci/run has put the release's ZIP in build/: the version's
tag gives its section, and made-up tags that are not the version fail;
SHA256SUMS, made by the workflow's own step, and then the README's line
that checks a download, as written, in build/; and the other lines on
releases, of the README and of CONTRIBUTING.md, name this version and its
ZIP.
"""

import re
import subprocess
import sys
from pathlib import Path

import yaml

ROOT = Path(__file__).resolve().parent.parent
RELEASE_WORKFLOW = ROOT / ".github" / "workflows" / "release.yml"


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


def check(condition, what, detail=""):
    if not condition:
        sys.exit(f"release: not so: {what}" + (f"\n{detail}" if detail else ""))
    print(f"release: {what}: yes", flush=True)


def readme_lines():
    readme = (ROOT / "README.md").read_text()
    section = re.search(r"^## Releases\n(.*?)(?=^## |\Z)", readme, re.MULTILINE | re.DOTALL)
    check(section, "the README has a section on releases")
    return [line for block in re.findall(r"^```(?:sh|text)\n(.*?)^```", section.group(1),
                                         re.MULTILINE | re.DOTALL)
            for line in block.strip().split("\n")]


def run(line, cwd):
    print(f"release: running in {cwd}\n{line}", flush=True)
    return subprocess.run(["bash", "-e", "-c", line], cwd=cwd, stdin=subprocess.DEVNULL,
                          check=False).returncode


def check_release():
    tag = f"v{version()}"
    made = subprocess.run([sys.executable, __file__, "notes", tag], capture_output=True,
                          text=True, check=False)
    check(made.returncode == 0 and made.stdout == notes(tag),
          f"{tag} gives CHANGELOG.md's section for {version()}", made.stderr)
    for wrong in (version(), f"v{version()}.1", f"v{version()}-rc1", "v0.0.0"):
        refused = subprocess.run([sys.executable, __file__, "notes", wrong],
                                 capture_output=True, text=True, check=False)
        check(refused.returncode != 0 and "is not" in refused.stderr,
              f"the made-up tag {wrong} is refused", refused.stdout)

    build = ROOT / "build"
    zip_name = f"loop-demo-{version()}-win32.zip"
    check((build / zip_name).is_file(), f"build/ holds {zip_name}")
    steps = [step for job in yaml.safe_load(RELEASE_WORKFLOW.read_text())["jobs"].values()
             for step in job["steps"]]
    sums = next((step for step in steps if step.get("name") == "SHA256SUMS"), None)
    check(sums and sums.get("working-directory") == "build",
          "the release workflow has a step SHA256SUMS, in build/")
    check(run(sums["run"], build) == 0, "the workflow's SHA256SUMS step runs")
    listed = (build / "SHA256SUMS").read_text()
    check(re.fullmatch(rf"[0-9a-f]{{64}}  {re.escape(zip_name)}\n", listed),
          f"SHA256SUMS names {zip_name} alone", listed)
    lines = readme_lines()
    check("sha256sum -c SHA256SUMS" in lines and run("sha256sum -c SHA256SUMS", build) == 0,
          "the README's sha256sum -c SHA256SUMS checks the ZIP")
    contributing = (ROOT / "CONTRIBUTING.md").read_text()
    section = re.search(r"^## Cutting a release\n(.*?)(?=^## |\Z)", contributing,
                        re.MULTILINE | re.DOTALL)
    check(section, "CONTRIBUTING.md says how to cut a release")
    lines += [line.strip() for block in re.findall(r"^ *```text\n(.*?)^ *```", section.group(1),
                                                   re.MULTILINE | re.DOTALL)
              for line in block.strip().split("\n")]
    named = [line for line in lines if re.search(r"\bv?\d+\.\d+\.\d+\b", line)]
    check(named and all(f"v{version()}" in line or zip_name in line for line in named),
          f"each line of the README and CONTRIBUTING.md that names a release names {tag} or "
          f"{zip_name}", "\n".join(named))


def main():
    if sys.argv[1:] in (["-h"], ["--help"]):
        print(__doc__)
    elif len(sys.argv) == 3 and sys.argv[1] == "notes":
        sys.stdout.write(notes(sys.argv[2]))
    elif sys.argv[1:] == ["check"]:
        check_release()
    else:
        print("usage: .ci/release.py notes TAG | check (--help says what each does)",
              file=sys.stderr)
        sys.exit(2)


if __name__ == "__main__":
    main()
