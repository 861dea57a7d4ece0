#!/usr/bin/env python3
"""Compares two ZIPs byte for byte, and where they differ, shows where:

    .ci/same_zip.py ZIP ZIP

Exits 0 where they are the same bytes, saying their SHA-256; otherwise 1,
after the entries that the two do not share, and, for each entry they
share, each of its fields that differs (its time, permissions, extra
fields such as the owner's ids) and the first bytes of its content that
differ, named as fields of a Windows program's header where they are.
Where a ZIP cannot be read, it exits 2.
"""

import hashlib
import struct
import sys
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


def main():
    options = command_line(__doc__, (["zips"], {"nargs": 2, "type": Path, "metavar": "ZIP"})
                           ).parse_args()
    a, b = options.zips
    (data, _), (other_data, _) = read(a), read(b)
    if data == other_data:
        print(f"same_zip: {a} and {b} are the same bytes, SHA-256 "
              f"{hashlib.sha256(data).hexdigest()}")
        return
    print(f"same_zip: {a} and {b} differ:", file=sys.stderr)
    found = list(differences(a, b))
    for line in found or ["in the ZIP's own headers, not in its entries"]:
        print(f"  {line}", file=sys.stderr)
    sys.exit(1)


if __name__ == "__main__":
    main()
