#!/usr/bin/python3
"""Checks the resources of a built executable that carries the stub's resources.

Usage: check_resources.py EXE
Lists the resources with wrestool (icoutils), extracts each one raw and checks
ids, languages, the dialog template field by field, the string table, the icon
group, the version block and the manifest. Also checks that the file holds
neither config marker, only their disguised forms (the executable must link the
config markers, as the stub does). Exit code 0 when all
checks pass; every failed check is printed.
"""
import os
import re
import struct
import subprocess
import sys
import xml.etree.ElementTree as ET

RT_ICON, RT_DIALOG, RT_STRING, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 5, 6, 14, 16, 24
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


def list_resources(exe):
    out = subprocess.run(["wrestool", "-l", exe], check=True, capture_output=True, text=True).stdout
    found = set()
    for line in out.splitlines():
        m = re.match(r"--type=(\d+) --name=(\d+) --language=(\d+)", line)
        if check(m, "unexpected resource entry: " + line):
            found.add(tuple(int(x) for x in m.groups()))
    return found


def extract(exe, rtype, name):
    return subprocess.run(["wrestool", "-x", "--raw", "--type=%d" % rtype, "--name=%d" % name,
                           "--language=1033", exe], check=True, capture_output=True).stdout


class Reader:
    def __init__(self, data, pos=0):
        self.data, self.pos = data, pos

    def u16(self):
        v = struct.unpack_from("<H", self.data, self.pos)[0]
        self.pos += 2
        return v

    def u32(self):
        v = struct.unpack_from("<I", self.data, self.pos)[0]
        self.pos += 4
        return v

    def sz(self):
        end = self.pos
        while self.data[end:end + 2] != b"\0\0":
            end += 2
        text = self.data[self.pos:end].decode("utf-16-le")
        self.pos = end + 2
        return text

    def sz_or_ord(self):
        if struct.unpack_from("<H", self.data, self.pos)[0] == 0xFFFF:
            self.pos += 2
            return self.u16()
        return self.sz()

    def align(self, n=4):
        self.pos = (self.pos + n - 1) // n * n


def check_dialog(data):
    r = Reader(data)
    style, exstyle, count = r.u32(), r.u32(), r.u16()
    check(style == 0x80C808C0, "dialog style 0x%08X" % style)
    check(style != 0xFFFF0001, "dialog must be a classic template")
    check(exstyle == 0, "dialog extended style 0x%X" % exstyle)
    check(count == 2, "dialog control count %d" % count)
    rect = (r.u16(), r.u16(), r.u16(), r.u16())
    check(rect == (0, 0, 188, 60), "dialog rectangle %r" % (rect,))
    menu, cls, caption = r.sz_or_ord(), r.sz_or_ord(), r.sz()
    check(menu == "" and cls == "", "dialog menu %r class %r" % (menu, cls))
    check(caption == "Progress", "dialog caption %r" % caption)
    size, face = r.u16(), r.sz()
    check((size, face) == (8, "MS Shell Dlg"), "dialog font %r" % ((size, face),))
    expected = [
        (0x50010000, (116, 36, 64, 16), 2, 0x0080, "Cancel"),
        (0x50800001, (8, 8, 172, 14), 100, "msctls_progress32", "Progress1"),
    ]
    for want in expected[:count]:
        r.align()
        cstyle, cex = r.u32(), r.u32()
        crect = (r.u16(), r.u16(), r.u16(), r.u16())
        cid, ccls, ctext, extra = r.u16(), r.sz_or_ord(), r.sz_or_ord(), r.u16()
        if isinstance(ccls, str):
            ccls = ccls.lower()  # class names are case-insensitive; GNU windres upper-cases them
        got = (cstyle, crect, cid, ccls, ctext)
        check(got == want and cex == 0 and extra == 0, "dialog control %r, expected %r" % (got, want))


def check_strings(exe, found):
    expected = {
        7: 'Veltrane Korvane" Extraction Failed',
        8: "Failed to open, extract all files before executing.",
        3003: "Cannot create folder '{0}'",
        3300: "Extracting",
    }
    blocks = {}
    for sid, text in expected.items():
        block = sid // 16 + 1
        if block not in blocks:
            if not check((RT_STRING, block, 1033) in found, "string block %d missing" % block):
                continue
            data, strings, r = extract(exe, RT_STRING, block), [], None
            r = Reader(data)
            for _ in range(16):
                n = r.u16()
                strings.append(data[r.pos:r.pos + 2 * n].decode("utf-16-le"))
                r.pos += 2 * n
            blocks[block] = strings
        got = blocks[block][sid % 16]
        check(got == text, "string %d is %r" % (sid, got))
    for block, strings in blocks.items():
        extra = [(block - 1) * 16 + i for i, s in enumerate(strings) if s and (block - 1) * 16 + i not in expected]
        check(not extra, "unexpected strings %r" % extra)


def check_icons(exe):
    r = Reader(extract(exe, RT_GROUP_ICON, 1))
    reserved, kind, count = r.u16(), r.u16(), r.u16()
    check((reserved, kind, count) == (0, 1, 5), "icon group header %r" % ((reserved, kind, count),))
    for index, size in enumerate((16, 32, 48, 96, 256)):
        width, height = r.data[r.pos], r.data[r.pos + 1]
        r.pos += 4
        planes, bits, _bytes, icon_id = r.u16(), r.u16(), r.u32(), r.u16()
        check((width or 256, height or 256, bits, icon_id) == (size, size, 32, index + 1),
              "icon entry %d: %r" % (index, (width, height, bits, icon_id)))
        image = extract(exe, RT_ICON, icon_id)
        if size == 256:
            check(image[:8] == b"\x89PNG\r\n\x1a\n", "256-pixel icon is not PNG data")
        else:
            header = struct.unpack_from("<IiiHH", image)
            check(header == (40, size, 2 * size, 1, 32), "icon %d header %r" % (icon_id, header))


def check_version(data):
    r = Reader(data)
    r.u16(), r.u16(), r.u16()
    check(r.sz() == "VS_VERSION_INFO", "version block key")
    r.align()
    fixed = struct.unpack_from("<13I", data, r.pos)
    check(fixed[0] == 0xFEEF04BD, "fixed file info signature")
    check(fixed[2:6] == (0x00130000, 0x0000003B, 0x00130000, 0x0000003B), "file/product version %r" % (fixed[2:6],))
    check(fixed[6:11] == (0x3F, 0, 4, 1, 0), "flags/os/type/subtype %r" % (fixed[6:11],))
    # Walk the string table entries: each is length, value length, type, key, value.
    strings = {}
    text = data.decode("utf-16-le", errors="replace")
    check("040904b0" in text, "string block key 040904b0 missing")
    for key in ("CompanyName", "FileDescription", "FileVersion", "InternalName", "LegalCopyright",
                "OriginalFilename", "ProductName", "ProductVersion"):
        at = data.find(key.encode("utf-16-le") + b"\0\0")
        if not check(at >= 6, "version string %s missing" % key):
            continue
        length, value_length, _type = struct.unpack_from("<HHH", data, at - 6)
        v = Reader(data, at)
        v.sz()
        v.align()
        value = data[v.pos:at - 6 + length].decode("utf-16-le").rstrip("\0") if value_length else ""
        strings[key] = value
    for key, want in (("FileDescription", "Veltrane Korvane Installer"), ("FileVersion", "19.0.0.59"),
                      ("InternalName", ""), ("OriginalFilename", ""),
                      ("ProductName", "Veltrane Korvane Installer"), ("ProductVersion", "19.0.0.59")):
        check(strings.get(key) == want, "version string %s is %r" % (key, strings.get(key)))
    for key in ("CompanyName", "LegalCopyright"):
        check(bool(strings.get(key)), "version string %s is empty" % key)


def check_manifest(data):
    root = ET.fromstring(data)
    asm1, asm3 = "urn:schemas-microsoft-com:asm.v1", "urn:schemas-microsoft-com:asm.v3"
    ws2005 = "http://schemas.microsoft.com/SMI/2005/WindowsSettings"
    ws2016 = "http://schemas.microsoft.com/SMI/2016/WindowsSettings"
    check(root.tag == "{%s}assembly" % asm1 and root.get("manifestVersion") == "1.0", "manifest root")
    aware = root.find(".//{%s}dpiAware" % ws2005)
    awareness = root.find(".//{%s}dpiAwareness" % ws2016)
    check(aware is not None and aware.text.strip().lower() == "true", "dpiAware")
    check(awareness is not None and awareness.text.strip() == "PerMonitorV2", "dpiAwareness")
    ids = [e.attrib for e in root.iter("{%s}assemblyIdentity" % asm1)]
    want = {"type": "win32", "name": "Microsoft.Windows.Common-Controls", "version": "6.0.0.0",
            "processorArchitecture": "*", "publicKeyToken": "6595b64144ccf1df", "language": "*"}
    check(ids == [want], "manifest dependency %r" % ids)
    desc = root.find("{%s}description" % asm1)
    check(desc is not None and desc.text == "Your application description here.", "manifest description")
    for tag in ("requestedExecutionLevel", "trustInfo", "compatibility", "supportedOS"):
        check(not [e for e in root.iter() if e.tag.endswith("}" + tag)], "manifest must not have " + tag)
    check(asm3 in data.decode("utf-8"), "windowsSettings outside asm.v3 application")


def main():
    exe = sys.argv[1]
    if not os.path.isfile(exe):
        print("FAIL: %s has not been built" % exe)
        return 1
    found = list_resources(exe)
    check(all(lang == 1033 for _, _, lang in found), "language other than 1033: %r" % sorted(found))
    kinds = {(t, n) for t, n, _ in found}
    wanted = {(RT_ICON, i) for i in range(1, 6)} | {(RT_GROUP_ICON, 1), (RT_DIALOG, 97), (RT_VERSION, 1),
                                                     (RT_MANIFEST, 1)}
    check(wanted <= kinds, "missing resources %r" % sorted(wanted - kinds))
    check({t for t, _ in kinds} <= {RT_ICON, RT_GROUP_ICON, RT_DIALOG, RT_STRING, RT_VERSION, RT_MANIFEST},
          "unexpected resource types %r" % sorted(kinds))
    if (RT_DIALOG, 97) in kinds:
        check_dialog(extract(exe, RT_DIALOG, 97))
    check_strings(exe, found)
    if (RT_GROUP_ICON, 1) in kinds:
        check_icons(exe)
    if (RT_VERSION, 1) in kinds:
        check_version(extract(exe, RT_VERSION, 1))
    if (RT_MANIFEST, 1) in kinds:
        check_manifest(extract(exe, RT_MANIFEST, 1))
    image = open(exe, "rb").read()
    for marker in (b"!@Install@!UTF-8!", b"!@InstallEnd@!"):
        check(b";" + marker not in image, "the image holds the config marker %r" % (b";" + marker))
        # The disguised form must be there: otherwise the check above proves nothing.
        check(b"," + marker in image, "the disguised marker %r is missing" % (b"," + marker))
    for f in failures:
        print("FAIL:", f)
    print("%s: %s" % (exe, "resources ok" if not failures else "%d failures" % len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
