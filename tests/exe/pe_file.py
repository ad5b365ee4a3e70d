"""A small reader of 32-bit PE files for the tests of UNSPOOLX.EXE: headers,
section table, imported modules and the resource tree, read straight from the
file's bytes so that the tests see what a loader sees."""
import os
import struct
import sys

SKIP = 77   # the exit code ctest is told means "skipped"


def exe_path_or_skip():
    """Returns the path of the EXE under test, in the Windows flavour's build
    folder named by UNSPOOL_WIN32_DIR; when it has not been built, says so and
    ends the test as skipped."""
    folder = os.environ.get("UNSPOOL_WIN32_DIR", "")
    path = os.path.join(folder, "UNSPOOLX.EXE") if folder else "UNSPOOL_WIN32_DIR not set"
    if not os.path.isfile(path):
        print(f"skipped: UNSPOOLX.EXE not built ({path}); `make win32` or `make check` builds it")
        sys.exit(SKIP)
    return path


class Section:
    def __init__(self, raw):
        name, self.virtual_size, self.address, self.raw_size, self.raw_pointer = \
            struct.unpack_from("<8sIIII", raw)
        self.name = name.rstrip(b"\0").decode("ascii")


class PeFile:
    """The parsed headers of one PE file; raises ValueError on a malformed one."""

    def __init__(self, data):
        self.data = data
        self.pe_offset = struct.unpack_from("<I", data, 0x3C)[0]
        if data[self.pe_offset:self.pe_offset + 4] != b"PE\0\0":
            raise ValueError("no PE signature")
        (self.machine, count, _, self.symbol_table, _, optional_size,
         self.characteristics) = struct.unpack_from("<HHIIIHH", data, self.pe_offset + 4)
        self.optional = self.pe_offset + 24
        o = self.optional
        self.magic = struct.unpack_from("<H", data, o)[0]
        (self.file_alignment,) = struct.unpack_from("<I", data, o + 36)
        (self.subsystem_major, self.subsystem_minor) = struct.unpack_from("<HH", data, o + 48)
        (self.size_of_headers, self.checksum, self.subsystem) = struct.unpack_from("<IIH", data, o + 60)
        (self.stack_reserve, self.stack_commit, self.heap_reserve, self.heap_commit) = \
            struct.unpack_from("<IIII", data, o + 72)
        directory_count = struct.unpack_from("<I", data, o + 92)[0]
        self.directories = [struct.unpack_from("<II", data, o + 96 + 8 * i)
                            for i in range(directory_count)]
        self.section_table = o + optional_size
        self.sections = [Section(data[self.section_table + 40 * i:self.section_table + 40 * (i + 1)])
                         for i in range(count)]

    def offset_of(self, address):
        """File offset of a relative virtual address inside a section's raw data."""
        for s in self.sections:
            if s.address <= address < s.address + s.raw_size:
                return address - s.address + s.raw_pointer
        raise ValueError(f"address {address:#x} is in no section's raw data")

    def c_string(self, address):
        start = self.offset_of(address)
        return self.data[start:self.data.index(b"\0", start)].decode("ascii")

    def imported_modules(self):
        """Names of the modules in the import directory, in file order."""
        address, _ = self.directories[1]
        names = []
        offset = self.offset_of(address)
        while True:
            lookup, _, _, name, thunks = struct.unpack_from("<IIIII", self.data, offset)
            if (lookup, name, thunks) == (0, 0, 0):
                return names
            names.append(self.c_string(name))
            offset += 20

    def resources(self):
        """Every resource as {(type, name): [(language, bytes), ...]}, where a
        type or name is an int for an ordinal or a str for a name."""
        base, _ = self.directories[2]
        root = self.offset_of(base)

        def entries(directory):
            named, numbered = struct.unpack_from("<HH", self.data, directory + 12)
            for i in range(named + numbered):
                key, target = struct.unpack_from("<II", self.data, directory + 16 + 8 * i)
                if key & 0x80000000:
                    at = root + (key & 0x7FFFFFFF)
                    length = struct.unpack_from("<H", self.data, at)[0]
                    key = self.data[at + 2:at + 2 + 2 * length].decode("utf-16-le")
                yield key, target

        found = {}
        for kind, types in entries(root):
            for name, names in entries(root + (types & 0x7FFFFFFF)):
                for language, leaf in entries(root + (names & 0x7FFFFFFF)):
                    address, size = struct.unpack_from("<II", self.data, root + leaf)
                    start = self.offset_of(address)
                    found.setdefault((kind, name), []).append(
                        (language, self.data[start:start + size]))
        return found
