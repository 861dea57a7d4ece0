"""The headers and the import table of a Windows program (a PE file), as
far as the end-to-end tests read them: its width, its subsystem, its
symbols and the DLLs it imports."""

import struct

from checks import Failed, check


class PortableExecutable:
    """The headers and the import table of a PE file."""

    MACHINES = {32: (0x014C, 0x010B), 64: (0x8664, 0x020B)}  # i386 PE32, x86-64 PE32+

    def __init__(self, data):
        self.data = data
        pe = self.unpack("<I", 0x3C)
        check(data[:2] == b"MZ" and data[pe:pe + 4] == b"PE\0\0", "not a PE file")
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
        values = struct.unpack_from(form, self.data, offset)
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
        while entry is not None and any(self.data[entry:entry + 20]):
            name = self.offset(self.unpack("<I", entry + 12))
            dlls.append(self.data[name:self.data.index(b"\0", name)].decode("ascii").lower())
            entry += 20
        return dlls
