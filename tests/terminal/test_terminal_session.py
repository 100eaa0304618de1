#!/usr/bin/env python3
"""The installer and zubpak on a terminal, read as a person reads the screen:
the progress line of a large installer and its end, Tab completion of the
destination, every answer of the replace question, Ctrl-C during extraction,
the switches -d and -t, colour rules, and hostile text. A small terminal of our
own (Screen) turns the program's output into the lines a person would see.
Usage: test_terminal_session.py BIN_DIR."""

import fcntl
import os
import re
import struct
import termios
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_terminal as t  # noqa: E402  (the pseudo-terminal session and helpers)
from test_terminal import Failure, check, empty_folder, listing, read, write  # noqa: E402

ZUBPAK, ZUBSFX, TIMEOUT = t.ZUBPAK, t.ZUBSFX, t.TIMEOUT
BIG_MB = 200


class Screen:
    """Enough of a terminal for our programs: printable text, CR, LF, BS, the
    erase-line and cursor-left sequences; colours and other CSI sequences are
    taken and not shown; a line wraps at the width."""

    def __init__(self, width=80):
        self.width = width
        self.lines = [[]]
        self.row = self.col = 0

    def _put(self, ch):
        line = self.lines[self.row]
        if self.col >= self.width:
            self._newline()
            line = self.lines[self.row]
        while len(line) < self.col:
            line.append(" ")
        if self.col < len(line):
            line[self.col] = ch
        else:
            line.append(ch)
        self.col += 1

    def _newline(self):
        self.row += 1
        self.col = 0
        if self.row == len(self.lines):
            self.lines.append([])

    def feed(self, data):
        text = data.decode("utf-8", "replace")
        i = 0
        while i < len(text):
            ch = text[i]
            if ch == "\x1b":
                m = re.match(r"\x1b\[([0-9;?]*)([A-Za-z~])", text[i:])
                if m:
                    args, final = m.group(1), m.group(2)
                    n = int(args) if args.isdigit() else 1
                    if final == "K":
                        del self.lines[self.row][self.col:]
                    elif final == "D":
                        self.col = max(0, self.col - n)
                    elif final == "C":
                        self.col += n
                    i += m.end()
                    continue
                i += 1
                continue
            if ch == "\r":
                self.col = 0
            elif ch == "\n":
                self._newline()
            elif ch == "\b":
                self.col = max(0, self.col - 1)
            elif ch >= " " or ch == "\t":
                self._put(ch)
            i += 1
        return self

    def text(self):
        return "\n".join("".join(line).rstrip() for line in self.lines)


def set_width(session, columns):
    """Resizes the pseudo-terminal; the program gets SIGWINCH."""
    fcntl.ioctl(session.fd, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))


def hold_at_64_mib(marker):
    """The environment that preloads the fault library: the write after 64 MiB
    waits for a signal, and `marker` is made when it starts waiting."""
    return {"LD_PRELOAD": os.path.join(os.path.dirname(ZUBSFX), "libzubfault.so"),
            "ZUB_FAULT_PAUSE_AT": str(64 << 20), "ZUB_FAULT_PAUSED": marker}


def wait_for_hold(session, marker):
    deadline = time.monotonic() + TIMEOUT  # a guard against a hang only
    while not os.path.exists(marker) and time.monotonic() < deadline and session._read(deadline):
        pass  # (reading keeps the terminal's buffer from filling up)
    check(os.path.exists(marker), "the extraction never reached 64 MiB", session)


def progress_draws(output):
    """Each text the progress line was drawn with: from a CR to the erase-line."""
    return [m.decode("utf-8", "replace") for m in re.findall(rb"\r([^\r\n\x1b]*%[^\r\n\x1b]*)\x1b\[K", output)]


def screen_of(session, width=80):
    return Screen(width).feed(session.output).text()


def run_plain(argv, cwd, env=None):
    """A run without a terminal: standard input from /dev/null, output to pipes."""
    return subprocess.run(argv, cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True, timeout=TIMEOUT * 5,
                          env=dict(os.environ, **(env or {})))


def make_big_installer(root):
    """A 200 MB installer whose data compresses well (a pseudo-random megabyte
    repeated), so it is quick to build and small on disk."""
    src = os.path.join(root, "bigsrc")
    os.makedirs(os.path.join(src, "pkg"))
    state = 12345
    block = bytearray(1 << 20)
    for i in range(len(block)):
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        block[i] = (state >> 16) & 0xFF
    with open(os.path.join(src, "pkg", "big.bin"), "wb") as f:
        for _ in range(BIG_MB):
            f.write(block)
    write(os.path.join(src, "pkg", "small.txt"), "small")
    installer = os.path.join(root, "big.run")
    made = subprocess.run([ZUBPAK, "create", "--sfx", ZUBSFX, installer, "pkg"], cwd=src,
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=TIMEOUT * 10)
    if made.returncode != 0:
        raise Failure("zubpak create failed: %r" % made.stderr)
    return installer, src


# --- the cases ---------------------------------------------------------------

def test_progress_on_a_large_installer_and_ctrl_c(root):
    """The progress line appears while 200 MB are extracted and is gone at the
    end, which shows one summary line; Ctrl-C during the extraction ends with 255
    and leaves no partial file. zubpak's extract shows the same, and nothing of it
    without a terminal."""
    installer, src = make_big_installer(root)
    # The resize comes while the preloaded fault library holds the write after
    # 64 MiB: SIGWINCH itself lets the write go on, so the module has drawn at
    # 100 columns before it and at 40 after it, however fast the machine. Draws
    # still in the terminal's buffer at the resize may be read later, so the
    # output is split at the first draw that fits 40 columns.
    cwd = empty_folder(root, "run")
    marker = os.path.join(root, "paused-resize")
    s = t.start(installer, cwd, hold_at_64_mib(marker))
    set_width(s, 100)
    t.accept_defaults(s)
    wait_for_hold(s, marker)
    set_width(s, 40)
    code = s.wait()
    check(code == 0, "exit code %d" % code, s)
    draws = progress_draws(s.output)
    first_narrow = next((i for i, d in enumerate(draws) if len(d) < 40), len(draws))
    wide, narrow = draws[:first_narrow], draws[first_narrow:]
    check(narrow, "no progress line at 40 columns after the resize: %r" % draws[-3:])
    check(wide and all(len(d) < 100 for d in wide), "progress at 100 columns: %r" % wide[:3])
    check(any(len(d) > 60 for d in wide), "the line does not use a wide terminal: %r" % wide[:3])
    check(all(len(d) < 40 for d in narrow), "progress after the resize to 40: %r" % narrow[:3])
    screen = screen_of(s, 100)
    check(not re.search(r"\d+% \[", screen), "a progress line is left on the screen:\n" + screen)
    check(re.search(r"^Installed 2 files, 200\.0 MiB, into %s in \d+:\d\d$" % re.escape(cwd), screen, re.M),
          "no summary line:\n" + screen)
    check(os.path.getsize(os.path.join(cwd, "pkg/big.bin")) == BIG_MB << 20, "big.bin has the wrong size")

    # Ctrl-C in the middle of big.bin: the preloaded fault library holds the
    # write after 64 MiB until a signal comes, so the key always arrives while
    # the extraction is under way, however fast or loaded the machine.
    cwd = empty_folder(root, "cancel")
    marker = os.path.join(root, "paused")
    s = t.start(installer, cwd, hold_at_64_mib(marker))
    t.accept_defaults(s)
    wait_for_hold(s, marker)
    s.send(b"\x03")  # Cancel before any error: the run ends at once
    code = s.wait()
    check(code == 255, "Ctrl-C: exit code %d" % code, s)
    check(not os.path.exists(os.path.join(cwd, "pkg/big.bin")), "a partial big.bin is left", s)
    check(b"Installed" not in s.output, "a cancelled run claims an installation", s)

    out = empty_folder(root, "zubpak-out")
    s = t.Session([ZUBPAK, "extract", installer, "-C", out], root)
    code = s.wait()  # (a line appears only when the work takes more than a moment)
    screen = screen_of(s)
    check(code == 0, "zubpak extract: exit code %d" % code, s)
    check(not re.search(r"\d+% \[", screen), "zubpak left a progress line:\n" + screen)
    check(re.search(r"^Extracted 2 files, 200\.0 MiB, into \S+ in \d+:\d\d$", screen, re.M),
          "zubpak extract: no summary:\n" + screen)
    s = t.Session([ZUBPAK, "test", "-q", installer], root)
    code = s.wait()
    check(code == 0 and s.output.strip() == b"", "zubpak test -q said %r (exit %d)" % (s.output, code))

    # Without a terminal: no escape sequences, no progress, no summary.
    quiet_run = empty_folder(root, "plain")
    for argv, where in (([installer, "-s"], quiet_run), ([ZUBPAK, "test", installer], quiet_run),
                        ([ZUBPAK, "create", os.path.join(quiet_run, "p.zub"), "pkg"], src)):
        r = run_plain(argv, where)
        check(r.returncode == 0, "%r: exit code %d, %r" % (argv, r.returncode, r.stderr))
        for name, stream in (("stdout", r.stdout), ("stderr", r.stderr)):
            check(b"\x1b" not in stream and b"\r" not in stream, "%r: escapes in %s: %r" % (argv, name, stream[:200]))
            check(not re.search(rb"\d+%", stream), "%r: progress in %s" % (argv, name))


def test_zubpak_create_shows_progress_and_a_summary(root):
    src = empty_folder(root, "src")
    write(os.path.join(src, "d/a.txt"), "a" * 100000)
    write(os.path.join(src, "d/b.txt"), "b" * 1000)
    s = t.Session([ZUBPAK, "create", "x.zub", "d"], src)
    code = s.wait()
    screen = screen_of(s)
    check(code == 0, "exit code %d" % code, s)
    check(re.search(r"^3 entries, 98\.6 KiB in, [\d.]+ [KMG]?i?B out \(\d+%\), in \d+:\d\d$", screen, re.M),
          "no summary line:\n" + screen)
    s = t.Session([ZUBPAK, "create", "--quiet", "y.zub", "d"], src)
    code = s.wait()
    check(code == 0 and s.output == b"", "--quiet printed %r" % s.output)


def test_tab_completes_a_folder(root):
    installer = t.make_installer(root)
    cwd = empty_folder(root, "run")
    os.makedirs(os.path.join(cwd, "alpha_target/inner"))
    os.makedirs(os.path.join(cwd, "beta"))
    write(os.path.join(cwd, "alpha_file"), "a file is not offered")
    s = t.start(installer, cwd)
    s.expect(rb"Destination folder \[[^\]]*\]: ")
    s.send(b"alp\t")
    s.expect(re.escape(b"alpha_target/"))
    s.send(b"in\t")
    s.expect(re.escape(b"inner/"))
    s.send(b"new\x1b[D\x1b[D\x1b[D\x7fX\x05\n")  # edit: back over "new", delete "/", type X, end
    s.expect(re.escape(b"Install? [Y/n] "))
    s.send(b"y\n")
    code = s.wait()
    check(code == 0, "exit code %d" % code, s)
    screen = screen_of(s)
    check("Destination folder [%s]: alpha_target/innerXnew" % cwd in screen, "the line shows:\n" + screen)
    check(read(os.path.join(cwd, "alpha_target/innerXnew/pkg/a.txt")) == "new a", "not installed there", s)


def test_every_replace_answer(root):
    """Both files' sizes and dates are shown; each key does what the dialog's button does."""
    installer = t.make_installer(root)
    cases = [
        # (label, keys, expected a.txt, expected sub/b.txt, exit code, questions asked, other checks)
        ("yes then no", [b"y", b"n"], "new a", "old bb", 0, 2),
        ("no then yes", [b"n", b"y"], "old a", "new b", 0, 2),
        ("yes to all", [b"a"], "new a", "new b", 0, 1),
        ("no to all", [b"l"], "old a", "old bb", 0, 1),
        ("cancel", [b"c"], "old a", "old bb", 255, 1),
        ("rename", [b"r", b"\x15renamed.txt\n", b"n"], "old a", "old bb", 0, 2),
        ("rename cancelled asks again", [b"r", b"\x15\n", b"y", b"y"], "new a", "new b", 0, 3),
    ]
    for i, (label, keys, want_a, want_b, want_code, asked) in enumerate(cases):
        cwd = empty_folder(root, "run%d" % i)
        write(os.path.join(cwd, "pkg/a.txt"), "old a")
        write(os.path.join(cwd, "pkg/sub/b.txt"), "old bb")
        os.utime(os.path.join(cwd, "pkg/a.txt"), (1700000000, 1700000000))
        s = t.start(installer, cwd)
        t.accept_defaults(s)
        for key in keys:
            if key in (b"y", b"n", b"a", b"l", b"c", b"r"):
                s.expect(re.escape(b"[Y]es, [N]o, Yes to [A]ll, No to A[l]l, [R]ename, [C]ancel? "))
            else:
                s.expect(rb"to: ")
            s.send(key)
        if want_code == 255:
            s.expect(rb"Enter")
            s.send(b"\n")
        code = s.wait()
        screen = screen_of(s)
        check(code == want_code, "%s: exit code %d" % (label, code), s)
        check(read(os.path.join(cwd, "pkg/a.txt")) == want_a, "%s: a.txt is %r" % (label, read(os.path.join(cwd, "pkg/a.txt"))), s)
        check(read(os.path.join(cwd, "pkg/sub/b.txt")) == want_b, "%s: b.txt" % label, s)
        check(screen.count("The following file already exists") == asked, "%s: asked %d times:\n%s" %
              (label, screen.count("The following file already exists"), screen))
        check(re.search(r"Would you like to replace the existing file\n    5 bytes\n    modified on 2023-11-1\d "
                        r"\d\d:\d\d\nwith this one \?\n    5 bytes\n    modified on \d{4}-\d\d-\d\d \d\d:\d\d", screen),
              "%s: the sizes and dates are not shown:\n%s" % (label, screen))
        if label == "rename":
            # a bare name replaces the name part, as the dialog's does
            check(read(os.path.join(cwd, "pkg/renamed.txt")) == "new a", "rename: the new name was not written", s)


def test_switches_d_and_t(root):
    """-d installs into its folder (made when missing) over the script's Path and
    reaches Setup in the tail; -t checks, writes nothing, runs nothing, exits 0,
    and on a damaged installer exits 3 naming the file."""
    files = {"pkg/a.txt": "new a", "pkg/z.txt": "ZZZZ-content-to-damage",
             "pkg/args.sh": "#!/bin/sh\necho \"setup got: $*\" > \"$HOME/setup-ran\"\n"}
    installer = t.make_installer(root, files, script="Path=%HOME%/scripted\nSetup=pkg/args.sh\n",
                                 extra=["--no-solid"])  # the content to damage stands as it is
    env = t.private_env(root)
    target = os.path.join(root, "chosen place", "deeper")
    r = run_plain([installer, "-s", "-d" + target], empty_folder(root, "run-d"), env)
    check(r.returncode == 0, "-d: exit code %d, %r" % (r.returncode, r.stderr))
    check(read(os.path.join(target, "pkg/a.txt")) == "new a", "-d: not installed in the folder")
    check(not os.path.exists(os.path.join(env["HOME"], "scripted")), "-d: the script's Path was used")
    check(read(os.path.join(env["HOME"], "setup-ran")).strip() == "setup got: -s -d" + target,
          "-d: Setup got %r" % read(os.path.join(env["HOME"], "setup-ran")))
    os.remove(os.path.join(env["HOME"], "setup-ran"))

    cwd = empty_folder(root, "run-t")
    r = run_plain([installer, "-s", "-t"], cwd, env)
    check(r.returncode == 0, "-t: exit code %d, %r %r" % (r.returncode, r.stdout, r.stderr))
    check(listing(cwd) == [] and not os.path.exists(os.path.join(env["HOME"], "scripted")), "-t wrote files")
    check(not os.path.exists(os.path.join(env["HOME"], "setup-ran")), "-t ran Setup")
    check(b"Extracting pkg/z.txt" in r.stdout, "-t: no log: %r" % r.stdout)

    s = t.Session([installer, "-t"], cwd, env)  # on a terminal, without -s: no questions, a result line
    s.expect(rb"3 files tested, no errors found")
    code = s.wait()
    check(code == 0 and listing(cwd) == [], "-t on a terminal: exit %d, wrote %r" % (code, listing(cwd)), s)

    with open(installer, "r+b") as f:
        data = f.read()
        f.seek(data.rindex(b"ZZZZ-content-to-damage") + 3)
        f.write(b"!")
    r = run_plain([installer, "-s", "-t"], cwd, env)
    check(r.returncode == 3, "-t damaged: exit code %d" % r.returncode)
    check(b"CRC failed in pkg/z.txt" in r.stdout, "-t damaged: the file is not named: %r" % r.stdout)
    check(listing(cwd) == [], "-t damaged wrote %r" % listing(cwd))


def test_colour_only_on_a_terminal_without_no_color(root):
    installer = t.make_installer(root, {"pkg/a.txt": "new a", "pkg/z.txt": "ZZZZ-content-to-damage"},
                                 extra=["--no-solid"])  # the content to damage stands as it is
    with open(installer, "r+b") as f:
        data = f.read()
        f.seek(data.rindex(b"ZZZZ-content-to-damage") + 3)
        f.write(b"!")
    for env, coloured in (({}, True), ({"NO_COLOR": "1"}, False)):
        s = t.start(installer, empty_folder(root, "run%d" % coloured), env)
        t.accept_defaults(s)
        s.expect(rb"Some installation files are corrupt")
        s.expect(rb"Enter")
        s.send(b"\n")
        code = s.wait()
        check(code == 3, "exit code %d" % code, s)
        check((b"\x1b[1;31m" in s.output) == coloured, "NO_COLOR=%r: colour %r" % (env, not coloured), s)


def test_hostile_text_is_shown_escaped(root):
    """Escape and control characters in names and the script's texts reach the
    screen as '?', in the replace and rename questions and the completion too."""
    evil = "pkg/e\x1b]0;owned\x07\x1b[2J.txt"
    installer = t.make_installer(root, {evil: "new", "pkg/ok.txt": "ok"},
                                 script="Title=T\x1b[31mitle\x9b\nText=te\x1b[5mxt\x08\nPath=%HOME%/p\x1b[Kq\n")
    env = t.private_env(root)
    cwd = empty_folder(root, "run")
    write(os.path.join(cwd, evil), "old")
    os.makedirs(os.path.join(cwd, "dir\x1b[31mred"))
    s = t.start(installer, cwd, env)
    s.expect(rb"Destination folder \[[^\]]*\]: ")
    s.send(b"\x15di\t\x15" + cwd.encode() + b"\n")  # completion of a hostile folder name, then the real one
    s.expect(re.escape(b"Install? [Y/n] "))
    s.send(b"y\n")
    s.expect(re.escape(b"[C]ancel? "))
    s.send(b"r")
    s.expect(rb"to: pkg/e\?\]0;owned\?\?\[2J\.txt")  # the offered name, shown escaped
    s.send(b"\x15safe.txt\n")
    code = s.wait()
    check(code == 0, "exit code %d" % code, s)
    raw = s.output
    for bad in (b"\x1b]", b"\x07", b"\x1b[2J", b"\x1b[31m", b"\x1b[5m", b"\x08", b"\xc2\x9b", b"\x1b[Kq"):
        check(bad not in raw, "%r reached the terminal" % bad, s)
    check(b"e?]0;owned??[2J.txt" in raw, "the name is not shown with '?'", s)
    check(b"dir?[31mred/" in raw, "the completed folder is not shown with '?'", s)


def main():
    tests = [(name, fn) for name, fn in sorted(globals().items()) if name.startswith("test_")]
    only = sys.argv[2:] if len(sys.argv) > 2 else None
    passed = failed = 0
    for name, fn in tests:
        if only and name not in only:
            continue
        with tempfile.TemporaryDirectory(prefix="zubterm-") as root:
            try:
                fn(root)
                passed += 1
                print("ok      %s" % name)
            except Exception as e:  # a broken case must not hide the others
                failed += 1
                print("FAILED  %s: %s" % (name, e))
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
