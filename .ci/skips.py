#!/usr/bin/env python3
"""A user's machine that lacks what two end-to-end cases need, outside CI.

    .ci/skips.py

With a PATH that lacks tmux, which the terminal case drives, and
localedef, from which the German case makes its locale, and CI unset (a
PATH on which neither is found, first shown so), the release preset is
configured, built and tested in a folder of its own:
ctest -N must list each case of end_to_end.py --list once, those two must
be the cases that lack something, configuring must give each one's reason
whole, and ctest must skip them and pass.
"""

import json
import os
import re
import shutil
import subprocess
import tempfile
from pathlib import Path

from proof import ROOT, Checker, command_line, path_without

check = Checker("skips")
LACKING = {"tmux": "end_to_end.in_a_terminal", "localedef": "end_to_end.disk_full_in_german"}


def lacks(path, names):
    """Fails unless none of the commands named is found on the PATH given,
    as end_to_end.py looks for them."""
    found = {name: shutil.which(name, path=path) for name in names}
    check(not any(found.values()), f"{' and '.join(names)} are found on no folder of the "
          f"PATH made without them", str({name: where for name, where in found.items() if where}))


def main():
    command_line(__doc__).parse_args()
    with tempfile.TemporaryDirectory(prefix="skips-") as tmp:
        tmp = Path(tmp)
        env = {name: value for name, value in os.environ.items() if name != "CI"}
        env["PATH"] = path_without(tmp, *LACKING)
        lacks(env["PATH"], LACKING)
        build = tmp / "build"

        def run(*command):
            """Runs a command as a user who lacks them would; its output is
            shown, and returned."""
            try:
                result = subprocess.run(command, cwd=ROOT, env=env, stdout=subprocess.PIPE,
                                        text=True, check=False)
            except OSError as error:
                check.fail(f"cannot run {command[0]}: {error.strerror}")
            print(result.stdout, end="", flush=True)
            check(result.returncode == 0, f"{' '.join(command[:2])} passes")
            return result.stdout

        configured = run("cmake", "--preset", "release", "-B", str(build))
        run("cmake", "--build", str(build))
        tested = run("ctest", "--test-dir", str(build), "-j", str(os.cpu_count()),
                     "--output-on-failure")
        try:
            cases = json.loads(run("python3", "tests/end_to_end.py", "--list"))
        except ValueError as error:
            check.fail(f"end_to_end.py --list gives no JSON: {error}")
        listed = re.findall(r"^ *Test +#\d+: (end_to_end\.\S+)$",
                            run("ctest", "--test-dir", str(build), "-N"), re.MULTILINE)
        expected = sorted(f"end_to_end.{case['name']}" for case in cases)
        check(sorted(listed) == expected, "ctest -N lists each case once",
              f"{sorted(listed)}, not {expected}")
        lacking = {f"end_to_end.{case['name']}": case["lacking"] for case in cases
                   if case["lacking"]}
        check(sorted(lacking) == sorted(LACKING.values()),
              f"without {' and '.join(LACKING)}, {' and '.join(LACKING.values())} lack "
              f"something, and no other case", str(sorted(lacking)))
        skipped = re.findall(r"^\s+\d+ - (\S+) \(Skipped\)$", tested, re.MULTILINE)
        check(sorted(skipped) == sorted(LACKING.values()), "ctest skips those two",
              str(sorted(skipped)))
        for name, why in lacking.items():
            said = f"-- {name} cannot run on this machine, and ctest will skip it: {why}\n"
            check(said in configured, f"configuring says why {name} is skipped, whole: {why}",
                  said)


if __name__ == "__main__":
    main()
