#!/usr/bin/env python3
"""The headers and the import table of a Windows program (a PE file), as
far as the end-to-end tests read them: its width, its subsystem, its
symbols and the DLLs it imports.

    portable_executable.py FILE

Run as a script, it prints them for FILE, or says why FILE is not a PE
file that it can read, and exits 1."""

import struct
import sys

from checks import Failed, check


class PortableExecutable:
    """The headers and the import table of a PE file.  A file that is not
    one, or is cut short, fails with checks.Failed, saying where."""

    MACHINES = {32: (0x014C, 0x010B), 64: (0x8664, 0x020B)}  # i386 PE32, x86-64 PE32+

    def __init__(self, data):
        self.data = data
        check(data[:2] == b"MZ", "not a PE file: it does not start with MZ")
        pe = self.unpack("<I", 0x3C)
        check(data[pe:pe + 4] == b"PE\0\0", f"not a PE file: no PE signature at {pe:#x}, "
                                            f"where its MZ header says")
        coff = pe + 4
        self.machine, sections, _, _, self.symbols = self.unpack("<HHIII", coff)
        optional_size = self.unpack("<H", coff + 16)
        optional = coff + 20
        self.magic = self.unpack("<H", optional)
        self.subsystem = self.unpack("<H", optional + 68)
        directories = optional + (96 if self.magic == 0x010B else 112)
        self.import_rva = self.unpack("<I", directories + 8)  # entry 1: imports
        table = optional + optional_size
        self.sections = [self.unpack("<IIII", table + 40 * i + 8) for i in range(sections)]

    def bits(self):
        """32 for an i386 PE32 program, 64 for an x86-64 PE32+ one."""
        for bits, machine_and_magic in self.MACHINES.items():
            if (self.machine, self.magic) == machine_and_magic:
                return bits
        raise Failed(f"neither an i386 PE32 nor an x86-64 PE32+ program: machine "
                     f"{self.machine:#x}, optional header magic {self.magic:#x}")

    def unpack(self, form, offset):
        try:
            values = struct.unpack_from(form, self.data, offset)
        except struct.error:
            raise Failed(f"cut short: {struct.calcsize(form)} bytes at {offset:#x} are past "
                         f"its end, at {len(self.data):#x}") from None
        return values[0] if len(values) == 1 else values

    def offset(self, rva):
        for virtual_size, address, raw_size, raw_address in self.sections:
            if address <= rva < address + max(virtual_size, raw_size):
                return rva - address + raw_address
        raise Failed(f"RVA {rva:#x} is in no section")

    def imported_dlls(self):
        dlls = []
        entry = self.offset(self.import_rva) if self.import_rva else None
        # IMAGE_IMPORT_DESCRIPTOR: 20 bytes, the DLL's name at 12; a zero
        # entry ends the table.
        while entry is not None and any(self.unpack("<5I", entry)):
            name = self.offset(self.unpack("<I", entry + 12))
            end = self.data.find(b"\0", name)
            check(end >= 0, f"the name of an imported DLL, at {name:#x}, runs past the end")
            try:
                dlls.append(self.data[name:end].decode("ascii").lower())
            except UnicodeDecodeError:
                raise Failed(f"the name of an imported DLL, at {name:#x}, is not ASCII: "
                             f"{self.data[name:end]!r}") from None
            entry += 20
        return dlls


def main():
    if len(sys.argv) != 2 or sys.argv[1].startswith("-"):
        sys.exit("usage: portable_executable.py FILE")
    try:
        with open(sys.argv[1], "rb") as file:
            executable = PortableExecutable(file.read())
        print(f"bits: {executable.bits()}\nsubsystem: {executable.subsystem}\n"
              f"symbols: {executable.symbols}\nimports: {' '.join(executable.imported_dlls())}")
    except OSError as error:
        sys.exit(f"portable_executable: {sys.argv[1]}: {error.strerror}")
    except Failed as reason:
        sys.exit(f"portable_executable: {sys.argv[1]}: {reason}")


if __name__ == "__main__":
    main()
