#!/usr/bin/env python3
"""Checks that a Windows executable runs on a bare Windows.

    windows_executable.py [--vc-runtime] [--bits=32|64|] PROGRAM.exe

It must be a console program for x86, of BITS bits where --bits gives a
width (the one that the build was asked for; none, or empty, where it asked
for none), that imports no DLL beyond those
that Windows itself ships.  --vc-runtime allows the DLLs of Visual C++'s
runtime too, for a build that takes it as DLLs (LOOP_DEMO_STATIC_RUNTIME=OFF).
The headers are read here, so the check needs no tool of any one toolchain.
"""

import argparse
import re
import struct
import unittest

from built import exit_unless_built, run_tests

# DLLs of Windows itself, the C runtimes among them: msvcrt, and the
# Universal CRT of Windows 10 and later (ucrtbase and its api-ms-win-crt-*
# API sets).  Anything else (libstdc++-6.dll, libgcc_s_dw2-1.dll,
# libwinpthread-1.dll, vcruntime140.dll, msvcp140.dll, ...) would have to
# be shipped with the program.
WINDOWS_DLLS = {"kernel32.dll", "user32.dll", "advapi32.dll", "ntdll.dll", "msvcrt.dll",
                "ucrtbase.dll"}
WINDOWS_DLL_PATTERN = re.compile(r"api-ms-win-crt-[a-z0-9-]+-l1-1-0\.dll")
# Visual C++'s runtime DLLs, release and debug (the debug Universal CRT,
# ucrtbased, among them).
VC_RUNTIME_PATTERN = re.compile(r"(vcruntime140(_1)?d?|msvcp140d?|ucrtbased)\.dll")

# What each width of program is: machine type and optional header magic.
MACHINES = {32: (0x014C, 0x010B), 64: (0x8664, 0x020B)}  # i386 PE32, x86-64 PE32+
CONSOLE = 3  # IMAGE_SUBSYSTEM_WINDOWS_CUI

OPTIONS = None


class PortableExecutable:
    """The headers and the import table of a PE file."""

    def __init__(self, data):
        self.data = data
        pe = self.unpack("<I", 0x3C)
        if data[:2] != b"MZ" or data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("not a PE file")
        coff = pe + 4
        self.machine, sections, _, symbols, count = self.unpack("<HHIII", coff)
        # Section names longer than 8 bytes are in the string table, which
        # follows the symbols (18 bytes each).
        self.strings = symbols + 18 * count if symbols else None
        optional_size = self.unpack("<H", coff + 16)
        optional = coff + 20
        self.magic = self.unpack("<H", optional)
        self.subsystem = self.unpack("<H", optional + 68)
        directories = optional + (96 if self.magic == 0x010B else 112)
        self.import_rva = self.unpack("<I", directories + 8)  # entry 1: imports
        table = optional + optional_size
        self.sections = [self.unpack("<IIII", table + 40 * i + 8) for i in range(sections)]
        self.names = [data[table + 40 * i:table + 40 * i + 8].rstrip(b"\0").decode("ascii")
                      for i in range(sections)]

    def bits(self):
        """32 for an i386 PE32 program, 64 for an x86-64 PE32+ one."""
        for bits, machine_and_magic in MACHINES.items():
            if (self.machine, self.magic) == machine_and_magic:
                return bits
        raise ValueError(f"neither an i386 PE32 nor an x86-64 PE32+ program: machine "
                         f"{self.machine:#x}, optional header magic {self.magic:#x}")

    def section_names(self):
        names = []
        for name in self.names:
            if name.startswith("/") and self.strings is not None:
                start = self.strings + int(name[1:])
                name = self.data[start:self.data.index(b"\0", start)].decode("ascii")
            names.append(name)
        return names

    def unpack(self, form, offset):
        values = struct.unpack_from(form, self.data, offset)
        return values[0] if len(values) == 1 else values

    def offset(self, rva):
        for virtual_size, address, raw_size, raw_address in self.sections:
            if address <= rva < address + max(virtual_size, raw_size):
                return rva - address + raw_address
        raise ValueError(f"RVA {rva:#x} is in no section")

    def imported_dlls(self):
        dlls = []
        if self.import_rva == 0:
            return dlls
        entry = self.offset(self.import_rva)
        # IMAGE_IMPORT_DESCRIPTOR: 20 bytes, the DLL's name at 12; a zero
        # entry ends the table.
        while any(self.data[entry:entry + 20]):
            name = self.offset(self.unpack("<I", entry + 12))
            dlls.append(self.data[name:self.data.index(b"\0", name)].decode("ascii"))
            entry += 20
        return dlls


class WindowsExecutable(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(OPTIONS.program, "rb") as file:
            cls.program = PortableExecutable(file.read())

    def test_is_a_console_program_for_x86(self):
        bits = self.program.bits()
        if OPTIONS.bits is not None:
            self.assertEqual(bits, OPTIONS.bits, f"a {bits}-bit program, not {OPTIONS.bits}-bit")
        self.assertEqual(self.program.subsystem, CONSOLE)

    def test_needs_no_dll_beyond_windows(self):
        imported = {name.lower() for name in self.program.imported_dlls()}
        self.assertIn("kernel32.dll", imported)
        foreign = {name for name in imported
                   if name not in WINDOWS_DLLS and not WINDOWS_DLL_PATTERN.fullmatch(name)
                   and not (OPTIONS.vc_runtime and VC_RUNTIME_PATTERN.fullmatch(name))}
        self.assertEqual(foreign, set())


class SectionNames(unittest.TestCase):
    """The reader that the Package test trusts to find debug sections, on a
    small PE file: a linker names a section of more than 8 characters, as
    every .debug_* one is, by its offset in the COFF string table."""

    def test_long_names_come_from_the_string_table(self):
        pe, optional_size, symbols = 0x40, 0xE0, 0x200
        data = bytearray(0x220)
        data[:2] = b"MZ"
        struct.pack_into("<I", data, 0x3C, pe)
        data[pe:pe + 4] = b"PE\0\0"
        struct.pack_into("<HHIIIHH", data, pe + 4, MACHINES[32][0], 2, 0, symbols, 0,
                         optional_size, 0x102)
        struct.pack_into("<H", data, pe + 24, MACHINES[32][1])
        table = pe + 24 + optional_size
        data[table:table + 8] = b".text\0\0\0"
        data[table + 40:table + 48] = b"/4\0\0\0\0\0\0"
        strings = b".debug_info\0"
        struct.pack_into("<I", data, symbols, 4 + len(strings))
        data[symbols + 4:symbols + 4 + len(strings)] = strings
        self.assertEqual(PortableExecutable(bytes(data)).section_names(), [".text", ".debug_info"])


def main():
    global OPTIONS
    parser = argparse.ArgumentParser(usage=__doc__)
    parser.add_argument("--vc-runtime", action="store_true")
    parser.add_argument("--bits", type=lambda text: int(text) if text else None,
                        choices=[*sorted(MACHINES), None])
    parser.add_argument("program")
    OPTIONS = parser.parse_args()
    exit_unless_built("windows_executable", [OPTIONS.program])
    run_tests("windows_executable")


if __name__ == "__main__":
    main()
