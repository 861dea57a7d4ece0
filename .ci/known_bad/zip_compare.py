"""Known-bad cases for same_zip.py, and for the zip step's comparison of two
builds."""

import subprocess
import sys

from known_bad import Bad, ended, last_lines


# same_zip.py, and the zip step's comparison of two builds, on ZIPs of one
# program that differ in one way.
# 2026-01-01 00:00:00 UTC, in seconds after 1970 began.
NEW_YEAR = 1767225600


def zips(tmp):
    """The folder of the ZIPs that the rows compare, made once for them
    all, beside the rows' own folders: each of bin/loop-demo.exe, a.zip of
    MZab at second 0 of 2026, byte.zip of MZac and time.zip of MZab at
    second 2.  The ones named dated also have an extended timestamp (0x5455),
    NEW_YEAR's, but dated-late's, NEW_YEAR + 2; dated-byte is of MZac, and
    dated-early at second 2 too.  Below builds/, the folders that a zip
    preset's build leaves, named a, byte, program and dated: a's ZIP is
    a.zip and its program MZab, and each of the others, named after what
    differs, has one of these as its ZIP (byte.zip, dated.zip) or its
    program (MZac)."""
    import struct
    import zipfile
    folder = tmp.parent / "zips"
    if not folder.exists():
        folder.mkdir()
        for name, data, at, stamp in (("a", b"MZab", 0, None), ("byte", b"MZac", 0, None),
                                      ("time", b"MZab", 2, None), ("dated", b"MZab", 0, 0),
                                      ("dated-byte", b"MZac", 0, 0), ("dated-late", b"MZab", 0, 2),
                                      ("dated-early", b"MZab", 2, 0)):
            info = zipfile.ZipInfo("bin/loop-demo.exe", (2026, 1, 1, 0, 0, at))
            if stamp is not None:
                info.extra = struct.pack("<HHBi", 0x5455, 5, 1, NEW_YEAR + stamp)
            with zipfile.ZipFile(folder / f"{name}.zip", "w") as made:
                made.writestr(info, data)
        # Build folders, as the zip preset leaves them: the ZIP, and the
        # program before CPack stripped it.
        from release import zip_name
        for name, zipped, program in (("a", "a", b"MZab"), ("byte", "byte", b"MZab"),
                                      ("program", "a", b"MZac"), ("dated", "dated", b"MZab")):
            (folder / "builds" / name).mkdir(parents=True)
            (folder / "builds" / name / zip_name()).write_bytes(
                (folder / f"{zipped}.zip").read_bytes())
            (folder / "builds" / name / "loop-demo.exe").write_bytes(program)
    return folder


def builds_compared(tmp, first, second, *dated):
    """The status of the zip step's comparison of two build folders of
    zips(), with a time, if given, that their ZIPs must be dated: its own,
    without bash -e, which only some callers have."""
    folder = zips(tmp) / "builds"
    sys.exit(subprocess.run(["bash", "-c", 'source .ci/run; set +e; same_builds "$@"', "-",
                             folder / first, folder / second, *dated]).returncode)


def compared(command, tmp, other, first="a.zip"):
    """The command's status, given two ZIPs of zips(), a.zip and the other."""
    folder = zips(tmp)
    sys.exit(subprocess.run([*command, folder / first, folder / other]).returncode)


SAME_ZIP = ["python3", ".ci/same_zip.py"]
SAME_ZIP_INPUTS = (
    ([*SAME_ZIP, "TMP/a.zip", "TMP/missing.zip"], 2,
     r"same_zip: cannot read the ZIP \S+/missing\.zip: No such file or directory"),
    ([*SAME_ZIP, "TMP", "TMP/a.zip"], 2, r"same_zip: cannot read the ZIP \S+: Is a directory"),
    ([*SAME_ZIP, "TMP/empty", "TMP/empty"], 2,
     r"same_zip: \S+/empty is not a ZIP that can be read: File is not a zip file"),
    ([*SAME_ZIP, "TMP/a.zip", "TMP/text"], 2,
     r"same_zip: \S+/text is not a ZIP that can be read: File is not a zip file"),
    ([*SAME_ZIP, "TMP/a.zip", "TMP/corrupt.zip"], 2,
     r"same_zip: \S+/corrupt\.zip is not a ZIP that can be read: Bad CRC-32 for file "
     r"'bin/loop-demo\.exe'"),
    ([*SAME_ZIP, "TMP/a.zip"], 2,
     r"same_zip\.py: error: the following arguments are required: ZIP"),
    ([*SAME_ZIP, "TMP/a.zip", "TMP/a.zip", "TMP/a.zip"], 2,
     r"same_zip\.py: error: unrecognized arguments: \S+/a\.zip"),
    ([*SAME_ZIP, "--dated", "today", "TMP/a.zip", "TMP/a.zip"], 2,
     r"same_zip\.py: error: argument --dated: 'today' is not a number of seconds from "
     r"315532800 \(1980\) to 2147483647 \(2038\)"),
    ([*SAME_ZIP, "--dated", "99999999999", "TMP/a.zip", "TMP/a.zip"], 2,
     r"same_zip\.py: error: argument --dated: '99999999999' is not a number of seconds .*"),
)


def same_zip_inputs(tmp):
    """same_zip.py's inputs: a ZIP not there, a folder, an empty file, one
    of text, and a.zip with its program's last byte changed."""
    data = (zips(tmp) / "a.zip").read_bytes()
    (tmp / "a.zip").write_bytes(data)
    (tmp / "empty").write_bytes(b"")
    (tmp / "text").write_text("text\n")
    (tmp / "corrupt.zip").write_bytes(data.replace(b"MZab", b"MZax"))
    last_lines(tmp, SAME_ZIP_INPUTS)


ZIPS = (
    Bad("same_zip.py, given what it cannot read, ends in one line that says why",
        same_zip_inputs, 1, ended(SAME_ZIP_INPUTS)),
    Bad("same_zip.py, given ZIPs whose program differs in one byte, names the byte",
        lambda tmp: compared(["python3", ".ci/same_zip.py"], tmp, "byte.zip"), 1,
        r"bin/loop-demo\.exe: byte 3: 0x62, 0x63"),
    Bad("same_zip.py, given ZIPs whose program differs in its time, names the time",
        lambda tmp: compared(["python3", ".ci/same_zip.py"], tmp, "time.zip"), 1,
        r"bin/loop-demo\.exe: date_time \(2026, 1, 1, 0, 0, 0\), \(2026, 1, 1, 0, 0, 2\)"),
    Bad("same_zip.py --dated, given a ZIP whose entry's time is another, names both",
        lambda tmp: compared([*SAME_ZIP, "--dated", str(NEW_YEAR)], tmp, "dated-early.zip",
                             "dated-early.zip"), 1,
        r"\A(same_zip: \S+/dated-early\.zip: bin/loop-demo\.exe: date_time "
        r"\(2026, 1, 1, 0, 0, 2\), not \(2026, 1, 1, 0, 0, 0\)\n){2}\Z"),
    Bad("same_zip.py --dated, given a ZIP whose extended timestamp is another, names it",
        lambda tmp: compared([*SAME_ZIP, "--dated", str(NEW_YEAR)], tmp, "dated-late.zip",
                             "dated-late.zip"), 1,
        rf"\A(same_zip: \S+/dated-late\.zip: bin/loop-demo\.exe: extended timestamp "
        rf"{NEW_YEAR + 2}, not {NEW_YEAR}\n){{2}}\Z"),
    Bad("same_zip.py --dated, given ZIPs dated so that differ in one byte, names the byte",
        lambda tmp: compared([*SAME_ZIP, "--dated", str(NEW_YEAR)], tmp, "dated-byte.zip",
                             "dated.zip"), 1,
        r"\Asame_zip: \S+ and \S+ differ:\n  bin/loop-demo\.exe: byte 3: 0x62, 0x63\n\Z"),
    Bad("the zip step's comparison, given builds whose ZIPs differ in one byte",
        lambda tmp: builds_compared(tmp, "a", "byte"), 1,
        r"\Asame_zip: \S+/a/\S+\.zip and \S+/byte/\S+\.zip differ:\n"
        r"  bin/loop-demo\.exe: byte 3: 0x62, 0x63\n\Z"),
    Bad("the zip step's comparison, given builds whose programs differ in one byte",
        lambda tmp: builds_compared(tmp, "a", "program"), 1,
        r"\Asame_zip: \S+ and \S+ are the same bytes, SHA-256 [0-9a-f]{64}\n"
        r"\S+/a/loop-demo\.exe \S+/program/loop-demo\.exe differ: (byte|char) 4, line 1\n\Z"),
    Bad("the zip step's comparison, given builds dated otherwise than it is told",
        lambda tmp: builds_compared(tmp, "dated", "dated", str(NEW_YEAR + 4)), 1,
        rf"\A(same_zip: \S+/dated/\S+\.zip: bin/loop-demo\.exe: date_time .*\n"
        rf"same_zip: \S+/dated/\S+\.zip: bin/loop-demo\.exe: extended timestamp {NEW_YEAR}, "
        rf"not {NEW_YEAR + 4}\n){{2}}\Z"),
)


CASES = ZIPS
