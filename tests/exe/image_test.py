"""The bytes of UNSPOOLX.EXE: the DOS header and DOS program in front, the PE
header at 0x400, module settings, imported modules, and a file that ends with
its last section so that an appended archive is found from the end."""
import os
import struct
import subprocess
import sys
import tempfile
import unittest

import pe_file

EXE = pe_file.exe_path_or_skip()
POSTLINK = os.path.join(os.path.dirname(__file__), "..", "..", "tools", "postlink.py")

MESSAGE = b"\r\nThis SFX archive requires Win3.1\r\nPKUNZIP.EXE may be used for DOS-based access\r\n"
DOS_PROGRAM = (
    b"\xE8\x53\x00"            # call 0056, over the message
    + MESSAGE + b"$"
    + b"\x5A"                  # pop dx
    + b"\x0E\x1F"              # push cs / pop ds
    + b"\xB4\x09\xCD\x21"      # mov ah, 09h / int 21h
    + b"\xB8\x01\x4C\xCD\x21"  # mov ax, 4C01h / int 21h
    + b"\xF4"                  # hlt, never reached
)


def read_exe():
    with open(EXE, "rb") as f:
        return f.read()


class DosPart(unittest.TestCase):
    def setUp(self):
        self.data = read_exe()

    def test_header_fields(self):
        fields = struct.unpack_from("<2s13H", self.data, 0)
        self.assertEqual(fields, (
            b"MZ", 166, 3, 0, 32, 0, 0xFFFF, 0x0007, 0x0100, 0x4065, 0x0000, 0x0000, 0x40, 0))

    def test_program_and_zero_areas(self):
        self.assertEqual(len(MESSAGE), 82)
        self.assertEqual(len(DOS_PROGRAM), 99)
        d = self.data
        self.assertEqual(d[0x1C:0x3C], bytes(0x20), "0x1C to 0x3B")
        self.assertEqual(struct.unpack_from("<I", d, 0x3C)[0], 0x400)
        self.assertEqual(d[0x40:0x200], bytes(0x1C0), "0x40 to 0x1FF")
        self.assertEqual(d[0x200:0x263], DOS_PROGRAM)
        self.assertEqual(d[0x263:0x400], bytes(0x400 - 0x263), "0x263 to 0x3FF")


class WindowsPart(unittest.TestCase):
    def setUp(self):
        self.data = read_exe()
        self.pe = pe_file.PeFile(self.data)

    def test_header_at_0x400(self):
        pe = self.pe
        self.assertEqual(pe.pe_offset, 0x400)
        self.assertEqual(pe.machine, 0x14C, "i386")
        self.assertEqual(pe.magic, 0x10B, "PE32")
        self.assertTrue(pe.characteristics & 0x0002, "executable image")
        self.assertFalse(pe.characteristics & 0x2000, "not a DLL")
        self.assertEqual(pe.symbol_table, 0)
        self.assertEqual(pe.checksum, 0)

    def test_module_settings(self):
        pe = self.pe
        self.assertEqual(pe.subsystem, 2, "Windows GUI")
        self.assertEqual((pe.subsystem_major, pe.subsystem_minor), (3, 10))
        self.assertEqual(pe.stack_reserve, 10240)
        self.assertEqual(pe.heap_reserve, 1024)

    def test_sections_lie_in_the_file_which_ends_with_the_last(self):
        pe = self.pe
        end_of_table = pe.section_table + 40 * len(pe.sections)
        self.assertLessEqual(end_of_table, pe.size_of_headers)
        self.assertEqual(pe.size_of_headers % pe.file_alignment, 0)
        stored = sorted((s for s in pe.sections if s.raw_size), key=lambda s: s.raw_pointer)
        previous_end = pe.size_of_headers
        for s in stored:
            self.assertGreaterEqual(s.raw_pointer, previous_end, f"{s.name} overlaps what is before it")
            self.assertEqual(s.raw_pointer % pe.file_alignment, 0, s.name)
            previous_end = s.raw_pointer + s.raw_size
        self.assertEqual(len(self.data), previous_end, "bytes after the last section")

    def test_mark_behind_the_section_table_names_the_file_length(self):
        # unspool pack knows its own stub by this mark and its headers.
        pe = self.pe
        at = pe.section_table + 40 * len(pe.sections)
        self.assertLessEqual(at + 20, pe.size_of_headers)
        self.assertEqual(self.data[at:at + 16], b"Unspool SFX stub")
        self.assertEqual(struct.unpack_from("<I", self.data, at + 16)[0], len(self.data))

    def test_imports_only_the_system_modules(self):
        modules = sorted(m.upper() for m in self.pe.imported_modules())
        self.assertEqual(modules, ["GDI32.DLL", "KERNEL32.DLL", "MSVCRT.DLL", "USER32.DLL"])
        for index, what in ((11, "bound imports"), (13, "delay-load imports")):
            if index < len(self.pe.directories):
                self.assertEqual(self.pe.directories[index], (0, 0), what)


class PostLinkStep(unittest.TestCase):
    """The post-link tool itself, on copies of the built file."""

    def run_postlink(self, data):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "UNSPOOLX.EXE")
            with open(path, "wb") as f:
                f.write(data)
            result = subprocess.run([sys.executable, POSTLINK, path], capture_output=True, text=True)
            with open(path, "rb") as f:
                return result, f.read()

    def test_moves_the_headers_of_a_plain_link(self):
        # Rebuild what the linker leaves (PE header at 0x80, headers of 0x400)
        # from the built file, and see the tool turn it back into the same file.
        data = read_exe()
        pe = pe_file.PeFile(data)
        headers = data[0x400:pe.section_table + 40 * len(pe.sections)]
        linked = bytearray(0x400)
        linked[:2] = b"MZ"
        struct.pack_into("<I", linked, 0x3C, 0x80)
        linked[0x80:0x80 + len(headers)] = headers
        struct.pack_into("<I", linked, 0x80 + 24 + 60, 0x400)
        first = min(s.raw_pointer for s in pe.sections if s.raw_size)
        linked += data[first:]
        for i, s in enumerate(pe.sections):
            if s.raw_size:
                entry = 0x80 + (pe.section_table - 0x400) + 40 * i
                struct.pack_into("<I", linked, entry + 20, s.raw_pointer - (first - 0x400))
        result, out = self.run_postlink(bytes(linked))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(out, data)

    def test_refuses_bytes_after_the_last_section(self):
        result, _ = self.run_postlink(read_exe() + b"PK\5\6")
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("follow the last section", result.stderr)


if __name__ == "__main__":
    unittest.main()
