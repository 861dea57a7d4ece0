#!/usr/bin/env python3
"""Checks that a Windows executable runs on a bare Windows.

    windows_executable.py OBJDUMP PROGRAM.exe

It must be a 32-bit (PE32, Intel 80386) console program that imports no DLL
beyond those that Windows itself ships.
"""

import re
import subprocess
import sys
import unittest

# DLLs of Windows itself: anything else (libstdc++-6.dll, libgcc_s_dw2-1.dll,
# libwinpthread-1.dll, ...) would have to be shipped with the program.
WINDOWS_DLLS = {"kernel32.dll", "msvcrt.dll", "user32.dll", "advapi32.dll", "ntdll.dll"}

OBJDUMP = PROGRAM = None


class WindowsExecutable(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.headers = subprocess.run([OBJDUMP, "-f", "-p", PROGRAM], capture_output=True,
                                     text=True, check=True).stdout

    def test_is_a_32_bit_console_program(self):
        self.assertRegex(self.headers, r"file format pei-i386")
        self.assertRegex(self.headers, r"architecture: i386\b")
        self.assertRegex(self.headers, r"Magic\s+010b\s+\(PE32\)")
        self.assertRegex(self.headers, r"Subsystem\s+00000003\s+\(Windows CUI\)")

    def test_needs_no_dll_beyond_windows(self):
        imported = {name.lower() for name in re.findall(r"DLL Name: (\S+)", self.headers)}
        self.assertIn("kernel32.dll", imported)
        self.assertEqual(imported - WINDOWS_DLLS, set())


def main():
    global OBJDUMP, PROGRAM
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    OBJDUMP, PROGRAM = sys.argv[1:]
    unittest.main(argv=[sys.argv[0], "-v"])


if __name__ == "__main__":
    main()
