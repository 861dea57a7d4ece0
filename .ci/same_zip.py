#!/usr/bin/env python3
"""Compares two ZIPs byte for byte, and where they differ, shows where:

    .ci/same_zip.py [--dated SECONDS] ZIP ZIP

Exits 0 where they are the same bytes, saying their SHA-256; otherwise 1,
after the entries that the two do not share, and, for each entry they
share, each of its fields that differs (its time, permissions, extra
fields such as the owner's ids) and the first bytes of its content that
differ, named as fields of a Windows program's header where they are.
With --dated, each entry of each ZIP must also be dated SECONDS after
1970 began, in UTC: its time, to the two seconds that a ZIP's time keeps,
and its extended timestamp (field 0x5455) where it has one; else it exits
1, naming each that is not.  Where a ZIP cannot be read, it exits 2.
"""

import argparse
import hashlib
import struct
import sys
import time
import zipfile
import zlib
from pathlib import Path

from proof import command_line

FIELDS = ("date_time", "external_attr", "extra", "compress_type", "create_system",
          "create_version", "extract_version", "flag_bits", "comment")


def pe_field(data, offset):
    """The PE header field at offset, where data is a Windows program."""
    if data[:2] != b"MZ" or len(data) < 0x40:
        return ""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    fields = {pe + 8: "TimeDateStamp", pe + 24 + 64: "CheckSum"}
    for start, name in fields.items():
        if start <= offset < start + 4:
            return f" (the PE header's {name})"
    return ""


def shown(field, value):
    """A field's value as the report shows it: permissions in octal, the
    extra fields in hexadecimal."""
    if field == "external_attr":
        return f"mode {value >> 16:o}"
    return value.hex() if isinstance(value, bytes) else repr(value)


def differences(a, b):
    with zipfile.ZipFile(a) as first, zipfile.ZipFile(b) as second:
        entries = {info.filename: info for info in first.infolist()}
        others = {info.filename: info for info in second.infolist()}
        for name in sorted(set(entries) ^ set(others)):
            yield f"{name}: only in {a if name in entries else b}"
        if list(entries) != list(others) and set(entries) == set(others):
            yield f"the entries come in another order: {list(entries)}, {list(others)}"
        for name in sorted(set(entries) & set(others)):
            one, other = entries[name], others[name]
            for field in FIELDS:
                if getattr(one, field) != getattr(other, field):
                    yield (f"{name}: {field} {shown(field, getattr(one, field))}, "
                           f"{shown(field, getattr(other, field))}")
            data, other_data = first.read(name), second.read(name)
            if len(data) != len(other_data):
                yield f"{name}: {len(data)} bytes, {len(other_data)} bytes"
            parted = [at for at, (x, y) in enumerate(zip(data, other_data)) if x != y]
            for at in parted[:8]:
                yield (f"{name}: byte {at}{pe_field(data, at)}: {data[at]:#04x}, "
                       f"{other_data[at]:#04x}")
            if len(parted) > 8:
                yield f"{name}: and {len(parted) - 8} bytes more"


def undated(path, entries, seconds):
    """What says that an entry of the ZIP is not dated seconds: its time,
    or its extended timestamp's time of change."""
    kept = time.gmtime(seconds - seconds % 2)[:6]
    for info in entries:
        if info.date_time != kept:
            yield f"{path}: {info.filename}: date_time {info.date_time}, not {kept}"
        extra = info.extra
        while len(extra) >= 4:
            field, size = struct.unpack_from("<HH", extra)
            # Its flags, then the time of change where the first flag is set.
            if field == 0x5455 and size >= 5 and extra[4] & 1:
                changed = struct.unpack_from("<i", extra, 5)[0]
                if changed != seconds:
                    yield f"{path}: {info.filename}: extended timestamp {changed}, not {seconds}"
            extra = extra[4 + size:]


def read(path):
    """The ZIP's bytes and entries, each read whole (its CRC checked); exits
    2, saying why, where it cannot be read or is not a ZIP."""
    try:
        data = path.read_bytes()
        with zipfile.ZipFile(path) as zipped:
            entries = zipped.infolist()
            for info in entries:
                zipped.read(info)
    except OSError as error:
        print(f"same_zip: cannot read the ZIP {path}: {error.strerror}", file=sys.stderr)
        sys.exit(2)
    except (zipfile.BadZipFile, zipfile.LargeZipFile, NotImplementedError, RuntimeError,
            EOFError, ValueError, zlib.error) as error:
        print(f"same_zip: {path} is not a ZIP that can be read: {error}", file=sys.stderr)
        sys.exit(2)
    return data, entries


def seconds(text):
    """SECONDS of --dated: a time that a ZIP's fields can keep, from 1980 to
    2038."""
    if not text.isdigit() or not 315532800 <= int(text) < 2**31:
        raise argparse.ArgumentTypeError(f"'{text}' is not a number of seconds from "
                                         f"315532800 (1980) to {2**31 - 1} (2038)")
    return int(text)


def main():
    options = command_line(__doc__,
                           (["--dated"], {"type": seconds, "metavar": "SECONDS"}),
                           (["zips"], {"nargs": 2, "type": Path, "metavar": "ZIP"})
                           ).parse_args()
    a, b = options.zips
    (data, entries), (other_data, others) = read(a), read(b)
    found = []
    if data != other_data:
        found = [f"same_zip: {a} and {b} differ:"]
        found += ([f"  {line}" for line in differences(a, b)]
                  or ["  in the ZIP's own headers, not in its entries"])
    if options.dated is not None:
        found += [f"same_zip: {line}" for line in (*undated(a, entries, options.dated),
                                                   *undated(b, others, options.dated))]
    if found:
        print("\n".join(found), file=sys.stderr)
        sys.exit(1)
    dated = "" if options.dated is None else f", dated {options.dated}"
    print(f"same_zip: {a} and {b} are the same bytes{dated}, SHA-256 "
          f"{hashlib.sha256(data).hexdigest()}")


if __name__ == "__main__":
    main()
