"""The resources of UNSPOOLX.EXE, read back from the built file: the four
dialog templates control by control, icon group 103 with its one 32x32 4-bit
image, and nothing else."""
import struct
import unittest

import pe_file

EXE = pe_file.exe_path_or_skip()

RT_ICON, RT_DIALOG, RT_GROUP_ICON = 3, 5, 14

WS_POPUP, WS_CHILD, WS_VISIBLE = 0x80000000, 0x40000000, 0x10000000
WS_CAPTION, WS_BORDER, WS_VSCROLL, WS_SYSMENU = 0x00C00000, 0x00800000, 0x00200000, 0x00080000
WS_GROUP, WS_MINIMIZEBOX, WS_TABSTOP = 0x00020000, 0x00020000, 0x00010000
DS_ABSALIGN, DS_SETFONT, DS_MODALFRAME = 0x01, 0x40, 0x80
SS_LEFT, SS_CENTER, SS_RIGHT, SS_ICON, SS_GRAYRECT, SS_BLACKFRAME = 0, 1, 2, 3, 5, 7
BS_PUSHBUTTON, BS_DEFPUSHBUTTON = 0, 1
ES_LEFT, ES_AUTOHSCROLL = 0, 0x80
LBS_NOTIFY, LBS_USETABSTOPS, LBS_NOINTEGRALHEIGHT = 0x01, 0x80, 0x100

CLASS_NAMES = {0x80: "BUTTON", 0x81: "EDIT", 0x82: "STATIC", 0x83: "LISTBOX"}
ICON = 103   # a control text that is the ordinal of icon 103
NONE = ""

# Each dialog: style, (x, y, cx, cy), caption, and its controls in template
# order as (class, id, text, x, y, cx, cy, style without WS_CHILD|WS_VISIBLE).
DIALOGS = {
    "MAINDIALOG": (
        WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | DS_ABSALIGN | DS_SETFONT,
        (10, 50, 225, 125), "Halvard Unspool", [
            ("STATIC", -1, ICON, 9, 8, 18, 20, SS_ICON),
            ("STATIC", -1, NONE, 5, 36, 213, 85, SS_BLACKFRAME),
            ("BUTTON", 1003, "&Extract", 162, 103, 48, 14, BS_DEFPUSHBUTTON | WS_TABSTOP),
            ("EDIT", 1004, NONE, 9, 86, 203, 13, ES_LEFT | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP),
            ("STATIC", 1005, "Extraction Path:", 9, 74, 55, 10, SS_LEFT | WS_GROUP),
            ("STATIC", -1, "Quillfen Pro Self-Extracting Archive", 77, 6, 78, 19, SS_CENTER | WS_GROUP),
            ("STATIC", -1, "Please enter the directory where you want this archive to be "
             "extracted, then press the Extract button.", 10, 42, 197, 21, SS_LEFT | WS_GROUP),
            ("STATIC", -1, "Version 4.1", 90, 26, 50, 7, SS_CENTER | WS_GROUP),
            ("BUTTON", 1006, "&About", 9, 103, 48, 14, BS_PUSHBUTTON | WS_TABSTOP),
            ("BUTTON", 2, "&Close", 60, 103, 48, 14, BS_PUSHBUTTON | WS_TABSTOP),
            ("BUTTON", 1011, "Co&ntents", 111, 103, 48, 14, BS_PUSHBUTTON | WS_TABSTOP),
        ]),
    "PERCENTDIALOG": (
        WS_POPUP | WS_VISIBLE | DS_MODALFRAME | DS_SETFONT,
        (0, 0, 185, 66), NONE, [
            ("STATIC", 1012, "Extracting:", 13, 12, 69, 8, SS_RIGHT | WS_GROUP),
            ("STATIC", 1008, "Size:", 13, 22, 69, 8, SS_RIGHT | WS_GROUP),
            ("STATIC", 1014, NONE, 88, 12, 82, 8, SS_LEFT | WS_GROUP),
            ("STATIC", 1015, NONE, 88, 22, 72, 8, SS_LEFT | WS_GROUP),
        ]),
    "ABOUTDIALOG": (
        WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
        (0, 0, 203, 159), "About", [
            ("BUTTON", 2, "&OK", 149, 11, 50, 13, BS_DEFPUSHBUTTON | WS_TABSTOP),
            ("STATIC", -1, "Halvard Unspool", 28, 16, 66, 8, SS_RIGHT | WS_GROUP),
            ("STATIC", -1, NONE, 95, 22, 53, 1, SS_GRAYRECT),
            ("STATIC", 1012, ICON, 4, 4, 18, 20, SS_ICON),
            ("STATIC", -1, NONE, 4, 28, 195, 127, SS_BLACKFRAME),
            ("STATIC", -1, "Version 4.1", 33, 31, 62, 9, SS_LEFT | WS_GROUP),
            ("STATIC", -1, "Copyright (C) 1995 Halvard.\nAll rights reserved.",
             33, 47, 147, 18, SS_LEFT | WS_GROUP),
            ("STATIC", -1, "Halvard Unspool is part of Quillfen Pro, a powerful Win 3.1 archive "
             "manager.  To find out how you can purchase Quillfen Pro, contact Halvard at:",
             33, 73, 159, 33, SS_LEFT | WS_GROUP),
            ("STATIC", -1, "123 Imaginary Lane, Suite 555", 33, 114, 130, 8, SS_LEFT | WS_GROUP),
            ("STATIC", -1, "Fictown, ZZ 00000", 33, 122, 78, 8, SS_LEFT | WS_GROUP),
            ("STATIC", -1, "Telephone: (555) 555-0142", 33, 130, 158, 8, SS_LEFT | WS_GROUP),
            ("STATIC", -1, "E-mail: quillfen@halvard.example", 33, 138, 154, 11, SS_LEFT | WS_GROUP),
        ]),
    "CONTENTSDIALOG": (
        WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
        (0, 0, 163, 96), "Archive Contents", [
            ("BUTTON", 2, "&Close", 57, 78, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP),
            ("STATIC", -1, "This archive contains the files listed above.", 7, 65, 143, 8, SS_LEFT | WS_GROUP),
            ("LISTBOX", 1000, NONE, 7, 21, 151, 42, LBS_NOTIFY | LBS_USETABSTOPS | LBS_NOINTEGRALHEIGHT
             | WS_BORDER | WS_VSCROLL | WS_TABSTOP),
            ("STATIC", -1, "Filename", 6, 11, 30, 8, SS_LEFT | WS_GROUP),
            ("STATIC", -1, "File Size", 107, 11, 29, 8, SS_LEFT | WS_GROUP),
        ]),
}


class Reader:
    """Reads the fields of a dialog template in order."""

    def __init__(self, data):
        self.data, self.at = data, 0

    def unpack(self, layout):
        values = struct.unpack_from(layout, self.data, self.at)
        self.at += struct.calcsize(layout)
        return values

    def text(self):
        end = self.at
        while self.data[end:end + 2] != b"\0\0":
            end += 2
        value = self.data[self.at:end].decode("utf-16-le")
        self.at = end + 2
        return value

    def name_or_ordinal(self):
        """A template's class, menu or text field: a str, or an int ordinal."""
        if self.data[self.at:self.at + 2] == b"\xff\xff":
            return self.unpack("<2xH")[0]
        return self.text()

    def align(self):
        self.at = (self.at + 3) & ~3


def parse_dialog(data):
    """Returns (style, rectangle, menu, class, caption, font, controls) of a
    DIALOG template, each control as in DIALOGS plus its full style."""
    r = Reader(data)
    style, extended, count, x, y, cx, cy = r.unpack("<IIHhhhh")
    menu, window_class, caption = r.name_or_ordinal(), r.name_or_ordinal(), r.text()
    font = (r.unpack("<H")[0], r.text()) if style & DS_SETFONT else None
    controls = []
    for _ in range(count):
        r.align()
        item_style, item_extended, ix, iy, icx, icy, ident = r.unpack("<IIhhhhh")
        item_class = r.name_or_ordinal()
        text = r.name_or_ordinal()
        extra = r.unpack("<H")[0]
        r.at += extra
        controls.append((CLASS_NAMES.get(item_class, item_class), ident, text, ix, iy, icx, icy, item_style, item_extended))
    return style, extended, (x, y, cx, cy), menu, window_class, caption, font, controls


class Resources(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(EXE, "rb") as f:
            cls.resources = pe_file.PeFile(f.read()).resources()

    def only(self, kind, name):
        entries = self.resources.get((kind, name))
        self.assertIsNotNone(entries, f"no resource {kind}/{name}")
        self.assertEqual(len(entries), 1, f"{kind}/{name} in more than one language")
        return entries[0][1]

    def test_nothing_but_the_icon_and_the_four_dialogs(self):
        self.assertEqual(sorted(self.resources, key=str), sorted(
            [(RT_GROUP_ICON, 103), (RT_ICON, 1)] + [(RT_DIALOG, name) for name in DIALOGS], key=str))

    def test_dialog_templates(self):
        for name, (style, rectangle, caption, expected) in DIALOGS.items():
            with self.subTest(dialog=name):
                (got_style, extended, got_rectangle, menu, window_class, got_caption, font,
                 controls) = parse_dialog(self.only(RT_DIALOG, name))
                self.assertEqual(got_style, style, f"{got_style:#x}")
                self.assertEqual((extended, got_rectangle), (0, rectangle))
                self.assertEqual((menu, window_class), ("", ""), "no menu, the system's dialog class")
                self.assertEqual(got_caption, caption)
                self.assertEqual(font, (8, "MS Sans Serif"))
                self.assertEqual(len(controls), len(expected))
                for number, (control, want) in enumerate(zip(controls, expected), 1):
                    self.assertEqual(control, want[:7] + (want[7] | WS_CHILD | WS_VISIBLE, 0),
                                     f"{name} control {number}")

    def test_icon_103(self):
        group = self.only(RT_GROUP_ICON, 103)
        self.assertEqual(struct.unpack_from("<HHH", group), (0, 1, 1), "one icon image")
        width, height, colours, _, planes, bits, size, ident = struct.unpack_from("<BBBBHHIH", group, 6)
        self.assertEqual((width, height, colours, planes, bits, size), (32, 32, 16, 1, 4, 744))
        image = self.only(RT_ICON, ident)
        self.assertEqual(len(image), 744)
        header = struct.unpack_from("<IiiHHI", image)
        self.assertEqual(header, (40, 32, 64, 1, 4, 0), "32x32 (XOR and AND), one plane, 4 bits, BI_RGB")


if __name__ == "__main__":
    unittest.main()
