#!/usr/bin/env python3
"""The prompt dialogs of the Windows module under Wine, driven by the dialog
driver: what each returns for each of its buttons and for closing it, and what
the run then does. Usage: test_dialogs.py BIN_DIR BUILD_DIR

Most cases run the installer with -s: the start window stays hidden, so its
HTML view is never waited for, and the prompts come straight from the
extraction. The license cases take the view's path (no browser engine under
Wine: the plain text appears after the view's 10-second limit)."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_windows import (SKIP, Session, check, driver_path, make_installer, windows_path,  # noqa: E402
                          parse_control, unescape)
from wine_env import WINE, Unavailable  # noqa: E402

ES_PASSWORD = 0x20
ES_READONLY = 0x800


class Run:
    """One installer process, always ended and forgotten at the end."""

    def __init__(self, t, argv, cwd, extra_env=None):
        self.t = t
        self.p = t.env.spawn([WINE] + argv, cwd=cwd, extra_env=extra_env)
        self.log = ""  # the log, when the run stopped with the window open

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self.p.poll() is None:
            self.p.kill()
            self.p.wait()
        self.t.env.children.remove(self.p)

    def dialog(self, title):
        found = self.t.driver.ask("find %s 60000" % title)
        check(found.startswith("window "), "no %r dialog: %s (process %s)" % (title, found, self.p.poll()))
        return found.split()[1]

    def controls(self, hwnd):
        return {c[0]: c for c in map(parse_control, self.t.driver.ask_list("controls " + hwnd))}

    def press(self, hwnd, button):
        self.t.driver.ask("press %s %d" % (hwnd, button))
        gone = self.t.driver.ask("gone %s 60000" % hwnd)
        check(gone == "ok", "the dialog stays open after %d: %s" % (button, gone))

    def close(self, hwnd):
        self.t.driver.ask("close " + hwnd)
        gone = self.t.driver.ask("gone %s 60000" % hwnd)
        check(gone == "ok", "the dialog stays open after closing it: %s" % gone)

    def screenshot(self, name):
        self.t.driver.ask("pump 300")
        os.makedirs(self.t.screens, exist_ok=True)
        self.t.env.screenshot(os.path.join(self.t.screens, name + ".png"))

    def end(self, title="Zubpak self-extracting archive", box_title="Error", close="Close"):
        """Waits for the process to end. A stop after a prompt shows the start
        window with its log and Close (the user reads why it stopped): press it."""
        deadline = time.monotonic() + 120
        while self.p.poll() is None and time.monotonic() < deadline:
            box = self.t.driver.ask("find %s 100" % box_title)  # the summary after errors
            if box.startswith("window "):
                self.t.driver.ask("press %s 1" % box.split()[1])
            found = self.t.driver.ask("find %s 300" % title)
            if found.startswith("window "):
                hwnd = found.split()[1]
                button = self.controls(hwnd).get(1)
                if button is not None and button[2].startswith(close):
                    self.log = unescape(self.t.driver.ask("richtext %s 103" % hwnd)[5:])
                    self.t.driver.ask("press %s 1" % hwnd)
        if self.p.poll() is None:
            self.screenshot("hang")  # what kept it waiting, for the person reading the failure
        self.p.wait(timeout=30)
        return self.p.returncode


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def installer(t, root, options=(), files=None, script=None, name="setup.exe"):
    """An installer of files (relative path -> bytes) under root/src."""
    src = os.path.join(root, "src")
    files = files or {"pkg/a.txt": b"new a\r\n", "pkg/b.txt": b"new b, a little longer\r\n"}
    for rel, data in files.items():
        write(os.path.join(src, rel), data)
    argv = [t.zubpak, "create", "--sfx", t.module] + list(options)
    if script is not None:
        write(os.path.join(root, "script.txt"), script.encode())
        argv += ["--script", os.path.join(root, "script.txt")]
    argv += [os.path.join(root, name), "pkg"]
    made = subprocess.run(argv, cwd=src, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
    check(made.returncode == 0, "zubpak create: %s" % made.stdout.decode(errors="replace"))
    return os.path.join(root, name), files


def listing(folder):
    out = []
    for base, _, names in os.walk(folder):
        out += [os.path.relpath(os.path.join(base, n), folder) for n in names]
    return sorted(out)


# -- password ---------------------------------------------------------------

def test_password_is_asked_once_hidden_and_cancel_stops(t):
    for answer in ("ok", "cancel", "close"):
        with tempfile.TemporaryDirectory(prefix="zubdlg-") as root:
            setup, files = installer(t, root, ["--password", "s3cret"])
            dest = os.path.join(root, "dest")
            os.makedirs(dest)
            with Run(t, [setup, "-s"], dest) as run:
                hwnd = run.dialog("Enter password")
                controls = run.controls(hwnd)
                check(controls[101][3] & ES_PASSWORD, "the password box echoes: style %x" % controls[101][3])
                check("a.txt" in controls[102][2], "the entry's name is not shown: %r" % controls[102][2])
                # A silent run's start window stays hidden behind its prompt.
                shown = t.driver.ask("find Zubpak self-extracting archive 300")
                check(shown.startswith("error"), "the start window of a silent run is shown: %s" % shown)
                if answer == "ok":
                    t.driver.ask("settext %s 101 s3cret" % hwnd)
                    run.screenshot("password")
                    run.press(hwnd, 1)
                elif answer == "cancel":
                    run.press(hwnd, 2)
                else:
                    run.close(hwnd)
                # Two encrypted entries, one question: no second dialog comes.
                code = run.end()
            if answer == "ok":
                check(code == 0, "OK: exit code %d, log %r" % (code, run.log))
                for rel, data in files.items():
                    check(read(os.path.join(dest, rel)) == data, "%s differs" % rel)
            else:
                # The dialog's 0 marks the run cancelled and abandons the archive
                # with "Wrong password" as an error line, so the run ends as one
                # with errors (1), or as a user break (255) when the cancel poll
                # comes first; never as a success, and with nothing written.
                check(code in (1, 255), "%s: exit code %d, expected 1 or 255" % (answer, code))
                check(listing(dest) == [], "%s: files were written: %s" % (answer, listing(dest)))
                check(run.log == "" or "Wrong password for pkg\\a.txt" in run.log, "%s: log %r" % (answer, run.log))


def test_password_dialog_speaks_the_catalogue(t):
    """A German catalogue in the installer: the prompt's title and texts are
    replaced through the catalogue's dialog hook."""
    catalogue = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples", "de.msg")
    with tempfile.TemporaryDirectory(prefix="zubdlg-") as root:
        setup, _ = installer(t, root, ["--password", "pw", "--messages", catalogue])
        dest = os.path.join(root, "dest")
        os.makedirs(dest)
        with Run(t, [setup, "-s"], dest) as run:
            hwnd = run.dialog("Passwort eingeben")
            texts = [c[2] for c in run.controls(hwnd).values()]
            # The catalogue is UTF-8; the dialogs' 8-bit calls show its letters
            # outside ASCII as written, not as their UTF-8 bytes.
            check("&Passwort für die verschlüsselte Datei:" in texts and "Abbrechen" in texts,
                  "texts not replaced, or not as written: %s" % texts)
            run.screenshot("password-de")
            run.press(hwnd, 2)
            code = run.end("Selbstentpackendes Zubpak-Archiv", "Fehler", "Schließen")
        check(code in (1, 255) and listing(dest) == [], "cancel: exit code %d, files %s" % (code, listing(dest)))


# -- next volume ------------------------------------------------------------

def make_volumes(t, root):
    big = bytes((i * 7919) % 251 for i in range(1500000))
    setup, files = installer(t, root, ["--method", "store", "--volume-size", "640k"],
                             files={"pkg/big.bin": big, "pkg/z.txt": b"last"})
    parts = [n for n in os.listdir(root) if re.fullmatch(r"setup\.part\d+\.(zub|exe)", n)]
    check(len(parts) >= 2, "volumes: %r" % parts)
    last = max(parts, key=lambda n: int(re.search(r"\d+", n).group()))
    first = min(parts, key=lambda n: int(re.search(r"\d+", n).group()))
    moved = os.path.join(root, "elsewhere", "last.bin")
    os.makedirs(os.path.dirname(moved))
    os.rename(os.path.join(root, last), moved)
    return os.path.join(root, first), last, moved, files


def test_next_volume_takes_the_typed_path_and_cancel_stops(t):
    for answer in ("ok", "cancel", "close"):
        with tempfile.TemporaryDirectory(prefix="zubdlg-") as root:
            first, last, moved, files = make_volumes(t, root)
            dest = os.path.join(root, "dest")
            os.makedirs(dest)
            with Run(t, [first, "-s"], dest) as run:
                hwnd = run.dialog("Next volume is required")
                asked = run.controls(hwnd)[101][2]
                check(asked.endswith("\\" + last), "the missing volume is not named: %r" % asked)
                if answer == "ok":
                    t.driver.ask("settext %s 101 %s" % (hwnd, driver_path(moved)))
                    run.screenshot("next-volume")
                    run.press(hwnd, 1)
                elif answer == "cancel":
                    run.press(hwnd, 2)
                else:
                    run.close(hwnd)
                code = run.end()
            if answer == "ok":
                check(code == 0, "OK: exit code %d, log %r" % (code, run.log))
                for rel, data in files.items():
                    check(read(os.path.join(dest, rel)) == data, "%s differs" % rel)
            else:
                check(code not in (0, 1), "%s: exit code %d, expected a failure" % (answer, code))
                check(not os.path.exists(os.path.join(dest, "pkg", "z.txt")), "%s: z.txt written" % answer)
                left = [n for n in listing(dest) if n != "pkg/big.bin" or read(os.path.join(dest, n)) != files[n]]
                check(left == [], "%s: a partial file was left: %s" % (answer, left))


def test_next_volume_browse_opens_the_file_chooser(t):
    with tempfile.TemporaryDirectory(prefix="zubdlg-") as root:
        first, _, _, _ = make_volumes(t, root)
        dest = os.path.join(root, "dest")
        os.makedirs(dest)
        with Run(t, [first, "-s"], dest) as run:
            hwnd = run.dialog("Next volume is required")
            before = run.controls(hwnd)[101][2]
            t.driver.ask("press %s 102" % hwnd)
            chooser = run.dialog("Next volume")
            run.screenshot("next-volume-chooser")
            run.press(chooser, 2)
            check(run.controls(hwnd)[101][2] == before, "cancelling the chooser changed the name")
            run.press(hwnd, 2)
            check(run.end() not in (0, 1), "Cancel after Browse did not stop the run")


# -- replace and rename -----------------------------------------------------

OLD = {"pkg/a.txt": b"mine a", "pkg/b.txt": b"mine b"}


def replace_run(t, answers, script=None):
    """Runs an installer over a destination holding OLD; answers is a list of
    callables, one per replace dialog expected, each given (run, hwnd). Returns
    (exit code, the destination's files)."""
    with tempfile.TemporaryDirectory(prefix="zubdlg-") as root:
        setup, files = installer(t, root, script=script)
        dest = os.path.join(root, "dest")
        for rel, data in OLD.items():
            write(os.path.join(dest, rel), data)
        with Run(t, [setup, "-s"], dest) as run:
            for answer in answers:
                answer(run, run.dialog("Confirm file replace"))
            code = run.end()
        got = {rel: read(os.path.join(dest, rel)) for rel in listing(dest)}
        return code, got, files, run.log


def button(number):
    return lambda run, hwnd: run.press(hwnd, number)


def test_replace_answers_for_each_button(t):
    new = {"pkg/a.txt": b"new a\r\n", "pkg/b.txt": b"new b, a little longer\r\n"}
    cases = [
        ("Yes twice", [button(108), button(108)], 0, new),
        ("No twice", [button(109), button(109)], 0, OLD),
        ("Yes, then No", [button(108), button(109)], 0, {"pkg/a.txt": new["pkg/a.txt"], "pkg/b.txt": OLD["pkg/b.txt"]}),
        ("Yes to all asks once", [button(111)], 0, new),
        ("No to all asks once", [button(112)], 0, OLD),
        ("Cancel", [button(113)], 255, {"pkg/a.txt": OLD["pkg/a.txt"], "pkg/b.txt": OLD["pkg/b.txt"]}),
        ("closing the window", [lambda run, hwnd: run.close(hwnd)], 255, OLD),
    ]
    for name, answers, want_code, want_files in cases:
        code, got, _, log = replace_run(t, answers)
        check(code == want_code, "%s: exit code %d, expected %d; log %r" % (name, code, want_code, log))
        check(got == want_files, "%s: the destination holds %s" % (name, got))


def test_replace_shows_both_files_and_rename_comes_back_after_cancel(t):
    shown = {}

    def look_then_rename(run, hwnd):
        shown.update(run.controls(hwnd))
        run.screenshot("replace")
        t.driver.ask("press %s 110" % hwnd)
        rename = run.dialog("Rename")
        controls = run.controls(rename)
        check(controls[101][3] & ES_READONLY, "the old name is editable")
        check(controls[101][2] == controls[102][2] and controls[102][2].endswith("pkg\\a.txt"),
              "rename offers %r / %r" % (controls[101][2], controls[102][2]))
        run.screenshot("rename")
        run.press(rename, 2)  # Cancel: the replace dialog comes back
        again = run.dialog("Confirm file replace")
        t.driver.ask("press %s 110" % again)
        rename = run.dialog("Rename")
        old = run.controls(rename)[102][2]
        t.driver.ask("settext %s 102 %s" % (rename, (old[:-len("a.txt")] + "renamed-a.txt").replace("\\", "\\\\")))
        run.press(rename, 1)

    code, got, files, log = replace_run(t, [look_then_rename, button(109)])
    check(code == 0, "exit code %d; log %r" % (code, log))
    check(got == {"pkg/a.txt": OLD["pkg/a.txt"], "pkg/b.txt": OLD["pkg/b.txt"],
                  "pkg/renamed-a.txt": files["pkg/a.txt"]}, "after Rename the destination holds %s" % got)
    check(shown[101][2].endswith("pkg\\a.txt"), "the existing file's name: %r" % shown[101][2])
    check(shown[104][2] == "6 bytes", "the existing file's size: %r" % shown[104][2])
    check(shown[105][2] == "7 bytes", "the new file's size: %r" % shown[105][2])
    for cid in (106, 107):
        check(re.match(r"modified on \S+ \S+", shown[cid][2]), "control %d shows %r" % (cid, shown[cid][2]))


def test_replace_groups_large_sizes(t):
    shown = {}

    def look(run, hwnd):
        shown.update(run.controls(hwnd))
        run.press(hwnd, 109)

    with tempfile.TemporaryDirectory(prefix="zubdlg-") as root:
        big = bytes(1234567)
        setup, _ = installer(t, root, ["--method", "store"], files={"pkg/big.bin": big})
        dest = os.path.join(root, "dest")
        write(os.path.join(dest, "pkg", "big.bin"), bytes(2345678))
        with Run(t, [setup, "-s"], dest) as run:
            look(run, run.dialog("Confirm file replace"))
            code = run.end()
    check(code == 0, "exit code %d" % code)
    check(shown[104][2] == "2,345,678 bytes", "existing size %r" % shown[104][2])
    check(shown[105][2] == "1,234,567 bytes", "new size %r" % shown[105][2])


# -- cancel during a long extraction ----------------------------------------

def test_cancel_during_extraction_ends_with_255_and_no_partial_file(t):
    """The first file is logged, then the replace question holds the extraction
    at a known point while Cancel is pressed in the start window; after Yes the
    large file that follows is not started or not finished."""
    with tempfile.TemporaryDirectory(prefix="zubdlg-") as root:
        big = bytes((i * 31 + i // 4093) % 256 for i in range(40 * 1024 * 1024))
        files = {"pkg/a.txt": b"first", "pkg/b.txt": b"second", "pkg/c-big.bin": big}
        setup, _ = installer(t, root, ["--method", "store"], files=files)
        dest = os.path.join(root, "dest")
        write(os.path.join(dest, "pkg", "b.txt"), b"mine")
        with Run(t, [setup], dest) as run:
            window = run.dialog("Zubpak self-extracting archive")
            t.driver.ask("settext %s 101 %s" % (window, driver_path(dest)))
            t.driver.ask("press %s 1" % window)
            replace = run.dialog("Confirm file replace")
            log = unescape(t.driver.ask("richtext %s 103" % window)[5:])
            check("Extracting pkg\\a.txt" in log, "the first file is not in the log: %r" % log)
            run.screenshot("start-window-during")
            t.driver.ask("press %s 2" % window)  # Cancel while the extraction waits
            t.driver.ask("pump 300")
            run.press(replace, 108)
            # The run stops: at the next file, or (when the cancel poll sees it
            # first) with the window waiting for Close, which end() presses.
            code = run.end()
        check(code == 255, "exit code %d, expected 255" % code)
        check(read(os.path.join(dest, "pkg", "a.txt")) == b"first", "the first file is wrong")
        check(not os.path.exists(os.path.join(dest, "pkg", "c-big.bin")), "a partial large file was left")
        check([n for n in listing(dest) if n.endswith(".tmp")] == [], "temporary files left: %s" % listing(dest))


# -- license (the HTML view's fallback) -------------------------------------

LICENSE_SCRIPT = "Silent=2\nTitle=Setup of Things\nLicense=Terms of use\n{\n<p>Be <b>nice</b>.</p>Really &amp; truly.\n}\n"


def test_license_accepted_and_declined(t):
    for answer in (1, 2):
        with tempfile.TemporaryDirectory(prefix="zubdlg-") as root:
            setup, files = installer(t, root, script=LICENSE_SCRIPT)
            dest = os.path.join(root, "dest")
            os.makedirs(dest)
            with Run(t, [setup], dest) as run:
                hwnd = run.dialog("Terms of use")
                # The dialog answers while the view waits for a browser that never
                # loads a document; then the plain text appears in control 101.
                info = t.driver.ask("info " + hwnd)
                check(info.startswith("info ") and info.split()[7] == "1", "not visible meanwhile: %s" % info)
                deadline = time.monotonic() + 60
                text = ""
                while "Be nice" not in text and time.monotonic() < deadline:
                    t.driver.ask("pump 200")
                    text = run.controls(hwnd)[101][2]
                check(text.rstrip(" ") == "Be nice.\r\n\r\nReally truly.", "the license reads %r" % text)
                if answer == 1:
                    run.screenshot("license")
                run.press(hwnd, answer)  # accepted, Silent=2 installs at once
                code = run.end("Setup of Things")
            if answer == 1:
                check(code == 0, "accepted: exit code %d" % code)
                for rel, data in files.items():
                    check(read(os.path.join(dest, rel)) == data, "accepted: %s differs" % rel)
            else:
                check(code == 255, "declined: exit code %d, expected 255" % code)
                check(listing(dest) == [], "declined: files were written: %s" % listing(dest))


# -- DLLs planted beside the installer ----------------------------------------

# System libraries an installer loads or gets through the system's own
# libraries; a DLL of the same name in the Downloads folder must never be loaded.
PLANTED = ("comctl32", "riched20", "riched32", "uxtheme", "version")


def plant(t, folder):
    """Copies our marker DLL into folder under each planted name; returns the
    environment that makes Wine prefer a native DLL of those names."""
    check(os.path.isfile(t.planted_dll) and os.path.isfile(t.load_library),
          "%s or %s is not built (./dev build)" % (t.planted_dll, t.load_library))
    for name in PLANTED:
        shutil.copy(t.planted_dll, os.path.join(folder, name + ".dll"))
    return {"WINEDLLOVERRIDES": t.env.env["WINEDLLOVERRIDES"] + ";" + ",".join(PLANTED) + "=n,b"}


def planted_loads(*folders):
    return sorted(n for folder in folders for n in os.listdir(folder) if n.startswith("planted-"))


def wait_for_text(t, run, hwnd, control, words):
    deadline = time.monotonic() + 60
    text = ""
    while words not in text and time.monotonic() < deadline:
        t.driver.ask("pump 200")
        text = run.controls(hwnd).get(control, (0, "", ""))[2]
    check(words in text, "control %d reads %r" % (control, text))


def test_no_dll_is_loaded_from_the_installers_folder(t):
    """The installer's folder (also the working folder, as when it is started
    from Downloads) holds a DLL of ours under the name of each system library,
    and Wine prefers a native DLL of those names: silent, through the start
    window, with the password and with the license, none is ever loaded."""
    with tempfile.TemporaryDirectory(prefix="zubplant-") as root:
        # First, that the planted DLLs are found at all: a program in that folder
        # loading "riched20.dll" by its bare name gets ours.
        env = plant(t, root)
        probe = os.path.join(root, "probe.exe")
        shutil.copy(t.load_library, probe)
        code, out = t.env.run([WINE, probe, "riched20.dll"], cwd=root, extra_env=env)
        check(code == 0 and planted_loads(root) == ["planted-riched20.dll"],
              "the probe did not load the planted DLL: exit %d, %s, %r" % (code, planted_loads(root), out))
    cases = [("silent", ["-s"], [], None), ("start window", [], [], None),
             ("password", ["-s"], ["--password", "s3cret"], None), ("license", [], [], LICENSE_SCRIPT)]
    for name, switches, options, script in cases:
        with tempfile.TemporaryDirectory(prefix="zubplant-") as root:
            setup, files = installer(t, root, options, script=script)
            dest = os.path.join(root, "dest")
            env = plant(t, root)
            with Run(t, [setup, "-d" + windows_path(dest)] + switches, root, extra_env=env) as run:
                if name == "start window":
                    hwnd = run.dialog("Zubpak self-extracting archive")
                    wait_for_text(t, run, hwnd, 103, "Press Install")
                    run.press(hwnd, 1)
                elif name == "password":
                    hwnd = run.dialog("Enter password")
                    t.driver.ask("settext %s 101 s3cret" % hwnd)
                    run.press(hwnd, 1)
                elif name == "license":
                    hwnd = run.dialog("Terms of use")
                    wait_for_text(t, run, hwnd, 101, "Be nice")
                    run.press(hwnd, 1)
                code = run.end("Setup of Things" if script else "Zubpak self-extracting archive")
            check(code == 0, "%s: exit code %d, log %r" % (name, code, run.log))
            for rel, data in files.items():
                check(read(os.path.join(dest, rel)) == data, "%s: %s differs" % (name, rel))
            check(planted_loads(root, dest) == [], "%s: planted DLLs were loaded: %s" % (name, planted_loads(root, dest)))


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    try:
        session = Session(os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]))
    except Unavailable as e:
        print("skipped: %s" % e)
        return SKIP
    only = os.environ.get("ZUB_ONLY")
    tests = [(name, fn) for name, fn in globals().items()
             if name.startswith("test_") and (not only or only in name)]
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
