#!/usr/bin/env python3
"""The installer on a terminal, driven through a pseudo-terminal as a person
would: it shows its text, asks for the destination and whether to install,
answers the replace question, and treats "n", end of input and Ctrl-C as
Cancel. Usage: test_terminal.py BIN_DIR (the folder with zubpak and zubsfx)."""

import fcntl
import os
import pty
import re
import select
import struct
import subprocess
import sys
import tempfile
import termios
import time

TIMEOUT = 60  # a guard against a hang, not a measure of speed
BIN = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/bin")
ZUBPAK = os.path.join(BIN, "zubpak")
ZUBSFX = os.path.join(BIN, "zubsfx")


class Failure(Exception):
    pass


class Skip(Exception):
    pass


class Session:
    """One run of a program on a fresh pseudo-terminal, as its controlling terminal."""

    def __init__(self, argv, cwd, env=None, size=None):
        """env: variables to set (None as a value removes one); size: (rows, columns)."""
        pid, fd = pty.fork()
        if pid == 0:
            try:
                os.chdir(cwd)
                if size:
                    fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", size[0], size[1], 0, 0))
                environment = dict(os.environ, **(env or {}))
                environment = {k: v for k, v in environment.items() if v is not None}
                os.execve(argv[0], argv, environment)
            finally:
                os._exit(127)
        self.pid, self.fd = pid, fd
        self.output = b""
        self.seen = 0  # what expect() has consumed
        self.status = None

    def _read(self, deadline):
        """Reads what is there; False at the end of the output."""
        ready, _, _ = select.select([self.fd], [], [], max(0.0, min(0.2, deadline - time.monotonic())))
        if not ready:
            return True
        try:
            data = os.read(self.fd, 65536)
        except OSError:  # EIO once the program has gone
            return False
        self.output += data
        return bool(data)

    def expect(self, pattern):
        """Waits for a regular expression (bytes) in the output not consumed yet."""
        deadline = time.monotonic() + TIMEOUT
        while True:
            match = re.compile(pattern).search(self.output, self.seen)
            if match:
                self.seen = match.end()
                return match
            if time.monotonic() > deadline or not self._read(deadline):
                raise Failure("did not see %r; output so far:\n%s" % (pattern, self.text()))

    def send(self, data):
        os.write(self.fd, data)

    def wait(self):
        """Reads to the end and returns the exit code (killing the run after the guard time)."""
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline and self._read(deadline):
            pass
        for _ in range(TIMEOUT * 10):
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid == self.pid:
                break
            if time.monotonic() > deadline:
                os.kill(self.pid, 9)
                os.waitpid(self.pid, 0)
                os.close(self.fd)
                raise Failure("no end after %d s; output:\n%s" % (TIMEOUT, self.text()))
            time.sleep(0.1)
        os.close(self.fd)
        if os.WIFSIGNALED(status):
            raise Failure("killed by signal %d; output:\n%s" % (os.WTERMSIG(status), self.text()))
        return os.WEXITSTATUS(status)

    def text(self):
        return self.output.decode("utf-8", "replace")


def write(path, content, mode=0o644):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(content if isinstance(content, bytes) else content.encode())
    os.chmod(path, mode)


def read(path):
    with open(path, "rb") as f:
        return f.read().decode()


def listing(folder):
    """Every path below folder, relative, sorted."""
    found = []
    for top, dirs, files in os.walk(folder):
        for name in dirs + files:
            found.append(os.path.relpath(os.path.join(top, name), folder))
    return sorted(found)


# Where the renderer may switch bold or underline on or off.
STYLE = rb"(?:\x1b\[[0-9;]*m)?"

PACKAGE = {"pkg/a.txt": "new a", "pkg/sub/b.txt": "new b", "pkg/run.sh": "#!/bin/sh\necho hi\n"}
PACKAGE_PATHS = ["pkg", "pkg/a.txt", "pkg/run.sh", "pkg/sub", "pkg/sub/b.txt"]


def make_installer(root, files=PACKAGE, name="setup.run", script=None, extra=()):
    """An installer in root made by zubpak from files under root/src, with an
    installer script when one is given and zubpak's extra options."""
    src = os.path.join(root, "src")
    for rel, content in files.items():
        write(os.path.join(src, rel), content, 0o755 if rel.endswith(".sh") else 0o644)
    installer = os.path.join(root, name)
    options = list(extra)
    if script is not None:
        write(os.path.join(root, "script.txt"), script)
        options += ["--script", os.path.join(root, "script.txt")]
    made = subprocess.run([ZUBPAK, "create", "--sfx", ZUBSFX] + options + [installer, "pkg"], cwd=src,
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=TIMEOUT)
    if made.returncode != 0:
        raise Failure("zubpak create failed: %r" % made.stderr)
    return installer


def empty_folder(root, name):
    folder = os.path.realpath(os.path.join(root, name))
    os.makedirs(folder)
    return folder


def start(installer, cwd, env=None, size=None):
    return Session([installer], cwd, env, size)


def save_screen(name, session):
    """Keeps what the terminal showed under build/ for a person to look at."""
    folder = os.path.join(BIN, "..", "terminal-screens")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name + ".txt"), "wb") as f:
        f.write(session.output)


def private_env(root):
    """HOME, TMPDIR and the XDG folders of one test."""
    env = {"HOME": empty_folder(root, "home"), "TMPDIR": empty_folder(root, "tmp")}
    env["XDG_CONFIG_HOME"] = os.path.join(env["HOME"], ".config")
    env["XDG_DATA_HOME"] = os.path.join(env["HOME"], ".local/share")
    return env


def accept_defaults(s):
    """Keeps the offered destination and answers Install with y."""
    s.expect(rb"Destination folder \[[^\]]*\]: ")
    s.send(b"\n")
    s.expect(re.escape(b"Install? [Y/n] "))
    s.send(b"y\n")


def check(condition, message, session=None):
    if not condition:
        raise Failure(message + ("\noutput:\n" + session.text() if session else ""))


# --- the cases ---------------------------------------------------------------

def test_install_into_a_sub_folder(root):
    installer = make_installer(root)
    cwd = empty_folder(root, "run")
    s = start(installer, cwd)
    # a title, then the default text as a list, its key's name in bold when styled
    s.expect(rb"\S[^\r\n]*\r\n(\r\n)+  \* Press " + STYLE + b"Enter" + STYLE + b" at the destination prompt")
    s.expect(re.escape(b"Destination folder [" + cwd.encode() + b"]: "))
    s.send(b"target/inner\n")
    s.expect(re.escape(b"Install? [Y/n] "))
    s.send(b"y\n")
    code = s.wait()
    check(code == 0, "exit code %d" % code, s)
    check(s.output.count(b"Extracting ") == len(PACKAGE_PATHS), "one log line per entry", s)
    dest = os.path.join(cwd, "target", "inner")
    check(listing(dest) == PACKAGE_PATHS, "installed: %r" % listing(dest))
    for rel, content in PACKAGE.items():
        check(read(os.path.join(dest, rel)) == content, rel + " differs")
    check(os.stat(os.path.join(dest, "pkg/run.sh")).st_mode & 0o100, "run.sh lost its execute bit")
    check(listing(cwd)[:2] == ["target", "target/inner"] and len(listing(cwd)) == 2 + len(PACKAGE_PATHS),
          "outside the chosen folder: %r" % listing(cwd))


def test_cancel_answers(root):
    """n, end of input and Ctrl-C at either question: exit 255 and nothing written."""
    installer = make_installer(root)
    cases = [
        ("n at Install", b"\n", b"n\n"),
        ("end of input at Install", b"\n", b"\x04"),
        ("Ctrl-C at Install", b"\n", b"\x03"),
        ("Ctrl-C at the destination", b"\x03", None),
    ]
    for i, (label, destination_answer, install_answer) in enumerate(cases):
        cwd = empty_folder(root, "run%d" % i)
        s = start(installer, cwd)
        s.expect(rb"Destination folder \[[^\]]*\]: ")
        s.send(destination_answer)
        if install_answer is not None:
            s.expect(re.escape(b"Install? [Y/n] "))
            s.send(install_answer)
        code = s.wait()
        check(code == 255, "%s: exit code %d" % (label, code), s)
        check(listing(cwd) == [], "%s: wrote %r" % (label, listing(cwd)))


def test_replace_question(root):
    """An existing file: the question names it; no keeps it and yes replaces it, and the
    rest installs; Ctrl-C there cancels the run (255, after Enter closes the log) and leaves
    the file as it was."""
    installer = make_installer(root)
    for answer, expected in ((b"n", "old a"), (b"y", "new a"), (b"\x03", "old a")):
        cwd = empty_folder(root, "run-%d" % answer[0])
        write(os.path.join(cwd, "pkg/a.txt"), "old a")
        s = start(installer, cwd)
        s.expect(rb"Destination folder \[[^\]]*\]: ")
        s.send(b"\n")
        s.expect(re.escape(b"Install? [Y/n] "))
        s.send(b"y\n")
        s.expect(rb"(?i)a\.txt[^\n]*\n?[^\n]*replace[^\n]*")
        cancel = answer == b"\x03"
        s.send(answer if cancel else answer + b"\n")
        if cancel:  # a cancelled run shows its log until the user closes it
            s.expect(rb"Enter")
            s.send(b"\n")
        code = s.wait()
        check(code == (255 if cancel else 0), "answer %r: exit code %d" % (answer, code), s)
        check(read(os.path.join(cwd, "pkg/a.txt")) == expected, "answer %r: a.txt is %r" %
              (answer, read(os.path.join(cwd, "pkg/a.txt"))), s)
        if not cancel:
            check(read(os.path.join(cwd, "pkg/sub/b.txt")) == "new b", "b.txt not installed", s)


def test_destination_that_is_a_file(root):
    installer = make_installer(root)
    cwd = empty_folder(root, "run")
    write(os.path.join(cwd, "taken"), "a file, not a folder")
    s = start(installer, cwd)
    s.expect(rb"Destination folder \[[^\]]*\]: ")
    s.send(b"taken\n")
    s.expect(re.escape(b"Install? [Y/n] "))
    s.send(b"y\n")
    code = s.wait()
    check(code == 1, "exit code %d" % code, s)
    check(b"folder is not accessible" in s.output, "no message", s)
    check(listing(cwd) == ["taken"], "wrote %r" % listing(cwd))


def test_damaged_installer_shows_the_log_and_waits(root):
    """A CRC error on a terminal: the error line in bold red, the summary, and Enter to close."""
    # Each file packed on its own (installers are solid by default), so the
    # content to damage stands in the installer as it is.
    installer = make_installer(root, {"pkg/a.txt": "new a", "pkg/z.txt": "ZZZZ-content-to-damage"},
                               extra=["--no-solid"])
    with open(installer, "r+b") as f:
        data = f.read()
        at = data.rindex(b"ZZZZ-content-to-damage")
        f.seek(at + 3)
        f.write(b"!")
    cwd = empty_folder(root, "run")
    s = start(installer, cwd)
    accept_defaults(s)
    s.expect(rb"\x1b\[[0-9;]*m[^\n]*CRC failed in pkg.z\.txt")
    s.expect(rb"Some installation files are corrupt")
    time.sleep(0.5)
    check(s.status is None and os.waitpid(s.pid, os.WNOHANG)[0] == 0, "did not wait for Enter", s)
    s.send(b"\n")
    code = s.wait()
    check(code == 3, "exit code %d" % code, s)
    check(listing(cwd) == ["pkg", "pkg/a.txt"], "left %r" % listing(cwd))


def test_names_cannot_drive_the_terminal(root):
    """Control characters of archived names are shown as '?'."""
    installer = make_installer(root, {"pkg/esc\x1b[31mred\x07.txt": "x"})
    cwd = empty_folder(root, "run")
    s = start(installer, cwd)
    accept_defaults(s)
    code = s.wait()
    check(code == 0, "exit code %d" % code, s)
    check(b"esc?[31mred?.txt" in s.output, "name not shown with '?'", s)
    check(b"\x1b[31m" not in s.output and b"\x07" not in s.output, "raw control characters", s)


def test_log_shows_paths_with_slashes(root):
    installer = make_installer(root)
    cwd = empty_folder(root, "run")
    s = start(installer, cwd)
    accept_defaults(s)
    code = s.wait()
    check(code == 0, "exit code %d" % code, s)
    check(b"Extracting pkg/sub/b.txt" in s.output, "paths not shown with '/'", s)


def test_missing_volume_is_asked_for_by_path(root):
    """The last volume moved elsewhere: the installer asks, takes the typed path and goes on."""
    src = os.path.join(root, "src")
    big = bytes((i * 7919) % 251 for i in range(600000))
    os.makedirs(src)
    with open(os.path.join(src, "big.bin"), "wb") as f:
        f.write(big)
    write(os.path.join(src, "z.txt"), "last")
    made = subprocess.run([ZUBPAK, "create", "--method", "store", "--sfx", ZUBSFX, "--volume-size", "256k",
                           os.path.join(root, "setup.run"), "big.bin", "z.txt"],
                          cwd=src, stdin=subprocess.DEVNULL, capture_output=True, timeout=TIMEOUT)
    if made.returncode != 0:
        raise Failure("zubpak create failed: %r" % made.stderr)
    parts = [n for n in os.listdir(root) if re.fullmatch(r"setup\.part\d+\.zub", n)]
    last = max(parts, key=lambda n: int(re.search(r"\d+", n).group()))
    check(len(parts) >= 2, "volumes: %r" % parts)
    moved = os.path.join(empty_folder(root, "elsewhere"), "last.bin")
    os.rename(os.path.join(root, last), moved)
    cwd = empty_folder(root, "run")
    s = start(os.path.join(root, "setup.part1.run"), cwd)
    accept_defaults(s)
    s.expect(re.escape(last.encode()))
    s.expect(rb"type another path[^\r\n]*: ")
    s.send(moved.encode() + b"\n")
    code = s.wait()
    check(code == 0, "exit code %d" % code, s)
    with open(os.path.join(cwd, "big.bin"), "rb") as f:
        check(f.read() == big, "big.bin differs")
    check(read(os.path.join(cwd, "z.txt")) == "last", "z.txt differs")


def test_script_license_title_and_text(root):
    """The license comes first (declining installs nothing), then the title and the
    text, then the destination the script's Path offers."""
    for accept in (b"n", b"y"):
        here = empty_folder(root, "case-" + accept.decode())
        installer = make_installer(here, script="Title=My \x1b[31mSetup\nText=<b>Welcome</b> aboard\n"
                                   "License=Terms of use\n{\nBe nice.\n}\nPath=%HOME%/app\n")
        env = private_env(here)
        s = start(installer, empty_folder(here, "run"), env)
        s.expect(rb"Terms of use\r\n(\r\n)+Be nice\.")
        s.expect(re.escape(b"Accept the license? [y/N] "))
        s.send(accept + b"\n")
        if accept == b"n":
            code = s.wait()
            check(code == 255, "declined: exit code %d" % code, s)
            check(listing(env["HOME"]) == [], "declined: wrote %r" % listing(env["HOME"]), s)
            continue
        s.expect(rb"My \?\[31mSetup\r\n(\r\n)+" + STYLE + b"Welcome" + STYLE + b" aboard")
        s.expect(re.escape(b"Destination folder [" + env["HOME"].encode() + b"/app]: "))
        s.send(b"\n")
        s.expect(re.escape(b"Install? [Y/n] "))
        s.send(b"y\n")
        code = s.wait()
        check(code == 0, "accepted: exit code %d" % code, s)
        check(read(os.path.join(env["HOME"], "app/pkg/a.txt")) == "new a", "not installed", s)


def test_save_path_offers_the_last_destination(root):
    installer = make_installer(root, script="SavePath\nOverwrite\nPath=%HOME%/default\n")
    env = private_env(root)
    chosen = os.path.join(env["HOME"], "chosen")
    for run, answer in ((1, chosen.encode()), (2, b"")):
        s = start(installer, empty_folder(root, "run%d" % run), env)
        offered = (os.path.join(env["HOME"], "default") if run == 1 else chosen).encode()
        s.expect(re.escape(b"Destination folder [" + offered + b"]: "))
        s.send(answer + b"\n")
        s.expect(re.escape(b"Install? [Y/n] "))
        s.send(b"y\n")
        code = s.wait()
        check(code == 0, "run %d: exit code %d" % (run, code), s)
    check(not os.path.exists(os.path.join(env["HOME"], "default")), "the default was used")
    check(read(os.path.join(chosen, "pkg/a.txt")) == "new a", "not installed in the chosen folder")


def test_temp_mode_asks_runs_setup_and_cleans_up(root):
    """TempMode's question on the terminal: yes extracts into a private folder,
    runs Setup (waited for) and removes the folder; no installs nothing."""
    for answer in (b"n", b"y"):
        here = empty_folder(root, "case-" + answer.decode())
        installer = make_installer(here, script="TempMode=Run the demo?\\nIt is small.@Demo\n"
                                   "Setup=pkg/run.sh\n")
        env = private_env(here)
        s = start(installer, empty_folder(here, "run"), env)
        s.expect(rb"Demo: Run the demo\?\r?\nIt is small\.")
        s.expect(re.escape(b"[y/N] "))
        s.send(answer + b"\n")
        code = s.wait()  # TempMode installs at once (Silent 2) into the private folder
        if answer == b"n":
            check(code == 255, "no: exit code %d" % code, s)
        else:
            check(code == 0, "yes: exit code %d" % code, s)
            check(b"hi" in s.output, "Setup did not run", s)
        check(listing(env["TMPDIR"]) == [], "left in TMPDIR: %r" % listing(env["TMPDIR"]), s)


EXAMPLE_HTML = ("<h1>My Tool</h1><p>This installs <b>My Tool</b> &amp; its docs.</p>"
                "<ul><li>fast</li><li>small</li></ul>")


def test_html_text_is_laid_out_and_styled_only_without_no_color(root):
    """The script's HTML text: a heading, a paragraph and a list, bold through the
    renderer's own sequences only while NO_COLOR is unset."""
    installer = make_installer(root, script="Title=Demo\nText=" + EXAMPLE_HTML + "\n")
    shown = (b"BMy ToolN\r\n\r\nThis installs BMy ToolN & its docs.\r\n\r\n"
             b"  * fast\r\n  * small\r\n\r\n")
    for no_color in (None, "1"):
        cwd = empty_folder(root, "run-%s" % no_color)
        s = start(installer, cwd, {"NO_COLOR": no_color}, size=(24, 60))
        bold, normal = (b"\x1b[0;1m", b"\x1b[0m") if no_color is None else (b"", b"")
        s.expect(re.escape(b"Demo\r\n\r\n" + shown.replace(b"B", bold).replace(b"N", normal)))
        accept_defaults(s)
        code = s.wait()
        save_screen("html-text-no-color-%s" % no_color, s)
        check(code == 0, "exit code %d" % code, s)
        # The progress counts the archive's few hundred bytes, not the module in
        # front of it (which would start the line at 99% of 236 KiB).
        totals = re.findall(rb"\d+% \[[#-]+\]  [\d.]+ [KMG]?i?B / ([\d.]+ [KMG]?i?B)", s.output)
        check(totals and all(t.endswith(b" B") for t in totals), "progress totals %r" % totals[:3], s)
        if no_color:
            check(b"\x1b[0;1m" not in s.output, "styled although NO_COLOR is set", s)


def test_text_wraps_at_the_terminal_width(root):
    words = " ".join("word%02d" % i for i in range(40))
    installer = make_installer(root, script="Text=<p>" + words + "</p><ul><li>" + words + "</li></ul>\n")
    s = start(installer, empty_folder(root, "run"), {"NO_COLOR": "1"}, size=(24, 40))
    s.expect(rb"Destination folder")
    text = s.output[:s.seen].split(b"\r\n")
    body = [line for line in text if b"word" in line]
    check(len(body) >= 12, "not wrapped: %r" % body, s)
    check(all(len(line) <= 40 for line in body), "a line is wider than 40: %r" % body, s)
    check(body[0].startswith(b"word00 word01") and any(l.startswith(b"  * word00") for l in body),
          "paragraph or list lost", s)
    check(all(l.startswith(b"    word") for l in body[body.index(next(l for l in body if l.startswith(b"  * "))) + 1:]),
          "list lines do not hang under the item's text", s)
    s.send(b"\x04")
    s.wait()


def test_long_license_is_shown_a_screen_at_a_time(root):
    """A license taller than the terminal stops after each screen; Enter shows the next,
    q goes to the question, and end of input there declines."""
    clauses = "\n".join("Clause %d." % i for i in range(1, 61))
    installer = make_installer(root, script="License=Terms\n{\n" + clauses + "\n}\n")
    more = re.escape(b"-- More: Enter for the next page, q to skip to the question -- ")
    s = start(installer, empty_folder(root, "run"), size=(20, 80))
    s.expect(rb"Clause 18\.\r\n" + more)
    check(b"Clause 19." not in s.output, "more than a screen at once", s)
    s.send(b"\n")
    s.expect(rb"Clause 19\.\r\n(.*\r\n)*Clause 36\.\r\n" + more)
    s.send(b"q\n")
    s.expect(re.escape(b"Accept the license? [y/N] "))
    check(b"Clause 37." not in s.output, "q did not skip", s)
    s.send(b"y\n")
    accept_defaults(s)
    code = s.wait()
    save_screen("license-paged", s)
    check(code == 0, "accepted: exit code %d" % code, s)

    cwd = empty_folder(root, "declined")
    s = start(installer, cwd, size=(20, 80))
    s.expect(more)
    s.send(b"\x04")
    code = s.wait()
    check(code == 255, "end of input while paging: exit code %d" % code, s)
    check(listing(cwd) == [], "installed after end of input: %r" % listing(cwd), s)

    s = start(installer, empty_folder(root, "tall"), size=(80, 80))  # fits: no stop
    s.expect(rb"Clause 60\.\r\n\r\nAccept the license")
    check(b"-- More" not in s.output, "stopped although the license fits", s)
    s.send(b"n\n")
    check(s.wait() == 255, "declined: not 255", s)


def main():
    tests = [(name, fn) for name, fn in sorted(globals().items()) if name.startswith("test_")]
    passed = failed = skipped = 0
    for name, fn in tests:
        with tempfile.TemporaryDirectory(prefix="zubterm-") as root:
            try:
                fn(root)
                passed += 1
                print("ok      %s" % name)
            except Skip as e:
                skipped += 1
                print("skipped %s: %s" % (name, e))
            except Exception as e:  # a broken case must not hide the others
                failed += 1
                print("FAILED  %s: %s" % (name, e))
    print("%d passed, %d failed, %d skipped" % (passed, failed, skipped))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
