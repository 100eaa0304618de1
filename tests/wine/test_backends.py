#!/usr/bin/env python3
"""The Windows module's backends as they run under Wine: the shared installer
table (installer_cases.py) through the wide calls and again through the 8-bit
calls of the 9x family; Setup and Presetup; Delete; shortcuts; SavePath and
ProgramFilesDir in the registry; TempMode; "ACL" and "STM" blocks; Windows
attributes and times; names Windows refuses.

usage: test_backends.py BIN_DIR BUILD_DIR
  BIN_DIR holds zubpak, zubtestarc, zubsfx, zubsfx.exe, zubdriver.exe and
  zubmarker.exe; the prefix is BUILD_DIR/wine-prefix (shared with
  test_windows.py; ctest never runs the two at once).
Exits 77 (skipped) when Wine, Xvfb or the Windows binaries are missing."""

import os
import shutil
import subprocess
import sys
import tempfile
import time

os.environ["TZ"] = "UTC"  # local time = UTC on both sides, so stamps compare exactly
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import installer_cases  # noqa: E402
from installer_cases import Failure, check  # noqa: E402
from wine_env import WINE, GUARD, Driver, Unavailable, WineEnv, unescape  # noqa: E402

SKIP = 77
NINE_X = "setup9x.exe"  # Wine reports the 9x family to programs of this name
FILETIME_UNIX = 116444736000000000  # 1970-01-01 in FILETIME units


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def unix_path(env, path):
    """A Windows path of the prefix as a path here (Z: is the root, C: the prefix's drive)."""
    drive, rest = path[0].lower(), path[2:].replace("\\", "/")
    if drive == "z":
        return rest
    return os.path.join(env.prefix, "dosdevices", drive + ":") + rest


def filetime(ns):
    return FILETIME_UNIX + ns // 100


# -- running a module -------------------------------------------------------------

def install(t, setup, args, cwd, password=None, extra_env=None, timeout=GUARD):
    """Runs an installer to its end, answering what a silent run may still show:
    the password question, the next-volume question (Cancel: the volume is not
    there), the error summary and the window that then waits with Close.
    Returns (exit code, what was answered)."""
    run = t.env.spawn([WINE, setup] + args, cwd=cwd, extra_env=extra_env)
    answered = []
    try:
        deadline = time.monotonic() + timeout
        while run.poll() is None:
            check(time.monotonic() < deadline, "the installer did not end")
            if password is not None and "password" not in answered:
                box = t.driver.ask("find Enter password 300")
                if box.startswith("window "):
                    hwnd = box.split()[1]
                    t.driver.ask("settext %s 101 %s" % (hwnd, password))
                    t.driver.ask("press %s 1" % hwnd)
                    answered.append("password")
                    continue
            box = t.driver.ask("find Next volume is required 200")
            if box.startswith("window "):
                t.driver.ask("press %s 2" % box.split()[1])
                answered.append("next volume")
                continue
            box = t.driver.ask("find Error 200")
            if box.startswith("window "):
                t.driver.ask("press %s 1" % box.split()[1])
                answered.append("error box")
                continue
            window = t.driver.ask("find Zubpak self-extracting archive 200")
            if window.startswith("window "):
                hwnd = window.split()[1]
                controls = t.driver.ask_list("controls " + hwnd)
                if any(line.split(" ", 9)[1] == "1" and line.endswith(" Close") for line in controls):
                    t.driver.ask("press %s 1" % hwnd)
                    answered.append("close")
    finally:
        if run.poll() is None:
            run.kill()
            run.wait()
        run.stdout.close()
        t.env.children.remove(run)
    return run.returncode, answered


class WineRunner:
    """The shared table's runner for the Windows module; with nine_x the
    installer is named so that Wine reports the 9x family to it."""

    def __init__(self, t, nine_x=False):
        self.t = t
        self.bin_dir = t.bin_dir
        self.module = t.module
        self.label = "wine 9x" if nine_x else "wine"
        self.extension = "9x.exe" if nine_x else ".exe"
        # Entries made on Linux come from host 3, whose attributes Windows replaces
        # by a plain file's: read-only is not kept (Windows entries keep it, as
        # test_windows_attributes_and_the_three_times shows).
        self.keeps_unix_modes = False

    def install(self, setup, args, dest, password):
        # A long guard: on a loaded machine a large PPMd run under Wine is slow.
        code, answered = install(self.t, setup, args, dest, password, timeout=600)
        if password is not None and "password" not in answered and code != 0:
            raise AssertionError("the module showed no password dialog (exit code %d, answered %s)"
                                 % (code, answered))
        return code, "answered %s" % answered


# -- the tests ----------------------------------------------------------------------

def test_shared_installer_table_through_the_wide_calls(t):
    passed, failed = installer_cases.run_table(WineRunner(t), lambda line: print("        " + line, flush=True))
    check(failed == 0, "%d of %d cases failed" % (failed, passed + failed))


def test_shared_installer_table_through_the_8bit_calls_of_the_9x_family(t):
    passed, failed = installer_cases.run_table(WineRunner(t, nine_x=True),
                                               lambda line: print("        " + line, flush=True))
    check(failed == 0, "%d of %d cases failed" % (failed, passed + failed))


def make_with_script(t, root, script, files=None, name="setup.exe"):
    """An installer of pkg/ (the marker program as tools/marker.exe, data.txt and
    any extra files) with the script as its comment."""
    pkg = os.path.join(root, "pkg")
    os.makedirs(os.path.join(pkg, "tools"))
    shutil.copy(t.marker, os.path.join(pkg, "tools", "marker.exe"))
    with open(os.path.join(pkg, "data.txt"), "wb") as f:
        f.write(b"data")
    for rel, data in (files or {}).items():
        os.makedirs(os.path.dirname(os.path.join(pkg, rel)), exist_ok=True)
        with open(os.path.join(pkg, rel), "wb") as f:
            f.write(data)
    with open(os.path.join(root, "script.txt"), "w") as f:
        f.write(script)
    setup = os.path.join(root, name)
    made = subprocess.run([t.zubpak, "create", "--sfx", t.module, "--script", os.path.join(root, "script.txt"),
                           setup] + sorted(os.listdir(pkg)), cwd=pkg, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, timeout=GUARD)
    check(made.returncode == 0, "zubpak create: %s" % made.stdout.decode(errors="replace"))
    return setup


def read_marker(path, wait=True):
    """The marker's lines as (key, value) pairs; waits for it (with a guard) when asked."""
    deadline = time.monotonic() + (60 if wait else 0)
    while not os.path.exists(path) and time.monotonic() < deadline:
        time.sleep(0.1)
    if not os.path.exists(path):
        return None
    with open(path, encoding="utf-8") as f:
        return [tuple(line.rstrip("\n").split("=", 1)) for line in f]


def values(marker, key):
    return [v for k, v in marker if k == key]


def test_setup_runs_after_extraction_with_the_command_tail(t):
    with tempfile.TemporaryDirectory(prefix="zubwine-") as root:
        dest = os.path.join(root, "dest")
        script = 'Path=%s\nSetup="tools\\marker.exe" first "two words"\n' % windows_path(dest)
        setup = make_with_script(t, root, script)
        out = os.path.join(root, "setup-marker.txt")
        code, _ = install(t, setup, ["-s", "--flag"], root, extra_env={"ZUBTEST_OUT": windows_path(out)})
        check(code == 0, "exit code %d" % code)
        marker = read_marker(out)
        check(marker is not None, "Setup did not run")
        check(values(marker, "arg") == ["first", "two words", "-s", "--flag"], "arguments %s" % marker)
        check(values(marker, "cwd") == [windows_path(dest)], "working folder %s" % values(marker, "cwd"))
        check(sorted(values(marker, "file")) == ["data.txt", "tools"], "Setup ran before extraction: %s" % marker)


def test_presetup_runs_before_extraction_and_is_waited_for(t):
    with tempfile.TemporaryDirectory(prefix="zubwine-") as root:
        dest = os.path.join(root, "dest")
        os.makedirs(dest)
        shutil.copy(t.marker, os.path.join(dest, "pre.exe"))
        # Given without ".exe": the module finds it with the extension added.
        setup = make_with_script(t, root, "Path=%s\nPresetup=pre x\n" % windows_path(dest))
        out = os.path.join(root, "pre-marker.txt")
        code, _ = install(t, setup, ["-s"], root,
                          extra_env={"ZUBTEST_OUT": windows_path(out), "ZUBTEST_SLEEP": "1500"})
        check(code == 0, "exit code %d" % code)
        marker = read_marker(out, wait=False)  # waited for: there when the installer ends
        check(marker is not None, "Presetup was not waited for (or did not run)")
        check(values(marker, "arg") == ["x", "-s"], "arguments (the command tail follows) %s" % marker)
        check(values(marker, "cwd") == [windows_path(dest)], "working folder %s" % marker)
        check(values(marker, "file") == ["pre.exe"], "Presetup ran after extraction began: %s" % marker)
        check(os.path.isfile(os.path.join(dest, "data.txt")), "nothing was extracted")


def test_presetup_that_does_not_exist_starts_nothing(t):
    with tempfile.TemporaryDirectory(prefix="zubwine-") as root:
        dest = os.path.join(root, "dest")
        setup = make_with_script(t, root, "Path=%s\nPresetup=absent.exe\n" % windows_path(dest))
        code, answered = install(t, setup, ["-s"], root)
        check(code == 0 and not answered, "exit code %d, answered %s" % (code, answered))
        check(os.path.isfile(os.path.join(dest, "data.txt")), "nothing was extracted")


SHORTCUT_FOLDERS = {"D": 16, "P": 2, "S": 11, "T": 7}  # CSIDL_DESKTOPDIRECTORY, PROGRAMS, STARTMENU, STARTUP


def test_shortcuts_resolve_to_the_extracted_program_in_each_folder(t):
    with tempfile.TemporaryDirectory(prefix="zubwine-") as root:
        dest = os.path.join(root, "dest app")
        lines = ["Path=%s" % windows_path(dest)]
        for letter in SHORTCUT_FOLDERS:
            lines.append('Shortcut=%s,"tools\\marker.exe" /x,ZubTest %s,Marker %s,ZubMarker%s,tools\\marker.exe'
                         % (letter, letter, letter, letter))
        setup = make_with_script(t, root, "\n".join(lines) + "\n")
        made = []
        try:
            for letter, csidl in SHORTCUT_FOLDERS.items():
                folder = t.driver.ask("folder %d" % csidl)
                check(folder.startswith("folder "), "special folder %s: %s" % (letter, folder))
                made.append(unix_path(t.env, folder[7:] + "\\ZubTest " + letter))
                check(not os.path.islink(os.path.dirname(made[-1])) or
                      os.path.realpath(made[-1]).startswith(os.path.realpath(t.env.prefix)),
                      "the %s folder leads outside the test's prefix: %s" % (letter, os.path.realpath(made[-1])))
                shutil.rmtree(made[-1], ignore_errors=True)
            code, said = install(t, setup, ["-s"], root)
            check(code == 0, "exit code %d, %s" % (code, said))
            target = windows_path(os.path.join(dest, "tools", "marker.exe"))
            for (letter, csidl), folder in zip(SHORTCUT_FOLDERS.items(), made):
                lnk = os.path.join(folder, "ZubMarker%s.lnk" % letter)
                check(os.path.isfile(lnk), "no shortcut %s: %s" % (lnk, os.listdir(os.path.dirname(folder))))
                got = t.driver.ask("lnk " + windows_path(lnk).replace("\\", "\\\\"))
                check(got.startswith("link "), "%s: %s" % (letter, got))
                path, args, work, desc, icon = got[5:].split("|")
                check(path.lower() == target.lower(), "%s: target %r, expected %r" % (letter, path, target))
                # The text after the closing quote is " /x"; the link read back gives
                # "/x" (the space is not kept on the way through the script and link).
                check(args.lstrip() == "/x", "%s: arguments %r" % (letter, args))
                check(work.lower() == windows_path(os.path.join(dest, "tools")).lower(), "%s: folder %r" % (letter, work))
                check(desc == "Marker %s" % letter, "%s: description %r" % (letter, desc))
                check(icon == "tools\\marker.exe", "%s: icon %r" % (letter, icon))
        finally:
            for folder in made:
                shutil.rmtree(folder, ignore_errors=True)


def reg_query(t, key):
    code, out = t.env.run([WINE, "reg", "query", key])
    return out.decode("utf-8", "replace") if code == 0 else ""


def destination_box(t, hwnd):
    """The text of the start window's destination box (control 101)."""
    shown = [unescape(line.split(" ", 9)[9]) for line in t.driver.ask_list("controls " + hwnd)
             if line.split(" ", 9)[1] == "101"]
    return shown[0] if shown else None


def test_savepath_is_written_to_the_registry_and_offered_next_time(t):
    with tempfile.TemporaryDirectory(prefix="zubwine-") as root:
        default = os.path.join(root, "default")
        chosen = os.path.join(root, "chosen")
        setup = make_with_script(t, root, "Path=%s\nSavePath\n" % windows_path(default))
        value_name = windows_path(default).replace(":", "%").replace("\\", "%")
        t.env.run([WINE, "reg", "delete", r"HKCU\Software\Zubpak SFX", "/v", value_name, "/f"])
        run = t.env.spawn([WINE, setup], cwd=root)
        try:
            window = t.driver.ask("find Zubpak self-extracting archive 60000")
            check(window.startswith("window "), "no start window: %s" % window)
            hwnd = window.split()[1]
            # The window shows before its initialisation ends: type only once the
            # script's Path is in the box, or the script would put it back.
            deadline = time.monotonic() + 60
            while destination_box(t, hwnd) != windows_path(default):
                check(time.monotonic() < deadline, "the script's Path never reached the box")
                time.sleep(0.1)
            t.driver.ask("settext %s 101 %s" % (hwnd, windows_path(chosen).replace("\\", "\\\\")))
            t.driver.ask("press %s 1" % hwnd)
            run.wait(timeout=GUARD)
        finally:
            if run.poll() is None:
                run.kill()
                run.wait()
            t.env.children.remove(run)
        check(run.returncode == 0, "first run: exit code %d" % run.returncode)
        check(os.path.isfile(os.path.join(chosen, "data.txt")), "not installed into the chosen folder")
        query = reg_query(t, r"HKCU\Software\Zubpak SFX")
        check(value_name in query and windows_path(chosen) in query, "registry: %r" % query)
        run = t.env.spawn([WINE, setup], cwd=root)
        try:
            window = t.driver.ask("find Zubpak self-extracting archive 60000")
            check(window.startswith("window "), "no start window: %s" % window)
            hwnd = window.split()[1]
            # As above: what the box offers once the script has run.
            deadline = time.monotonic() + 60
            shown = [destination_box(t, hwnd)]
            while shown != [windows_path(chosen)] and time.monotonic() < deadline:
                time.sleep(0.1)
                shown = [destination_box(t, hwnd)]
            t.driver.ask("press %s 2" % hwnd)
            run.wait(timeout=GUARD)
        finally:
            if run.poll() is None:
                run.kill()
                run.wait()
            t.env.children.remove(run)
        t.env.run([WINE, "reg", "delete", r"HKCU\Software\Zubpak SFX", "/v", value_name, "/f"])
        check(shown == [windows_path(chosen)], "second run offers %s" % shown)


def test_relative_path_goes_below_program_files_from_the_registry(t):
    query = reg_query(t, r"HKLM\Software\Microsoft\Windows\CurrentVersion")
    line = [l for l in query.splitlines() if l.strip().startswith("ProgramFilesDir ")]
    check(line, "no ProgramFilesDir in the registry: %r" % query)
    program_files = line[0].split("REG_SZ", 1)[1].strip()
    folder = unix_path(t.env, program_files + "\\ZubTest App")
    shutil.rmtree(folder, ignore_errors=True)
    try:
        with tempfile.TemporaryDirectory(prefix="zubwine-") as root:
            setup = make_with_script(t, root, "Path=ZubTest App\n")
            code, _ = install(t, setup, ["-s"], root)
            check(code == 0, "exit code %d" % code)
            check(os.path.isfile(os.path.join(folder, "data.txt")), "not in %s" % folder)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def test_tempmode_folder_is_gone_after_setup_ends(t):
    with tempfile.TemporaryDirectory(prefix="zubwine-") as root:
        setup = make_with_script(t, root, "TempMode\nSetup=tools\\marker.exe\n")
        out = os.path.join(root, "temp-marker.txt")
        code, _ = install(t, setup, ["-s"], root,
                          extra_env={"ZUBTEST_OUT": windows_path(out), "ZUBTEST_SLEEP": "1000"})
        check(code == 0, "exit code %d" % code)
        marker = read_marker(out, wait=False)
        check(marker is not None, "Setup was not waited for in temporary mode")
        cwd = values(marker, "cwd")[0]
        check(cwd.rsplit("\\", 1)[1].startswith("ZubSFX"), "Setup ran in %s" % cwd)
        check(sorted(values(marker, "file")) == ["data.txt", "tools"], "the folder held %s" % marker)
        check(not os.path.exists(unix_path(t.env, cwd)), "the temporary folder %s is still there" % cwd)


def temp_folders(t):
    found = set()
    for folder, dirs, _ in os.walk(os.path.join(t.env.prefix, "drive_c", "users")):
        found.update(os.path.join(folder, d) for d in dirs if d.startswith("ZubSFX"))
    return found


def test_tempmode_question_answered_no_installs_nothing(t):
    with tempfile.TemporaryDirectory(prefix="zubwine-") as root:
        setup = make_with_script(t, root, "TempMode=Run the demo now?@Demo\nSetup=tools\\marker.exe\n")
        out = os.path.join(root, "temp-marker.txt")
        before = temp_folders(t)
        run = t.env.spawn([WINE, setup], cwd=root, extra_env={"ZUBTEST_OUT": windows_path(out)})
        try:
            box = t.driver.ask("find Demo 60000")
            check(box.startswith("window "), "no question: %s" % box)
            texts = [line.split(" ", 9)[9] for line in t.driver.ask_list("controls " + box.split()[1])]
            check("Run the demo now?" in texts and "&No" in texts, "the question shows %s" % texts)
            t.driver.ask("press %s 7" % box.split()[1])  # IDNO
            run.wait(timeout=GUARD)
        finally:
            if run.poll() is None:
                run.kill()
                run.wait()
            t.env.children.remove(run)
        check(run.returncode == 255, "exit code %d, expected 255" % run.returncode)
        check(not os.path.exists(out), "Setup ran")
        check(temp_folders(t) == before, "a temporary folder was left: %s" % (temp_folders(t) - before))


def test_delete_removes_inside_the_destination_only(t):
    with tempfile.TemporaryDirectory(prefix="zubwine-") as root:
        dest = os.path.join(root, "dest")
        outside = os.path.join(root, "outside")
        for folder in (os.path.join(dest, "olddir", "deep"), outside):
            os.makedirs(folder)
        for rel in ("dest/old1.txt", "dest/old2.log", "dest/keep.txt", "dest/olddir/deep/x.txt",
                    "outside/old3.txt", "outside/precious.txt"):
            with open(os.path.join(root, rel), "w") as f:
                f.write(rel)
        os.chmod(os.path.join(dest, "old2.log"), 0o444)  # read-only: the attributes are cleared first
        script = ("Path=%s\nDelete=old*\nDelete=..\\outside\\*\nDelete=%s\\*\n"
                  % (windows_path(dest), windows_path(outside)))
        setup = make_with_script(t, root, script)
        code, _ = install(t, setup, ["-s"], root)
        check(code == 0, "exit code %d" % code)
        check(sorted(os.listdir(dest)) == ["data.txt", "keep.txt", "tools"], "destination %s" % os.listdir(dest))
        check(sorted(os.listdir(outside)) == ["old3.txt", "precious.txt"], "outside %s" % os.listdir(outside))


def test_delete_moves_a_file_in_use_aside_for_the_restart(t):
    """A running program's file (mapped as an image) cannot be deleted but can be
    renamed: it is moved to the first free numbered name and scheduled for
    deletion at restart. A file held open without delete sharing can be neither
    deleted nor renamed: it stays, and nothing else happens."""
    key = r"HKLM\System\CurrentControlSet\Control\Session Manager"
    for hold in ("holdimage", "hold"):
        with tempfile.TemporaryDirectory(prefix="zubwine-") as root:
            dest = os.path.join(root, "dest")
            os.makedirs(dest)
            busy = os.path.join(dest, "busy.exe")
            shutil.copy(t.marker, busy)
            with open(busy + ".0.tmp", "w") as f:  # taken: the next number is used
                f.write("older")
            t.env.run([WINE, "reg", "delete", key, "/v", "PendingFileRenameOperations", "/f"])
            setup = make_with_script(t, root, "Path=%s\nDelete=busy.exe\n" % windows_path(dest))
            held = t.driver.ask("%s %s" % (hold, windows_path(busy).replace("\\", "\\\\")))
            check(held == "ok", "%s: %s" % (hold, held))
            try:
                code, _ = install(t, setup, ["-s"], root)
            finally:
                t.driver.ask("release")
            check(code == 0, "exit code %d" % code)
            names = sorted(os.listdir(dest))
            pending = reg_query(t, key)
            t.env.run([WINE, "reg", "delete", key, "/v", "PendingFileRenameOperations", "/f"])
            print("        observed (%s): destination %s; restart deletions %r" % (
                hold, names, [l.strip() for l in pending.splitlines() if "PendingFile" in l]), flush=True)
            if hold == "holdimage":
                check("busy.exe" not in names and "busy.exe.1.tmp" in names, "not moved aside: %s" % names)
                check("busy.exe.1.tmp" in pending, "the restart deletion is not scheduled: %r" % pending)
            else:
                check("busy.exe" in names and "busy.exe.1.tmp" not in names, "destination %s" % names)


def utf16(text):
    return text.encode("utf-16-le").hex()


# A self-relative security descriptor: owner and group Administrators, a DACL
# giving Everyone full access.
def security_descriptor():
    admins = bytes([1, 2, 0, 0, 0, 0, 0, 5]) + (32).to_bytes(4, "little") + (544).to_bytes(4, "little")
    everyone = bytes([1, 1, 0, 0, 0, 0, 0, 1]) + (0).to_bytes(4, "little")
    ace = bytes([0, 0]) + (8 + len(everyone)).to_bytes(2, "little") + (0x1F01FF).to_bytes(4, "little") + everyone
    acl = bytes([2, 0]) + (8 + len(ace)).to_bytes(2, "little") + (1).to_bytes(2, "little") + bytes(2) + ace
    owner = 20
    group = owner + len(admins)
    dacl = group + len(admins)
    header = bytes([1, 0]) + (0x8004).to_bytes(2, "little") + owner.to_bytes(4, "little") + \
        group.to_bytes(4, "little") + bytes(4) + dacl.to_bytes(4, "little")
    return header + admins + admins + acl


def make_described(t, root, lines, name="setup.exe"):
    setup = os.path.join(root, name)
    made = subprocess.run([t.testarc, t.module, setup], input="\n".join(lines) + "\n", text=True,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=GUARD)
    check(made.returncode == 0, "zubtestarc: %s" % made.stdout)
    return setup


def test_acl_and_stm_blocks_apply_or_fail_with_their_message(t):
    M, C, A = "20210304050607.1234560", "20190102030405.0000000", "20200607080910.5000000"
    lines = [
        "F\ta\t20\t%s\t-\t-\t%s" % (M, b"plain".hex()),
        "S\tSTM\t%s\t%s" % (b"stream one".hex(), utf16(":s")),
        "F\tro.txt\t21\t%s\t%s\t%s\t%s" % (M, C, A, b"read-only".hex()),
        "S\tSTM\t%s\t%s" % (b"second".hex(), utf16(":notes:$DATA") + "41"),  # odd byte count: last byte unused
        # Wine maps a DACL onto the Unix mode (Everyone may write: not read-only),
        # so the descriptor goes to a file of its own.
        "F\tsecured.txt\t20\t%s\t-\t-\t%s" % (M, b"secured".hex()),
        "S\tACL\t%s\t" % security_descriptor().hex(),
        "S\tacl\t%s\t" % b"ignored: the name is case-sensitive".hex(),
        "F\tbad.txt\t20\t%s\t-\t-\t%s" % (M, b"bad".hex()),
        "S\tACL\t%s\t" % b"not a descriptor".hex(),
        "S\tSTM\t%s\t%s" % (b"evil".hex(), utf16("\\..\\..\\outside.txt")),  # no colon: not a stream
        "F\tlast.txt\t20\t%s\t-\t-\t%s" % (M, b"last".hex()),
    ]
    with tempfile.TemporaryDirectory(prefix="zubwine-") as root:
        setup = make_described(t, root, lines)
        dest = os.path.join(root, "dest")
        os.makedirs(dest)
        code, answered = install(t, setup, ["-s"], dest)
        check(code in (0, 1), "exit code %d" % code)
        for rel, data in (("a", b"plain"), ("ro.txt", b"read-only"), ("secured.txt", b"secured"), ("bad.txt", b"bad"),
                          ("last.txt", b"last")):
            with open(os.path.join(dest, rel), "rb") as f:
                check(f.read() == data, "%s differs" % rel)
        check(not os.path.exists(os.path.join(root, "outside.txt")), "a stream block wrote outside")
        stat = t.driver.ask("stat " + windows_path(os.path.join(dest, "ro.txt")).replace("\\", "\\\\")).split()
        check(int(stat[1], 16) & 1, "ro.txt lost its read-only attribute: %s" % stat)
        check(int(stat[4]) == windows_filetime(M), "ro.txt's write time changed: %s" % stat)
        # Wine keeps no alternate streams: "a:s" reaches the Unix file system as a
        # file of that name, beside "a". Nothing else may appear.
        files = set(os.listdir(dest)) - {"a:s", "ro.txt:notes:$DATA"}
        check(files == {"a", "bad.txt", "last.txt", "ro.txt", "secured.txt"}, "the destination holds %s" % files)
        streams = {}
        for rel in ("a", "ro.txt"):
            got = t.driver.ask("streams " + windows_path(os.path.join(dest, rel)).replace("\\", "\\\\"))
            streams[rel] = got
        a_stream = t.driver.ask("readstream " + windows_path(os.path.join(dest, "a")).replace("\\", "\\\\") + ":s")
        print("        observed: exit code %d, answered %s; streams %s; a:s %s" % (
            code, answered, streams, a_stream), flush=True)
        # The descriptor alone: applied (exit code 0) or refused by the system (the
        # failure path: message 996, which has no text, and exit code 1).
        good = make_described(t, root, lines[4:6] + lines[-1:], name="good.exe")
        good_dest = os.path.join(root, "good-dest")
        os.makedirs(good_dest)
        good_code, good_answered = install(t, good, ["-s"], good_dest)
        print("        observed: a valid descriptor %s" % (
            "applied" if good_code == 0 else "refused, exit code %d" % good_code), flush=True)
        check(good_code in (0, 1) and not good_answered, "valid descriptor: exit code %d, %s" % (good_code, good_answered))
        check(sorted(os.listdir(good_dest)) == ["last.txt", "secured.txt"], "good: %s" % os.listdir(good_dest))
        if a_stream.startswith("data "):
            check(bytes.fromhex(a_stream[5:]) == b"stream one", "a:s holds %s" % a_stream)
        else:
            # Wine has no alternate streams on this file system: the stream cannot be
            # created, which the module reports as "Cannot create %s" with code 9.
            check(code == 9 or "error box" in answered, "the failed stream was not reported")


def windows_filetime(stamp):
    import calendar
    seconds = calendar.timegm(time.strptime(stamp[:14], "%Y%m%d%H%M%S"))
    return FILETIME_UNIX + seconds * 10**7 + int(stamp[15:22])


def test_windows_attributes_and_the_three_times(t):
    M, C, A = "20210304050607.1234560", "20190102030405.0000000", "20200607080910.5000000"
    lines = [
        "D\tempty\t10\t%s" % M,
        "D\tfolder\t12\t%s" % M,  # hidden folder
        "F\tfolder\\hidden.txt\t22\t%s\t%s\t%s\t%s" % (M, C, A, b"h".hex()),
        "F\tsystem.txt\t24\t%s\t%s\t%s\t%s" % (M, C, A, b"s".hex()),
        "F\treadonly.txt\t21\t%s\t%s\t%s\t%s" % (M, C, A, b"r".hex()),
        "F\tplain.txt\t20\t%s\t%s\t%s\t%s" % (M, C, A, b"p".hex()),
    ]
    for name, runner_name in (("setup.exe", "wide"), (NINE_X, "9x")):
        with tempfile.TemporaryDirectory(prefix="zubwine-") as root:
            setup = make_described(t, root, lines, name=name)
            dest = os.path.join(root, "dest")
            os.makedirs(dest)
            code, answered = install(t, setup, ["-s"], dest)
            check(code == 0, "%s: exit code %d %s" % (runner_name, code, answered))
            observed = {}
            for rel in ("empty", "folder", "folder\\hidden.txt", "system.txt", "readonly.txt", "plain.txt"):
                got = t.driver.ask("stat " + windows_path(os.path.join(dest, rel.replace("\\", "/"))).replace(
                    "\\", "\\\\")).split()
                check(got[0] == "stat", "%s: %s: %s" % (runner_name, rel, got))
                observed[rel] = (int(got[1], 16), int(got[2]), int(got[3]), int(got[4]))
            print("        observed (%s): %s" % (runner_name, observed), flush=True)
            for rel, attr in (("folder\\hidden.txt", 0x2), ("system.txt", 0x4), ("readonly.txt", 0x1),
                              ("plain.txt", 0x0), ("folder", 0x12)):
                check(observed[rel][0] & 0x17 == attr, "%s: %s attributes %x, expected %x" % (
                    runner_name, rel, observed[rel][0], attr))
            # The module restores the modification time only (creation and access
            # times stay off, as for every run); a folder gets its time when it is
            # made, which the files written into it then change. Folder times are
            # set on the NT family only.
            timed = ["system.txt", "readonly.txt", "plain.txt", "folder\\hidden.txt"]
            if runner_name == "wide":
                timed.append("empty")
            for rel in timed:
                check(observed[rel][3] == windows_filetime(M), "%s: %s write time %d" % (runner_name, rel, observed[rel][3]))


def test_windows_names_are_made_safe_and_stay_inside(t):
    names = ["CON", "nul.txt", "Aux", "a:b.txt", "dots...", "space ", "sub\\COM1.log", "..\\up.txt",
             "C:\\abs.txt", "\\\\server\\share\\unc.txt", "caf\u00e9 \u65e5\u672c.txt", "sub\\\u0424\u0430\u0439\u043b"]
    lines = ["F\t%s\t20\t-\t-\t-\t%s" % (n, ("#%d" % i).encode().hex()) for i, n in enumerate(names)]
    with tempfile.TemporaryDirectory(prefix="zubwine-") as root:
        setup = make_described(t, root, lines)
        dest = os.path.join(root, "dest")
        os.makedirs(dest)
        code, answered = install(t, setup, ["-s"], dest)
        got = {}
        for folder, _, files in os.walk(dest):
            for f in files:
                with open(os.path.join(folder, f), "rb") as fh:
                    got[os.path.relpath(os.path.join(folder, f), dest)] = fh.read().decode()
        print("        observed: exit code %d, %s" % (code, sorted(got.items(), key=lambda kv: kv[1])), flush=True)
        outside = sorted(set(os.listdir(root)) - {"dest", "setup.exe"})
        check(not outside, "written outside the destination: %s" % outside)
        contents = sorted(got.values(), key=lambda v: int(v[1:]))
        check(contents == ["#%d" % i for i in range(len(names))], "entries lost: %s" % sorted(got.items()))
        check(got.get("caf\u00e9 \u65e5\u672c.txt") == "#10" and got.get("sub/\u0424\u0430\u0439\u043b") == "#11",
              "Unicode names changed: %s" % got)
        check(code == 0, "exit code %d %s" % (code, answered))


class Session:
    def __init__(self, bin_dir, build_dir):
        self.bin_dir = bin_dir
        self.zubpak = os.path.join(bin_dir, "zubpak")
        self.testarc = os.path.join(bin_dir, "zubtestarc")
        self.module = os.path.join(bin_dir, "zubsfx.exe")
        self.driver_exe = os.path.join(bin_dir, "zubdriver.exe")
        self.marker = os.path.join(bin_dir, "zubmarker.exe")
        for path in (self.zubpak, self.testarc, os.path.join(bin_dir, "zubsfx"), self.module, self.driver_exe,
                     self.marker):
            if not os.path.isfile(path):
                raise Unavailable("%s is not built" % path)
        self.env = WineEnv(os.path.join(build_dir, "wine-prefix"))
        self.driver = None

    def start(self):
        self.env.start()
        for exe in (NINE_X, "setup9x.part1.exe"):
            self.env.run([WINE, "reg", "add", r"HKCU\Software\Wine\AppDefaults" + "\\" + exe,
                          "/v", "Version", "/d", "win98", "/f"])
        self.driver = Driver(self.env, self.driver_exe)

    def stop(self):
        if self.driver is not None:
            self.driver.quit()
        self.env.stop()


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    try:
        session = Session(os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]))
    except Unavailable as e:
        print("skipped: %s" % e)
        return SKIP
    only = sys.argv[3:]  # names of tests to run (a part of the name is enough)
    tests = [(name, fn) for name, fn in globals().items()
             if name.startswith("test_") and (not only or any(o in name for o in only))]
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
    print("%d passed, %d failed in %.0f s" % (passed, failed, time.monotonic() - started))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
