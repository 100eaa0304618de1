#!/usr/bin/env python3
"""The Windows module under Wine: its dialog templates, string table, icon,
bitmap, manifest and version resource, read back by our dialog driver from the
module itself, and an installer made by zubpak run silently end to end.

usage: test_windows.py BIN_DIR BUILD_DIR
  BIN_DIR holds zubpak, zubsfx.exe and zubdriver.exe; the prefix is made under
  BUILD_DIR/wine-prefix and screenshots are saved in BUILD_DIR/wine-screens.
Exits 77 (skipped) when Wine, Xvfb or the Windows binaries are missing."""

import os
import re
import struct
import subprocess
import sys
import tempfile
import time
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wine_env import WINE, Driver, Unavailable, WineEnv, unescape  # noqa: E402

SKIP = 77
WS_VISIBLE = 0x10000000
WS_CLIPSIBLINGS = 0x04000000
WS_BORDER = 0x00800000
WS_VSCROLL = 0x00200000
DS_3DLOOK = 0x4
DS_CENTER = 0x800
WS_EX_NOPARENTNOTIFY = 0x4
WS_EX_CLIENTEDGE = 0x200
WS_EX_STATICEDGE = 0x20000

# The templates as the module must hold them: (id, class, text, style, x, y, w, h).
MODAL = 0x90C800C0  # pop-up, visible, caption, system menu, modal frame, font
TEMPLATES = {
    "STARTDLG": ("Zubpak self-extracting archive", 0x90CA08C0, (27, 47, 347, 224), [
        (105, "STATIC", "", 0x5000080E, 6, 9, 61, 186),
        (-1, "STATIC", "&Destination folder", 0x50020000, 75, 147, 84, 8),
        (101, "COMBOBOX", "", 0x50210042, 75, 157, 196, 24),
        (102, "BUTTON", "Bro&wse...", 0x50010000, 278, 156, 60, 14),
        (103, "EDIT", "", 0x50010044, 75, 9, 264, 131),
        (-1, "STATIC", "Installation progress", 0x50020000, 75, 175, 84, 8),
        (104, "msctls_progress32", "", 0x50800001, 75, 185, 264, 10),
        (-1, "STATIC", "", 0x50000010, 0, 201, 349, 1),
        (1, "BUTTON", "Install", 0x50010001, 211, 207, 60, 14),
        (2, "BUTTON", "Cancel", 0x50010000, 278, 207, 60, 14),
    ]),
    "GETPASSWORD1": ("Enter password", MODAL, (38, 46, 183, 67), [
        (-1, "STATIC", "&Enter password for the encrypted file:", 0x50020000, 6, 8, 170, 8),
        (101, "EDIT", "", 0x508100A0, 6, 26, 170, 12),
        (1, "BUTTON", "OK", 0x50010001, 36, 48, 50, 14),
        (2, "BUTTON", "Cancel", 0x50010000, 96, 48, 50, 14),
        (102, "STATIC", "", 0x50028000, 6, 16, 170, 8),
    ]),
    "ASKNEXTVOL": ("Next volume is required", MODAL, (59, 75, 194, 139), [
        (-1, "BUTTON", "", 0x50000007, 6, 4, 182, 107),
        (-1, "STATIC", "You need to have the following volume to continue extraction:", 0x50020000,
         13, 16, 168, 16),
        (101, "EDIT", "", 0x50810080, 13, 53, 168, 12),
        (102, "BUTTON", "&Browse...", 0x50010000, 131, 36, 50, 14),
        (-1, "STATIC", 'Insert a disk with this volume and press "OK" to try again or press "Cancel" to '
         'break extraction', 0x50020000, 13, 82, 168, 24),
        (1, "BUTTON", "OK", 0x50010001, 42, 119, 50, 14),
        (2, "BUTTON", "Cancel", 0x50010000, 102, 119, 50, 14),
    ]),
    "REPLACEFILEDLG": ("Confirm file replace", MODAL, (52, 42, 168, 145), [
        (-1, "STATIC", "The following file already exists", 0x50020001, 9, 8, 149, 8),
        (101, "STATIC", "", 0x5002800C, 9, 18, 149, 8),
        (-1, "STATIC", "Would you like to replace the existing file", 0x50020000, 9, 33, 149, 8),
        (102, "STATIC", "", 0x50000003, 10, 46, 18, 20),
        (104, "STATIC", "", 0x50020000, 37, 47, 121, 8),
        (106, "STATIC", "", 0x50020000, 37, 57, 121, 8),
        (-1, "STATIC", "with this one ?", 0x50020000, 9, 71, 149, 8),
        (103, "STATIC", "", 0x50000003, 10, 84, 18, 20),
        (105, "STATIC", "", 0x50020000, 37, 85, 121, 8),
        (107, "STATIC", "", 0x50020000, 37, 95, 121, 8),
        (-1, "BUTTON", "", 0x50000007, 2, -1, 164, 111),
        (108, "BUTTON", "&Yes", 0x50010001, 9, 115, 50, 13),
        (111, "BUTTON", "Yes to &All", 0x50010000, 59, 115, 50, 13),
        (110, "BUTTON", "&Rename", 0x50010000, 109, 115, 50, 13),
        (109, "BUTTON", "&No", 0x50010000, 9, 128, 50, 13),
        (112, "BUTTON", "No to A&ll", 0x50010000, 59, 128, 50, 13),
        (113, "BUTTON", "&Cancel", 0x50010000, 109, 128, 50, 13),
    ]),
    "RENAMEDLG": ("Rename", MODAL, (96, 82, 158, 93), [
        (102, "EDIT", "", 0x50810080, 6, 49, 145, 12),
        (1, "BUTTON", "OK", 0x50010001, 22, 74, 50, 14),
        (2, "BUTTON", "Cancel", 0x50010000, 83, 74, 50, 14),
        (-1, "STATIC", "Rename file", 0x50020000, 6, 11, 145, 8),
        (101, "EDIT", "", 0x50810880, 6, 22, 145, 12),
        (-1, "STATIC", "to", 0x50020000, 6, 38, 145, 8),
        (-1, "BUTTON", "", 0x50000007, 3, 2, 153, 67),
    ]),
    "LICENSEDLG": ("License", 0x90CA08C0, (27, 47, 347, 224), [
        (102, "STATIC", "", 0x5000080E, 6, 9, 61, 186),
        (101, "EDIT", "", 0x50010844, 75, 9, 264, 186),
        (-1, "STATIC", "", 0x50000010, 0, 201, 349, 1),
        (1, "BUTTON", "Accept", 0x50010001, 211, 207, 60, 14),
        (2, "BUTTON", "Decline", 0x50010000, 278, 207, 60, 14),
    ]),
}

# The string table, every id the module has a text for (a backslash-n is a line feed).
STRINGS = {
    100: "Select destination folder",
    101: "Extracting %s",
    102: "Skipping %s",
    103: "Unexpected end of archive",
    104: 'The file "%s" header is corrupt',
    107: "Not enough memory",
    108: "Unknown method in %s",
    109: "Cannot open %s",
    110: "Cannot create %s",
    111: "Cannot create folder %s",
    112: "CRC failed in the encrypted file %s (wrong password ?)",
    113: "CRC failed in %s",
    114: "Packed data CRC failed in %s",
    115: "Wrong password for %s",
    116: "Write error in the file %s. Probably the disk is full",
    117: "Read error in the file %s",
    118: "File close error",
    119: "The required volume is absent",
    120: "The archive is either in unknown format or damaged",
    121: "Extracting from %s",
    123: "Next volume",
    124: "The archive header is corrupt",
    125: "Close",
    126: "Error",
    127: "Errors encountered while performing the operation\nLook at the information window for more details",
    128: "bytes",
    129: "modified on",
    130: "folder is not accessible",
    131: "Some files could not be created.\nPlease close all applications, reboot Windows and restart this "
         "installation",
    132: "Some installation files are corrupt.\nPlease download a fresh copy and retry the installation",
    133: "All files",
    150: "<ul><li>Press <b>Install</b> button to start extraction.</li><br><br>",
    151: "<li>Use <b>Browse</b> button to select the destination",
    152: "folder from the folders tree. It can be also entered",
    153: "manually.</lI><br><br>",
    154: "<lI>If the destination folder does not exist, it will be",
    155: "created automatically before extraction.</lI></ul>",
}


def observed(cls, style, x, y, w, h):
    """What Wine reports for a control made from a template entry, where it differs
    from the template for a reason of the system's own. Returns (style, exstyle,
    x, y, w, h)."""
    exstyle = WS_EX_NOPARENTNOTIFY  # the dialog manager adds it to every control
    cls = cls.upper()
    if cls == "COMBOBOX":
        # A drop-down reports the height of its closed box, not the template's
        # height (which sizes the list), and hands WS_VSCROLL to its list.
        style &= ~WS_VSCROLL
        h = 13
    if cls == "EDIT" and style & WS_BORDER:
        # Wine's edit control turns the border into a sunken client edge.
        style &= ~WS_BORDER
        exstyle |= WS_EX_CLIENTEDGE
    if cls == "MSCTLS_PROGRESS32":
        style &= ~WS_BORDER  # the progress bar draws its own frame and drops the bit
    if cls == "STATIC" and style & 0x1F == 0x10:
        # An etched horizontal line gets a static edge and grows by its two pixels.
        exstyle |= WS_EX_STATICEDGE
        w += 2
    return style, exstyle, x, y, w, h


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def driver_path(path):
    """A path as the driver reads it: backslashes escaped."""
    return windows_path(path).replace("\\", "\\\\")


def parse_control(line):
    # control ID CLASS STYLE EXSTYLE X Y W H TEXT
    parts = line.split(" ", 9)
    return (int(parts[1]), parts[2], unescape(parts[9]) if len(parts) > 9 else "", int(parts[3], 16),
            int(parts[4], 16), *[int(v) for v in parts[5:9]])


def controls_of(t, hwnd):
    """The window's controls as the driver lists them, by id."""
    return {c[0]: c for c in map(parse_control, t.driver.ask_list("controls " + hwnd))}


# -- the tests ------------------------------------------------------------------

def test_templates_match_their_tables(t):
    for name, (caption, style, (x, y, w, h), controls) in TEMPLATES.items():
        window = t.driver.ask("template %s" % name)
        check(window.startswith("window "), "%s: %s" % (name, window))
        hwnd = window.split()[1]
        try:
            info = t.driver.ask("info " + hwnd).split(" ", 8)
            got_style, got_x, got_y, got_w, got_h = int(info[1], 16), *[int(v) for v in info[3:7]]
            # Made hidden by the driver, so WS_VISIBLE is off; the system adds 3-D look
            # and sibling clipping to every pop-up dialog.
            want = (style & ~WS_VISIBLE) | DS_3DLOOK | WS_CLIPSIBLINGS
            check(got_style == want, "%s: style %08x, expected %08x" % (name, got_style, want))
            check(unescape(info[8]) == caption, "%s: caption %r" % (name, info[8]))
            check((got_w, got_h) == (w, h), "%s: client size %s" % (name, (got_w, got_h)))
            if not style & DS_CENTER:  # the template's position is that of the client area
                check((got_x, got_y) == (x, y), "%s: position %s" % (name, (got_x, got_y)))
            got = [parse_control(line) for line in t.driver.ask_list("controls " + hwnd)]
            check(len(got) == len(controls), "%s: %d controls, expected %d" % (name, len(got), len(controls)))
            for want_c, got_c in zip(controls, got):
                cid, cls, text, cstyle, *rect = want_c
                want_rest = observed(cls, cstyle, *rect)
                want_row = (cid, cls.upper(), text) + want_rest
                got_row = (got_c[0], got_c[1].upper(), got_c[2]) + tuple(got_c[3:])
                check(got_row == want_row, "%s control %d:\n  got      %s\n  expected %s" % (
                    name, cid, fmt(got_row), fmt(want_row)))
        finally:
            t.driver.ask("destroy " + hwnd)


def fmt(row):
    return "id %d %s %r style %08x ex %08x rect %s" % (row[0], row[1], row[2], row[3], row[4], row[5:])


def test_string_table_holds_every_text(t):
    got = {}
    for line in t.driver.ask_list("strings 0 1023"):
        _, sid, text = line.split(" ", 2)
        got[int(sid)] = unescape(text)
    for sid in sorted(set(got) | set(STRINGS)):
        check(got.get(sid) == STRINGS.get(sid), "string %d: %r, expected %r" % (sid, got.get(sid), STRINGS.get(sid)))


def test_icon_bitmap_manifest_and_version(t):
    icon = t.driver.ask("icon 100")
    check(icon == "icon 32 32", "icon 100: %s" % icon)
    check(t.driver.ask("resource #14 #100").startswith("resource "), "icon group 100 missing")
    bitmap = t.driver.ask("bitmap 101").split()
    check(bitmap[0] == "bitmap", "bitmap 101: %s" % bitmap)
    # It fills the 61 by 186 unit bitmap control at the modules' font, and is no
    # larger (the control would grow to the picture, over the separator line).
    bx, by = t.driver.base_units
    w, h = int(bitmap[1]), int(bitmap[2])
    check(61 * bx / 4 - 2 <= w <= 61 * bx / 4 + 1 and 186 * by / 8 - 4 <= h <= 186 * by / 8,
          "bitmap size %s at base units %s" % (bitmap[1:3], t.driver.base_units))
    manifest = t.driver.ask("resource #24 #1")
    check(manifest.startswith("resource "), "manifest missing: %s" % manifest)
    text = unescape(manifest.split(" ", 2)[2])
    check('level="asInvoker"' in text, "manifest does not ask for asInvoker")
    check(text.count("<supportedOS ") >= 5, "manifest names too few systems")
    # Themed controls and per-monitor DPI awareness.
    for needed in ('name="Microsoft.Windows.Common-Controls" version="6.0.0.0"', 'publicKeyToken="6595b64144ccf1df"',
                   ">true/pm</dpiAware>", ">PerMonitorV2,PerMonitor</dpiAwareness>"):
        check(needed in " ".join(text.split()), "manifest lacks %s" % needed)
    for key, value in (("FileDescription", "Zubpak self-extracting module"), ("OriginalFilename", "zubsfx.exe")):
        got = t.driver.ask("version %s %s" % (driver_path(t.module), key))
        check(got == "value " + value, "version %s: %s" % (key, got))


def imported_dlls(module):
    """The DLL names of a module's import table (objdump reads both PE formats)."""
    dump = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", module], stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, timeout=120, check=True).stdout.decode()
    return sorted(line.split(":", 1)[1].strip().lower() for line in dump.splitlines()
                  if line.strip().startswith("DLL Name:"))


def test_import_tables_hold_only_libraries_mapped_before_the_entry(t):
    """The loader maps the import table before the module's entry can limit the
    search: only kernel32, advapi32 and msvcrt are there (each a Known DLL,
    none of which pulls in a library by a searched name under Wine); the
    others are delay-loaded or loaded from the system folder by the module."""
    modules = [t.module] + [m for m in (os.path.join(os.path.dirname(t.module), "zubsfx32.exe"),)
                            if os.path.isfile(m)]
    for module in modules:
        dlls = imported_dlls(module)
        check(dlls == ["advapi32.dll", "kernel32.dll", "msvcrt.dll"], "%s imports %s" % (module, dlls))


IMAGES = {"STARTDLG": [("bitmap 101", (105,))], "LICENSEDLG": [("bitmap 101", (102,))],
          "REPLACEFILEDLG": [("icon 100", (102, 103))]}


def test_screenshots_of_every_template(t):
    """Shows each template from the module, as a person would see it, and saves it."""
    os.makedirs(t.screens, exist_ok=True)
    for name in TEMPLATES:
        window = t.driver.ask("template %s show" % name)
        check(window.startswith("window "), "%s: %s" % (name, window))
        hwnd = window.split()[1]
        try:
            # What the module's code puts into the empty picture controls.
            for image, ids in IMAGES.get(name, ()):
                for cid in ids:
                    t.driver.ask("setimage %s %d %s" % (hwnd, cid, image))
            t.driver.ask("pump 300")
            t.env.screenshot(os.path.join(t.screens, name + ".png"))
        finally:
            t.driver.ask("destroy " + hwnd)
            t.driver.ask("pump 100")


def make_installer(t, root, store=False, extra=None, options=None):
    payload = os.path.join(root, "payload")
    os.makedirs(os.path.join(payload, "sub"))
    files = {"payload/readme.txt": b"Read me first.\r\n" * 50,
             "payload/sub/data.bin": bytes((i * 7 + i // 251) % 256 for i in range(200000))}
    files.update(extra or {})
    for rel, data in files.items():
        with open(os.path.join(root, rel), "wb") as f:
            f.write(data)
    setup = os.path.join(root, "setup.exe")
    argv = [t.zubpak, "create", "--sfx", t.module] + (["--method", "store"] if store else []) + \
        (options or []) + [setup, "payload"]
    made = subprocess.run(argv, cwd=root, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
    check(made.returncode == 0, "zubpak create: %s" % made.stdout.decode(errors="replace"))
    return setup, files


def damage_stored_data(setup, data):
    """Flips one byte of a stored file's data inside the installer (a CRC error)."""
    with open(setup, "r+b") as f:
        image = bytearray(f.read())
        at = image.rfind(data[1000:1064])
        check(at > 0, "stored data not found in the installer")
        image[at + 10] ^= 0x55
        f.seek(0)
        f.write(image)


def test_silent_install_extracts_every_file(t):
    with tempfile.TemporaryDirectory(prefix="zubwine-") as root:
        setup, files = make_installer(t, root)
        dest = os.path.join(root, "dest")
        os.makedirs(dest)
        code, out = t.env.run([WINE, setup, "-s"], cwd=dest)
        check(code == 0, "exit code %d: %s" % (code, out.decode(errors="replace")))
        for rel, data in files.items():
            path = os.path.join(dest, rel)
            check(os.path.isfile(path), "%s was not extracted" % rel)
            with open(path, "rb") as f:
                check(f.read() == data, "%s differs" % rel)


def test_silent_install_through_the_8bit_calls_of_the_9x_family(t):
    """Wine reports the 9x family to programs of the names set here, so the module
    takes its 8-bit file calls (the check that it does runs the driver under such
    a name); a name outside ASCII still arrives intact."""
    for exe in ("setup9x.exe", "probe9x.exe"):
        code, out = t.env.run([WINE, "reg", "add", r"HKCU\Software\Wine\AppDefaults" + "\\" + exe,
                               "/v", "Version", "/d", "win98", "/f"])
        check(code == 0, "reg add: %s" % out.decode(errors="replace"))
    with tempfile.TemporaryDirectory(prefix="zubwine-") as root:
        probe_exe = os.path.join(root, "probe9x.exe")
        with open(t.driver_exe, "rb") as src, open(probe_exe, "wb") as dst:
            dst.write(src.read())
        probe = Driver(t.env, probe_exe)
        try:
            platform = probe.ask("platform")
        finally:
            probe.quit()
            t.env.children.remove(probe.p)
        check(platform == "platform 1", "the 9x setting does not reach programs: %s" % platform)
        setup, files = make_installer(t, root, extra={"payload/caf\u00e9.txt": b"accent"})
        os.rename(setup, os.path.join(root, "setup9x.exe"))
        dest = os.path.join(root, "dest")
        os.makedirs(dest)
        code, out = t.env.run([WINE, os.path.join(root, "setup9x.exe"), "-s"], cwd=dest)
        check(code == 0, "exit code %d: %s" % (code, out.decode(errors="replace")))
        for rel, data in files.items():
            path = os.path.join(dest, rel)
            check(os.path.isfile(path), "%s was not extracted: %s" % (rel, sorted(os.listdir(os.path.dirname(path)))))
            with open(path, "rb") as f:
                check(f.read() == data, "%s differs" % rel)


def test_silent_install_of_a_damaged_installer_ends_with_the_crc_code(t):
    with tempfile.TemporaryDirectory(prefix="zubwine-") as root:
        setup, files = make_installer(t, root, store=True)
        damage_stored_data(setup, files["payload/sub/data.bin"])
        dest = os.path.join(root, "dest")
        os.makedirs(dest)
        run = t.env.spawn([WINE, setup, "-s"], cwd=dest)
        try:
            # After errors the summary box comes first, over the still hidden window.
            box = t.driver.ask("find Error 60000")
            check(box.startswith("window "), "no summary box: %s" % box)
            t.driver.ask("press %s 1" % box.split()[1])
            # Then the window shows the log, its error line bold and dark red, and
            # Install has become Close.
            window = t.driver.ask("find Zubpak self-extracting archive 60000")
            check(window.startswith("window "), "no window with the log: %s" % window)
            hwnd = window.split()[1]
            t.driver.ask("pump 300")
            os.makedirs(t.screens, exist_ok=True)
            t.env.screenshot(os.path.join(t.screens, "start-window-log.png"))
            controls = controls_of(t, hwnd)
            check(controls[1][2] == "Close", "button 1 reads %r" % controls[1][2])
            text = unescape(t.driver.ask("richtext %s 103" % hwnd)[5:])
            lines = text.split("\r\n")
            error = "CRC failed in payload\\sub\\data.bin"
            check(error in lines, "no error line in the log: %r" % text)
            check(lines[0].startswith("Extracting payload"), "the log does not start with the first entry: %r" % text)
            # Character positions count a line end as one character in rich edit;
            # the middle of each line is inside it under either count.
            start = 0
            for line in lines[:-1]:
                got = t.driver.ask("charformat %s 103 %d" % (hwnd, start + len(line) // 2)).split()
                effects, colour = int(got[1], 16), int(got[2], 16)
                bold, auto = bool(effects & 0x1), bool(effects & 0x40000000)  # CFE_BOLD, CFE_AUTOCOLOR
                if line == error:
                    check(bold and not auto and colour == 0x0000A0, "error line format %s" % got)
                else:
                    check(not bold and auto, "normal line %r format %s" % (line, got))
                start += len(line) + 1
            t.driver.ask("press %s 1" % hwnd)
            run.wait(timeout=120)
        finally:
            if run.poll() is None:
                run.kill()
                run.wait()
            t.env.children.remove(run)
        check(run.returncode == 3, "exit code %d, expected 3 (CRC error)" % run.returncode)
        check(not os.path.exists(os.path.join(dest, "payload/sub/data.bin.tmp")), "a half-written file was left")


def test_help_and_list_show_their_boxes_and_nothing_with_s(t):
    """--help shows the title, the switches and the exit codes in a box and
    --list the entries with size, date and name; both end with 0 and write
    nothing. With -s no box is shown; --list then writes to standard output."""
    with tempfile.TemporaryDirectory(prefix="zubwine-") as root:
        script = os.path.join(root, "script.txt")
        with open(script, "w") as f:
            f.write("Title=Switch Test 2.0\nPath=%TEMP%\\never-used\n")
        setup, files = make_installer(t, root, options=["--script", script])
        dest = os.path.join(root, "run")
        os.makedirs(dest)
        # The box is found by its caption, the title.
        cases = [("--help", ["Usage: setup.exe", "--list", "-?, --help", "Exit codes", "255"]),
                 ("--list", ["Size", "Modified", "payload/readme.txt", "payload/sub/data.bin", "4 entries"])]
        for switch, wanted in cases:
            run = t.env.spawn([WINE, setup, switch], cwd=dest)
            try:
                box = t.driver.ask("find Switch Test 2.0 60000")
                check(box.startswith("window "), "%s: no box: %s" % (switch, box))
                hwnd = box.split()[1]
                t.driver.ask("pump 300")
                os.makedirs(t.screens, exist_ok=True)
                t.env.screenshot(os.path.join(t.screens, "switch%s.png" % switch.replace("-", "-")))
                texts = " ".join(c[2] for c in controls_of(t, hwnd).values())
                for word in wanted:
                    check(word.replace("/", "\\") in texts or word in texts,
                          "%s: %r not in the box: %r" % (switch, word, texts))
                t.driver.ask("press %s 1" % hwnd)
                run.wait(timeout=120)
            finally:
                if run.poll() is None:
                    run.kill()
                    run.wait()
                t.env.children.remove(run)
            check(run.returncode == 0, "%s: exit code %d" % (switch, run.returncode))
            check(os.listdir(dest) == [], "%s wrote %r" % (switch, os.listdir(dest)))
        for switch in ("--help", "--list"):
            run = t.env.spawn([WINE, setup, switch, "-s"], cwd=dest)
            try:
                out, _ = run.communicate(timeout=120)  # a box would wait for a press: no end
            finally:
                if run.poll() is None:
                    run.kill()
                    run.wait()
                t.env.children.remove(run)
            check(run.returncode == 0, "%s -s: exit code %d" % (switch, run.returncode))
            if switch == "--list":
                check(b"payload" in out and b"4 entries" in out, "--list -s: standard output %r" % out)
            check(os.listdir(dest) == [], "%s -s wrote %r" % (switch, os.listdir(dest)))


def test_list_of_encrypted_headers_asks_for_the_password_first(t):
    """--list of an installer with encrypted headers: the password dialog first,
    then the list under the default title (the script is encrypted too)."""
    with tempfile.TemporaryDirectory(prefix="zubwine-") as root:
        setup, files = make_installer(t, root, options=["--password", "s3cret", "--encrypt-headers"])
        dest = os.path.join(root, "run")
        os.makedirs(dest)
        run = t.env.spawn([WINE, setup, "--list"], cwd=dest)
        try:
            asked = t.driver.ask("find Enter password 60000")
            check(asked.startswith("window "), "no password dialog: %s" % asked)
            t.driver.ask("settext %s 101 s3cret" % asked.split()[1])
            t.driver.ask("press %s 1" % asked.split()[1])
            box = t.driver.ask("find Zubpak self-extracting archive 60000")
            check(box.startswith("window "), "no list: %s" % box)
            hwnd = box.split()[1]
            t.driver.ask("pump 300")
            t.env.screenshot(os.path.join(t.screens, "switch--list-encrypted.png"))
            texts = " ".join(c[2] for c in controls_of(t, hwnd).values())
            check("payload\\sub\\data.bin" in texts and "4 entries" in texts, "the box holds %r" % texts)
            t.driver.ask("press %s 1" % hwnd)
            run.wait(timeout=120)
        finally:
            if run.poll() is None:
                run.kill()
                run.wait()
            t.env.children.remove(run)
        check(run.returncode == 0, "exit code %d" % run.returncode)
        check(os.listdir(dest) == [], "wrote %r" % os.listdir(dest))


def test_write_error_asks_retry_or_cancel(t):
    """A disk that fills up in the middle of a file (the fault library preloaded
    into Wine makes the writes fail): the Retry/Cancel box names the file.
    Cancel ends with the write-error code 5, the log says why, the unfinished file
    is gone and the file before it is intact; Retry once space is free finishes
    the installation."""
    shim = os.path.join(os.path.dirname(t.zubpak), "libzubfault.so")
    check(os.path.isfile(shim), "the fault library is not built: %s" % shim)
    for answer, button in (("cancel", 2), ("retry", 4)):
        with tempfile.TemporaryDirectory(prefix="zubwine-") as root:
            setup, files = make_installer(t, root)
            dest = os.path.join(root, "dest")
            os.makedirs(dest)
            freed = os.path.join(root, "freed")
            env = {"LD_PRELOAD": shim, "ZUB_FAULT_WRITE_LIMIT": "100000", "ZUB_FAULT_FREED": freed}
            run = t.env.spawn([WINE, setup, "-s"], cwd=dest, extra_env=env)
            log = ""
            try:
                box = t.driver.ask("find Error 60000")
                check(box.startswith("window "), "%s: no Retry/Cancel box: %s" % (answer, box))
                hwnd = box.split()[1]
                controls = controls_of(t, hwnd)
                texts = [c[2] for c in controls.values()]
                check(4 in controls and 2 in controls, "%s: not a Retry/Cancel box: %s" % (answer, texts))
                check("Write error in the file payload\\sub\\data.bin. Probably the disk is full" in texts,
                      "%s: box texts %s" % (answer, texts))
                if answer == "retry":
                    os.makedirs(t.screens, exist_ok=True)
                    t.env.screenshot(os.path.join(t.screens, "write-retry.png"))
                    open(freed, "w").close()
                t.driver.ask("press %s %d" % (hwnd, button))
                deadline = time.monotonic() + 120
                while run.poll() is None and time.monotonic() < deadline:
                    window = t.driver.ask("find Zubpak self-extracting archive 300")
                    if window.startswith("window "):  # the log with Close after the stop
                        shown = window.split()[1]
                        button = controls_of(t, shown).get(1)
                        if button is not None and button[2] == "Close":
                            log = unescape(t.driver.ask("richtext %s 103" % shown)[5:])
                            t.driver.ask("press %s 1" % shown)
                run.wait(timeout=30)
            finally:
                if run.poll() is None:
                    run.kill()
                    run.wait()
                t.env.children.remove(run)
            readme = os.path.join(dest, "payload", "readme.txt")
            data = os.path.join(dest, "payload", "sub", "data.bin")
            check(os.path.isfile(readme) and open(readme, "rb").read() == files["payload/readme.txt"],
                  "%s: the file before the fault is not intact" % answer)
            if answer == "cancel":
                check(run.returncode == 5, "cancel: exit code %d, expected 5" % run.returncode)
                check("Write error in the file payload\\sub\\data.bin. Probably the disk is full" in log,
                      "cancel: log %r" % log)
                check(not os.path.exists(data) and os.listdir(os.path.dirname(data)) == [],
                      "cancel: the unfinished file is left: %s" % os.listdir(os.path.dirname(data)))
            else:
                check(run.returncode == 0, "retry: exit code %d" % run.returncode)
                check(open(data, "rb").read() == files["payload/sub/data.bin"], "retry: data.bin differs")


def test_start_window_installs_into_the_folder_typed(t):
    """The interactive run: the window shows the default text and the current
    folder; the user types another destination and presses Install."""
    with tempfile.TemporaryDirectory(prefix="zubwine-") as root:
        setup, files = make_installer(t, root)
        here = os.path.join(root, "here")
        os.makedirs(here)
        run = t.env.spawn([WINE, setup], cwd=here)
        try:
            window = t.driver.ask("find Zubpak self-extracting archive 60000")
            check(window.startswith("window "), "no start window: %s" % window)
            hwnd = window.split()[1]
            # The text reaches the text area once the HTML view has given up on
            # the browser (no engine under Wine: after its time limit).
            deadline = time.monotonic() + 60
            controls = {}
            while not controls.get(103, (0, "", ""))[2] and time.monotonic() < deadline:
                t.driver.ask("pump 200")
                controls = controls_of(t, hwnd)
            os.makedirs(t.screens, exist_ok=True)
            t.env.screenshot(os.path.join(t.screens, "start-window.png"))
            text_area = controls[103]
            # The edit control of the template was replaced by a rich-edit control one
            # pixel larger each way: at 6 by 12 pixels per 4 by 8 units that rounds to one
            # more unit. Wine's rich edit keeps WS_VSCROLL only while the text needs it.
            check(text_area[1].upper().startswith("RICHEDIT"), "text area class %s" % text_area[1])
            check(tuple(text_area[5:9])[:2] == (75, 9), "text area at %s" % (text_area[5:9],))
            check("Press Install button to start extraction." in text_area[2],
                  "default text not shown as plain text: %r" % text_area[2])
            check(controls[101][2] == windows_path(here), "destination %r" % controls[101][2])
            check(controls[1][2] == "Install", "button 1 reads %r" % controls[1][2])
            target = os.path.join(root, "chosen", "app")
            t.driver.ask("settext %s 101 %s" % (hwnd, driver_path(target)))
            t.driver.ask("press %s 1" % hwnd)
            run.wait(timeout=120)
        finally:
            if run.poll() is None:
                run.kill()
                run.wait()
            t.env.children.remove(run)
        check(run.returncode == 0, "exit code %d" % run.returncode)
        for rel, data in files.items():
            with open(os.path.join(target, rel), "rb") as f:
                check(f.read() == data, "%s differs" % rel)
        check(os.listdir(here) == [], "files were written into the starting folder too")


def test_start_window_cancel_installs_nothing(t):
    with tempfile.TemporaryDirectory(prefix="zubwine-") as root:
        setup, _ = make_installer(t, root)
        here = os.path.join(root, "here")
        os.makedirs(here)
        run = t.env.spawn([WINE, setup], cwd=here)
        try:
            window = t.driver.ask("find Zubpak self-extracting archive 60000")
            check(window.startswith("window "), "no start window: %s" % window)
            t.driver.ask("press %s 2" % window.split()[1])
            run.wait(timeout=120)
        finally:
            if run.poll() is None:
                run.kill()
                run.wait()
            t.env.children.remove(run)
        check(run.returncode == 255, "exit code %d, expected 255 (user break)" % run.returncode)
        check(os.listdir(here) == [], "files were written")


def test_signed_installer_verifies_extracts_and_lists(t):
    """An installer signed after zubpak made it (a self-signed certificate, as
    in the guide's section): osslsigncode finds the digests matching, the
    signed file installs byte for byte under Wine, and zubpak lists and tests
    it. Signing the module before the archive is appended breaks the signature,
    as the guide warns."""
    with tempfile.TemporaryDirectory(prefix="zubwine-") as root:
        def tool(*argv):
            done = subprocess.run(argv, cwd=root, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
            return done.returncode, done.stdout.decode(errors="replace")
        code, out = tool("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "30",
                         "-subj", "/CN=Zubpak test signing", "-keyout", "signing.key", "-out", "signing.crt")
        check(code == 0, "openssl req: %s" % out)
        setup, files = make_installer(t, root)
        signed = os.path.join(root, "setup-signed.exe")
        code, out = tool("osslsigncode", "sign", "-certs", "signing.crt", "-key", "signing.key", "-n", "Test setup",
                         "-h", "sha256", "-in", setup, "-out", signed)
        check(code == 0, "osslsigncode sign: %s" % out)
        code, out = tool("osslsigncode", "verify", "-CAfile", "signing.crt", "-in", signed)
        digests = re.findall(r"(Current|Calculated) message digest\s*:\s*([0-9A-F]+)", out)
        check(code == 0 and len(digests) == 2 and digests[0][1] == digests[1][1],
              "osslsigncode verify: exit %d, digests %s\n%s" % (code, digests, out))
        for command in ("list", "test"):
            code, out = tool(t.zubpak, command, signed)
            check(code == 0 and "readme.txt" in out, "zubpak %s of the signed installer: %d\n%s" % (command, code, out))
        dest = os.path.join(root, "dest")
        code, out = t.env.run([WINE, signed, "-s", "-d" + windows_path(dest)], cwd=root)
        check(code == 0, "the signed installer: exit code %d %r" % (code, out))
        for rel, data in files.items():
            with open(os.path.join(dest, rel), "rb") as f:
                check(f.read() == data, "signed installer: %s differs" % rel)
        # The wrong order: a signed module with the archive appended afterwards.
        code, out = tool("osslsigncode", "sign", "-certs", "signing.crt", "-key", "signing.key", "-h", "sha256",
                         "-in", t.module, "-out", "signed-module.exe")
        check(code == 0, "osslsigncode sign of the module: %s" % out)
        code, out = tool(t.zubpak, "create", "--sfx", "signed-module.exe", "late.exe", "payload")
        check(code == 0, "zubpak create with the signed module: %s" % out)
        code, out = tool("osslsigncode", "verify", "-CAfile", "signing.crt", "-in", "late.exe")
        check(code != 0, "a signature made before the archive was appended still verifies:\n%s" % out)


def icon_file(sizes):
    """An .ico of solid squares, one 32-bit image per size, each a colour of its own."""
    images = []
    for n, size in enumerate(sizes):
        pixel = bytes((40 * n % 256, 200 - 30 * n, 90 + 50 * n % 256, 255))
        mask = bytes(((size + 31) // 32 * 4) * size)
        images.append(struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
                      + pixel * size * size + mask)
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(images), images


VERSION_KEYS = {"CompanyName": "Ünïcode Tools Ltd", "FileDescription": "Setup of Things", "FileVersion": "2.7.1.30",
                "ProductName": "Things", "ProductVersion": "2.7", "LegalCopyright": "(c) 2026 Ünïcode Tools",
                "OriginalFilename": "things-setup.exe", "InternalName": "things-setup",
                "Comments": "made with zubpak"}


def read_back_author_resources(t, setup, images):
    """The resources of test_author_icon_version_and_elevation, read back."""
    listing = subprocess.run(["wrestool", "-l", setup], stdout=subprocess.PIPE, timeout=60, check=True).stdout
    icons = re.findall(rb"--type=3 --name=(\d+) ", listing)
    check(len(icons) == 3, "%s: icon images listed by wrestool: %s" % (setup, listing.decode()))
    for n, data in enumerate(images, 1):
        got = subprocess.run(["wrestool", "-x", "--raw", "--type=3", "--name=%d" % n, setup],
                             stdout=subprocess.PIPE, timeout=60, check=True).stdout
        check(got == data, "%s: icon image %d differs (%d bytes, expected %d)" % (setup, n, len(got), len(data)))
    group = subprocess.run(["wrestool", "-x", "--raw", "--type=14", "--name=100", setup],
                           stdout=subprocess.PIPE, timeout=60, check=True).stdout
    check(struct.unpack("<HHH", group[:6]) == (0, 1, 3) and len(group) == 6 + 14 * 3, "icon group %r" % group)
    for key, value in VERSION_KEYS.items():
        got = t.driver.ask("version %s %s" % (driver_path(setup), key))
        check(got == "value " + value, "%s: version %s: %s" % (setup, key, got))
    fixed = t.driver.ask("fixedversion " + driver_path(setup))
    check(fixed == "fixed 00020007 0001001e 00020007 00000000", "%s: fixed versions: %s" % (setup, fixed))
    icons = t.driver.ask("fileicons " + driver_path(setup))
    check(icons == "icons 1 32 32", "%s: the file's icon: %s" % (setup, icons))
    try:
        check(t.driver.ask("load " + driver_path(setup)) == "ok", "the driver cannot load %s" % setup)
        manifest = unescape(t.driver.ask("resource #24 #1").split(" ", 2)[2])
        check('level="requireAdministrator"' in manifest, "%s: manifest: %s" % (setup, manifest))
        check(t.driver.ask("icon 100") == "icon 32 32", "%s: the window's icon" % setup)
    finally:
        t.driver.ask("load " + driver_path(t.module))


def test_author_icon_version_and_elevation(t):
    """zubpak create --icon, --version-info and --elevation: the icon's images
    byte for byte and the group as wrestool reads them, every version key, the
    fixed versions and the manifest's level as Windows reads them, the file's
    icon; the installer still installs byte for byte and passes zubpak test;
    the module file itself is untouched."""
    with tempfile.TemporaryDirectory(prefix="zubwine-") as root:
        ico, images = icon_file((16, 24, 32))
        with open(os.path.join(root, "app.ico"), "wb") as f:
            f.write(ico)
        with open(t.module, "rb") as f:
            module_before = f.read()
        options = ["--icon", os.path.join(root, "app.ico"), "--elevation", "admin"]
        for key, value in VERSION_KEYS.items():
            options += ["--version-info", "%s=%s" % (key, value)]
        setup, files = make_installer(t, root, options=options)
        with open(t.module, "rb") as f:
            check(f.read() == module_before, "the module file itself was changed")
        read_back_author_resources(t, setup, images)
        # The 32-bit module the same way (read back only: no 32-bit code runs here).
        module32 = os.path.join(os.path.dirname(t.module), "zubsfx32.exe")
        if os.path.isfile(module32):
            setup32 = os.path.join(root, "setup32.exe")
            made = subprocess.run([t.zubpak, "create", "--sfx", module32] + options + [setup32, "payload"], cwd=root,
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
            check(made.returncode == 0, "zubpak create (32-bit): %s" % made.stdout.decode(errors="replace"))
            read_back_author_resources(t, setup32, images)
        tested = subprocess.run([t.zubpak, "test", setup], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
        check(tested.returncode == 0, "zubpak test: %s" % tested.stdout.decode(errors="replace"))
        dest = os.path.join(root, "dest")
        code, out = t.env.run([WINE, setup, "-s", "-d" + windows_path(dest)], cwd=root)
        check(code == 0, "the installer: exit code %d %r" % (code, out))
        for rel, data in files.items():
            with open(os.path.join(dest, rel), "rb") as f:
                check(f.read() == data, "%s differs" % rel)


def test_author_resources_refuse_bad_input(t):
    """Each bad input: a message naming the file or option and what is wrong,
    exit code 2, and no installer written."""
    with tempfile.TemporaryDirectory(prefix="zubwine-") as root:
        ico, _ = icon_file((16, 32))
        for name, data in (("text.ico", b"this is no icon\n"), ("short.ico", ico[:len(ico) - 100]),
                           ("short-directory.ico", ico[:20])):
            with open(os.path.join(root, name), "wb") as f:
                f.write(data)
        linux = os.path.join(os.path.dirname(t.zubpak), "zubsfx")
        cases = [
            (["--icon", os.path.join(root, "text.ico")], "text.ico: not an icon file"),
            (["--icon", os.path.join(root, "short.ico")], "short.ico: cut short"),
            (["--icon", os.path.join(root, "short-directory.ico")], "short-directory.ico: cut short"),
            (["--icon", os.path.join(root, "missing.ico")], "missing.ico: cannot open"),
            (["--version-info", "Author=me"], "--version-info Author=me: the key must be one of"),
            (["--version-info", "FileVersion"], "the key must be one of"),
            (["--version-info", "FileVersion=1.2.3.4.5"], "a version is one to four numbers"),
            (["--version-info", "ProductVersion=2.x"], "a version is one to four numbers"),
            (["--version-info", "ProductVersion=70000"], "a version is one to four numbers"),
            (["--elevation", "root"], "--elevation must be asinvoker, highest or admin"),
            (["--sfx", linux, "--elevation", "admin"], "zubsfx: not a Windows module"),
            (["--sfx", "", "--elevation", "admin"], None),
        ]
        for options, message in cases:
            if options[0] == "--sfx" and options[1] == "":
                argv = [t.zubpak, "create", "--elevation", "admin", os.path.join(root, "out.exe"), "payload"]
                message = "need --sfx with a Windows module"
            elif options[0] == "--sfx":
                argv = [t.zubpak, "create"] + options + [os.path.join(root, "out.exe"), "payload"]
            else:
                argv = [t.zubpak, "create", "--sfx", t.module] + options + [os.path.join(root, "out.exe"), "payload"]
            os.makedirs(os.path.join(root, "payload"), exist_ok=True)
            with open(os.path.join(root, "payload", "a.txt"), "w") as f:
                f.write("a\n")
            run = subprocess.run(argv, cwd=root, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
            out = run.stdout.decode(errors="replace")
            check(run.returncode == 2, "%s: exit code %d, expected 2\n%s" % (options, run.returncode, out))
            check(message in out, "%s: message %r, expected %r" % (options, out, message))
            check(not os.path.exists(os.path.join(root, "out.exe")), "%s: an installer was written" % (options,))


def set_dpi(t, dpi):
    """The display's dots per inch, for the programs started from now on."""
    code, out = t.env.run([WINE, "reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels",
                           "/t", "REG_DWORD", "/d", str(dpi), "/f"])
    check(code == 0, "reg add LogPixels: %r" % out)


def test_start_window_keeps_its_layout_at_96_144_and_192_dpi(t):
    """At 100 %, 150 % and 200 % the window grows with its font: every control
    keeps the template's rectangle in dialog units, and the bitmap is drawn to
    fill its control (stretched smoothly, never cut off). Each is saved as
    start-window-DPIdpi.png and looked at."""
    _, _, _, table = TEMPLATES["STARTDLG"]
    try:
        for dpi in (96, 144, 192):
            set_dpi(t, dpi)
            driver = Driver(t.env, t.driver_exe)  # its base units are those at this DPI
            try:
                with tempfile.TemporaryDirectory(prefix="zubwine-") as root:
                    setup, _ = make_installer(t, root)
                    here = os.path.join(root, "here")
                    os.makedirs(here)
                    run = t.env.spawn([WINE, setup], cwd=here)
                    try:
                        window = driver.ask("find Zubpak self-extracting archive 60000")
                        check(window.startswith("window "), "%d dpi: no start window: %s" % (dpi, window))
                        hwnd = window.split()[1]
                        deadline = time.monotonic() + 60
                        controls = {}
                        while "Press Install" not in controls.get(103, (0, "", ""))[2] and \
                                time.monotonic() < deadline:
                            driver.ask("pump 200")
                            controls = {c[0]: c for c in map(parse_control, driver.ask_list("controls " + hwnd))}
                        os.makedirs(t.screens, exist_ok=True)
                        t.env.screenshot(os.path.join(t.screens, "start-window-%ddpi.png" % dpi))
                        for cid, cls, _, style, x, y, w, h in table:
                            if cid in (-1, 103):  # labels share the id; the text area is the rich edit
                                continue
                            want = observed(cls, style, x, y, w, h)[2:]
                            got = tuple(controls[cid][5:9])
                            if cls == "COMBOBOX":  # the closed box is as high as the font needs
                                check(10 <= got[3] <= 13, "%d dpi: drop-down box %s high" % (dpi, got[3]))
                                got, want = got[:3], want[:3]
                            check(got == want, "%d dpi: control %d at %s, expected %s" % (dpi, cid, got, want))
                        check(tuple(controls[103][5:7]) == (75, 9), "%d dpi: text area at %s" % (
                            dpi, controls[103][5:9]))
                        driver.ask("press %s 2" % hwnd)
                        run.wait(timeout=120)
                    finally:
                        if run.poll() is None:
                            run.kill()
                            run.wait()
                        t.env.children.remove(run)
                    check(run.returncode == 255, "%d dpi: exit code %d after Cancel" % (dpi, run.returncode))
            finally:
                driver.quit()
                t.env.children.remove(driver.p)
    finally:
        t.env.run([WINE, "reg", "delete", r"HKCU\Control Panel\Desktop", "/v", "LogPixels", "/f"])


def catalogue_key(kind, context, text):
    return "%08x" % zlib.crc32((kind + context + text).encode())


def test_start_window_scaled_mirrored_and_translated_by_the_catalogue(t):
    """A catalogue with a size entry of 120*110 for the start window, the RTL
    direction, a title, a control text and the string-table text of Close: the
    window and its controls grow by 20 % in width and 10 % in height, the
    window is laid out right to left, and the texts are replaced, Close too
    when a damaged file keeps the window open after the extraction."""
    entries = {catalogue_key("$", "STARTDLG", ""): "120*110",
               catalogue_key("$", "LTR", "LTR"): "RTL",
               catalogue_key("$", "STARTDLG", "Zubpak self-extracting archive"): "Testinstallation",
               catalogue_key("$", "STARTDLG", "Install"): "Installieren",
               catalogue_key("s", "", "Close"): "Schließen"}
    with tempfile.TemporaryDirectory(prefix="zubwine-") as root:
        catalogue = os.path.join(root, "test.msg")
        with open(catalogue, "w", encoding="utf-8") as f:
            f.write("***messages***\n; a test catalogue\n")
            f.writelines('%s="%s"\n' % item for item in entries.items())
        setup, files = make_installer(t, root, store=True, options=["--messages", catalogue])
        damage_stored_data(setup, files["payload/sub/data.bin"])
        here = os.path.join(root, "here")
        os.makedirs(here)
        run = t.env.spawn([WINE, setup], cwd=here)
        try:
            window = t.driver.ask("find Testinstallation 60000")
            check(window.startswith("window "), "no translated start window: %s" % window)
            hwnd = window.split()[1]
            info = t.driver.ask("info " + hwnd).split(" ", 8)
            exstyle, width, height = int(info[2], 16), int(info[5]), int(info[6])
            check(exstyle & 0x400000, "no right-to-left layout: extended style %x" % exstyle)
            _, _, (_, _, w0, h0), table = TEMPLATES["STARTDLG"]
            # Sizes in dialog units, rounded through pixels: a unit or two either way.
            check(abs(width - w0 * 1.2) <= 2 and abs(height - h0 * 1.1) <= 2,
                  "client %dx%d, expected about %.0fx%.0f" % (width, height, w0 * 1.2, h0 * 1.1))
            controls = controls_of(t, hwnd)
            # Places in the mirrored client area, measured from its right edge, as the
            # template's are: the bitmap stays inside the window, on the right.
            for cid, cls, _, _, x, y, w, h in table:
                if cid in (1, 2, 102, 103, 104, 105):
                    got = controls[cid]
                    check(abs(got[5] - x * 1.2) <= 2 and abs(got[6] - y * 1.1) <= 2,
                          "control %d at %d,%d, expected about %.0f,%.0f" % (cid, got[5], got[6], x * 1.2, y * 1.1))
                if cid in (1, 2, 102, 104):  # buttons and the progress bar: sized as their template says
                    check(abs(got[7] - w * 1.2) <= 2 and abs(got[8] - h * 1.1) <= 2,
                          "control %d is %dx%d, expected about %.0fx%.0f" % (cid, got[7], got[8], w * 1.2, h * 1.1))
            check(controls[1][2] == "Installieren", "button 1 reads %r" % controls[1][2])
            check(controls[2][2] == "Cancel", "a text without an entry changed: %r" % controls[2][2])
            os.makedirs(t.screens, exist_ok=True)
            t.env.screenshot(os.path.join(t.screens, "start-window-catalogue.png"))
            t.driver.ask("press %s 1" % hwnd)
            box = t.driver.ask("find Error 60000")  # the summary of the damaged file
            check(box.startswith("window "), "no summary box: %s" % box)
            t.driver.ask("press %s 1" % box.split()[1])
            t.driver.ask("pump 300")
            controls = controls_of(t, hwnd)
            check(controls[1][2] == "Schließen", "the Close button reads %r" % controls[1][2])
            t.env.screenshot(os.path.join(t.screens, "start-window-catalogue-log.png"))
            t.driver.ask("press %s 1" % hwnd)
            run.wait(timeout=120)
        finally:
            if run.poll() is None:
                run.kill()
                run.wait()
            t.env.children.remove(run)
        check(run.returncode == 3, "exit code %d, expected 3 (CRC error)" % run.returncode)


def test_browse_offers_the_folder_tree_and_keeps_the_destination_on_cancel(t):
    with tempfile.TemporaryDirectory(prefix="zubwine-") as root:
        setup, _ = make_installer(t, root)
        here = os.path.join(root, "here")
        os.makedirs(here)
        run = t.env.spawn([WINE, setup], cwd=here)
        try:
            window = t.driver.ask("find Zubpak self-extracting archive 60000")
            check(window.startswith("window "), "no start window: %s" % window)
            hwnd = window.split()[1]

            def destination():
                return controls_of(t, hwnd)[101][2]

            for button in (2, 1):  # Cancel, then OK on the folder the browser starts with
                t.driver.ask("press %s 102" % hwnd)
                browser = t.driver.ask("find Browse for Folder 60000")  # the system's own title
                check(browser.startswith("window "), "no folder browser: %s" % browser)
                texts = [c[2] for c in map(parse_control, t.driver.ask_list("controls " + browser.split()[1]))]
                check("Select destination folder" in texts, "the browser's title text is missing: %s" % texts)
                t.driver.ask("press %s %d" % (browser.split()[1], button))
                gone = t.driver.ask("gone %s 60000" % browser.split()[1])
                check(gone == "ok", "the folder browser stays open: %s" % gone)
                if button == 2:
                    check(destination() == windows_path(here), "Cancel changed the destination: %r" % destination())
            deadline = time.monotonic() + 60  # the module sets the text once the browser has returned
            while destination() == windows_path(here) and time.monotonic() < deadline:
                t.driver.ask("pump 100")
            chosen = destination()
            check(chosen != windows_path(here) and chosen[1:3] == ":\\", "OK did not set a folder: %r" % chosen)
            t.driver.ask("press %s 2" % hwnd)
            run.wait(timeout=120)
        finally:
            if run.poll() is None:
                run.kill()
                run.wait()
            t.env.children.remove(run)
        check(run.returncode == 255, "exit code %d" % run.returncode)


def test_cancel_in_the_replace_question_stops_and_waits_for_close(t):
    """A fatal stop (here Cancel in the replace question) shows the window with
    its log and a Close button, and the process ends only when it is pressed."""
    with tempfile.TemporaryDirectory(prefix="zubwine-") as root:
        setup, _ = make_installer(t, root)
        here = os.path.join(root, "here")
        os.makedirs(os.path.join(here, "payload"))
        with open(os.path.join(here, "payload", "readme.txt"), "wb") as f:
            f.write(b"mine")
        run = t.env.spawn([WINE, setup], cwd=here)
        try:
            window = t.driver.ask("find Zubpak self-extracting archive 60000")
            check(window.startswith("window "), "no start window: %s" % window)
            hwnd = window.split()[1]
            t.driver.ask("press %s 1" % hwnd)
            box = t.driver.ask("find Confirm file replace 60000")
            check(box.startswith("window "), "no replace question: %s" % box)
            t.driver.ask("press %s 2" % box.split()[1])
            # The window waits with Close; the process is still there.
            deadline = time.monotonic() + 60
            caption = ""
            while caption != "Close" and time.monotonic() < deadline:
                t.driver.ask("pump 100")
                controls = controls_of(t, hwnd)
                caption = controls[1][2]
            check(caption == "Close", "button 1 reads %r" % caption)
            check(run.poll() is None, "the process ended before Close was pressed")
            text = unescape(t.driver.ask("richtext %s 103" % hwnd)[5:])
            check("Extracting payload\\readme.txt" in text, "the log is not shown: %r" % text)
            t.driver.ask("press %s 1" % hwnd)
            run.wait(timeout=120)
        finally:
            if run.poll() is None:
                run.kill()
                run.wait()
            t.env.children.remove(run)
        check(run.returncode == 255, "exit code %d, expected 255 (user break)" % run.returncode)
        with open(os.path.join(here, "payload", "readme.txt"), "rb") as f:
            check(f.read() == b"mine", "the existing file was changed")


class Session:
    def __init__(self, bin_dir, build_dir, screen="1024x768x24"):
        self.zubpak = os.path.join(bin_dir, "zubpak")
        self.module = os.path.join(bin_dir, "zubsfx.exe")
        self.driver_exe = os.path.join(bin_dir, "zubdriver.exe")
        self.planted_dll = os.path.join(bin_dir, "zubplanted.dll")  # the planted-DLL test's own
        self.load_library = os.path.join(bin_dir, "zubloadlib.exe")
        self.screens = os.path.join(build_dir, "wine-screens")
        for path in (self.zubpak, self.module, self.driver_exe):
            if not os.path.isfile(path):
                raise Unavailable("%s is not built" % path)
        self.env = WineEnv(os.path.join(build_dir, "wine-prefix"), screen)
        self.driver = None

    def start(self):
        self.env.start()
        self.driver = Driver(self.env, self.driver_exe)
        loaded = self.driver.ask("load " + driver_path(self.module))
        check(loaded == "ok", "the driver cannot load the module: %s" % loaded)

    def stop(self):
        if self.driver is not None:
            self.driver.quit()
        self.env.stop()


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    try:
        # Room for the start window at 200 %.
        session = Session(os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), "1600x1200x24")
    except Unavailable as e:
        print("skipped: %s" % e)
        return SKIP
    only = os.environ.get("ZUB_ONLY", "")  # ZUB_ONLY=WORD runs the cases whose name holds WORD
    tests = [(name, fn) for name, fn in globals().items() if name.startswith("test_") and only in name]
    passed = failed = 0
    started = time.monotonic()
    try:
        session.start()
        for name, fn in tests:
            try:
                fn(session)
                passed += 1
                print("ok      %s" % name, flush=True)
            except Exception as e:  # a broken case must not hide the others
                failed += 1
                print("FAILED  %s: %s" % (name, e), flush=True)
    finally:
        session.stop()
    left = session.env.leftovers()
    if left:
        failed += 1
        print("FAILED  the run left processes behind: %s" % left, flush=True)
    print("%d passed, %d failed in %.0f s; screenshots in %s" % (passed, failed, time.monotonic() - started,
                                                                session.screens))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
