#!/usr/bin/env python3
"""The installer's own switches and its Linux texts, on a pseudo-terminal and
through plain pipes: --help and -? print the usage and touch nothing; --list
lists a plain, a solid, a volume-set and an encrypted-header installer (the
password typed on the terminal) as zubpak list prints those columns; words that
only contain the letters go to Setup; the default text in Linux words; a
translated text's backslashes as written. Usage: test_switches.py BIN_DIR."""

import os
import re
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_terminal as t  # noqa: E402  (the pseudo-terminal session and helpers)
from test_terminal import Failure, check, empty_folder, listing, write  # noqa: E402

ZUBPAK, ZUBSFX, TIMEOUT = t.ZUBPAK, t.ZUBSFX, t.TIMEOUT

FILES = {"pkg/a.txt": "alpha", "pkg/sub/b.txt": "bravo-bravo", "pkg/run.sh": "#!/bin/sh\necho hi\n"}
# Fixed times, so the dates listed are known: 2021-03-04 05:06:08 local time.
STAMP = (2021, 3, 4, 5, 6, 8)


def run_plain(argv, cwd, env=None, stdin=b""):
    """A run without a terminal: standard input a pipe, output to pipes."""
    return subprocess.run(argv, cwd=cwd, input=stdin, capture_output=True, timeout=TIMEOUT,
                          env=dict(os.environ, **(env or {})))


def make(root, name, extra=(), script="Title=Switch Test 2.0\nPath=%HOME%/app\n"):
    """An installer of FILES (fixed times) in root/name/setup.run."""
    here = os.path.join(root, name)
    src = os.path.join(here, "src")
    stamp = time.mktime(STAMP + (0, 0, -1))
    for rel, content in FILES.items():
        write(os.path.join(src, rel), content, 0o755 if rel.endswith(".sh") else 0o644)
    for top, dirs, files in os.walk(src, topdown=False):
        for n in dirs + files:
            os.utime(os.path.join(top, n), (stamp, stamp))
    write(os.path.join(here, "script.txt"), script)
    made = subprocess.run([ZUBPAK, "create", "--sfx", ZUBSFX, "--script", os.path.join(here, "script.txt")]
                          + list(extra) + [os.path.join(here, "setup.run"), "pkg"],
                          cwd=src, stdin=subprocess.DEVNULL, capture_output=True, timeout=TIMEOUT)
    if made.returncode != 0:
        raise Failure("zubpak create failed: %r" % made.stderr)
    return os.path.join(here, "setup.run")


def rows_of_zubpak_list(installer, password=None):
    """(size, date, name) of each entry as zubpak list prints them."""
    argv = [ZUBPAK, "list", installer] + (["--password", password] if password else [])
    r = subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True, timeout=TIMEOUT)
    check(r.returncode == 0, "zubpak list: %r" % r.stderr)
    rows = []
    for line in r.stdout.decode().splitlines():
        m = re.match(r"^\s*(\d+)\s+\d+\s+\S+\s+(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d) \S+\s+(.+)$", line)
        if m:
            rows.append((m.group(1), m.group(2), m.group(3)))
    return rows


def rows_of_installer_list(text):
    rows = []
    for line in text.splitlines():
        m = re.match(r"^\s*(\d+)  (\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)  (.+)$", line)
        if m:
            rows.append((m.group(1), m.group(2), m.group(3)))
    return rows


def private(root, name):
    env = t.private_env(empty_folder(root, name))
    return env, empty_folder(root, name + "/run")


def untouched(env, cwd):
    """Nothing written: the run folder and the private HOME and TMPDIR as made."""
    return listing(cwd) == [] and listing(env["HOME"]) == [] and listing(env["TMPDIR"]) == []


# --- the cases ---------------------------------------------------------------

def test_help_and_question_mark_print_the_usage_and_touch_nothing(root):
    installer = make(root, "plain")
    for switch in ("--help", "-?"):
        for on_terminal in (True, False):
            label = "%s %s" % (switch, "terminal" if on_terminal else "pipe")
            env, cwd = private(root, "help%s%d" % (switch.strip("-?") or "q", on_terminal))
            if on_terminal:
                s = t.Session([installer, switch], cwd, env)
                code = s.wait()
                out = s.output.replace(b"\r\n", b"\n")
                if switch == "--help":
                    t.save_screen("switch-help", s)
            else:
                r = run_plain([installer, switch], cwd, env)
                code, out = r.returncode, r.stdout
                check(r.stderr == b"", "%s: standard error %r" % (label, r.stderr))
            check(code == 0, "%s: exit code %d" % (label, code))
            text = out.decode()
            check(text.startswith("Switch Test 2.0\n"), "%s: the title is not first: %r" % (label, text))
            for word in ("-s ", "-d<PATH>", "-t ", "--list", "-?, --help", "Exit codes", "255"):
                check(word in text, "%s: %r missing from %r" % (label, word, text))
            check("Destination folder" not in text and "Extracting" not in text, "%s: it ran: %r" % (label, text))
            check(untouched(env, cwd), "%s: wrote %r %r" % (label, listing(cwd), listing(env["HOME"])))


def test_list_shows_each_installer_kind_as_zubpak_lists_it(root):
    kinds = [("plain", ["--no-solid"]), ("solid", ["--solid"]),
             ("volumes", ["--method", "store", "--volume-size", "256k"])]
    for kind, extra in kinds:
        if kind == "volumes":
            # big enough to span volumes: the entry is listed once, where it begins
            FILES["pkg/big.bin"] = "".join(chr(65 + (i * 7919) % 26) for i in range(600000))
            try:
                make(root, kind, extra)
            finally:
                del FILES["pkg/big.bin"]
            here = os.path.join(root, kind)
            installer = os.path.join(here, "setup.part1.run")
            check(os.path.exists(os.path.join(here, "setup.part3.zub")), "no volume set: %r" % os.listdir(here))
        else:
            installer = make(root, kind, extra)
        expected = rows_of_zubpak_list(installer)
        check(len(expected) >= 5, "%s: zubpak lists %r" % (kind, expected))
        check(("5", "2021-03-04 05:06:08", "pkg/a.txt") in expected, "%s: the fixture %r" % (kind, expected))
        for on_terminal in (True, False):
            label = "%s %s" % (kind, "terminal" if on_terminal else "pipe")
            env, cwd = private(root, "%s-%d" % (kind, on_terminal))
            if on_terminal:
                s = t.Session([installer, "--list"], cwd, env)
                code = s.wait()
                text = s.output.replace(b"\r\n", b"\n").decode()
                t.save_screen("switch-list-" + kind, s)
            else:
                r = run_plain([installer, "--list"], cwd, env)
                code, text = r.returncode, r.stdout.decode()
                check(r.stderr == b"", "%s: standard error %r" % (label, r.stderr))
            check(code == 0, "%s: exit code %d: %s" % (label, code, text))
            check(rows_of_installer_list(text) == expected,
                  "%s: listed\n%s\nzubpak lists %r" % (label, text, expected))
            check(re.search(r"^\s*Size  Modified\s+Name$", text, re.M), "%s: no heading: %r" % (label, text))
            check(re.search(r"^\s*\d+\s+%d entries$" % len(expected), text, re.M), "%s: no total" % label)
            check(untouched(env, cwd), "%s: wrote %r" % (label, listing(cwd)))


def test_list_of_encrypted_headers_asks_for_the_password_first(root):
    installer = make(root, "encrypted", ["--password", "sesame", "--encrypt-headers"])
    expected = rows_of_zubpak_list(installer, "sesame")
    check(len(expected) >= 5, "zubpak lists %r" % expected)
    for typed, code_wanted in ((b"sesame", 0), (b"not-it", 3)):
        env, cwd = private(root, "enc-" + typed.decode())
        s = t.Session([installer, "--list"], cwd, env)
        s.expect(rb"Enter password for the encrypted file [^\r\n]*setup\.run: ")
        check(b"Size" not in s.output, "listed before the password", s)
        s.send(typed + b"\n")
        code = s.wait()
        text = s.output.replace(b"\r\n", b"\n").decode()
        check(typed not in s.output, "the password was echoed", s)
        check(code == code_wanted, "%s: exit code %d" % (typed, code), s)
        if code_wanted == 0:
            t.save_screen("switch-list-encrypted", s)
            check(rows_of_installer_list(text) == expected, "listed %r, zubpak %r" % (text, expected), s)
        else:
            check(rows_of_installer_list(text) == [], "listed with a wrong password", s)
            check("wrong password" in text, "the wrong password is not named", s)
        check(untouched(env, cwd), "wrote %r" % listing(cwd))
    # Without a terminal nobody can type it: cancelled, nothing listed.
    env, cwd = private(root, "enc-pipe")
    r = run_plain([installer, "--list"], cwd, env)
    check(r.returncode == 255 and b"pkg/a.txt" not in r.stdout, "pipe: exit %d, %r" % (r.returncode, r.stdout))
    # --help shows the default title: it never asks.
    r = run_plain([installer, "--help"], cwd, env)
    check(r.returncode == 0 and r.stdout.startswith(b"Zubpak self-extracting archive\n"),
          "help of encrypted headers: exit %d, %r" % (r.returncode, r.stdout[:80]))


def test_words_that_only_contain_the_switches_go_to_setup(root):
    """--helpful and --lister (and a quoted --help) are arguments for Setup: the
    installer installs as before and hands them on with the rest of the tail."""
    script = "Path=%HOME%/app\nSetup=pkg/args.sh\n"
    FILES["pkg/args.sh"] = "#!/bin/sh\nprintf '%s|' \"$@\" > \"$HOME/setup-args\"\n"
    try:
        installer = make(root, "setup", script=script)
    finally:
        del FILES["pkg/args.sh"]
    env, cwd = private(root, "tail")
    r = run_plain([installer, "-s", "--helpful", "--lister", "x--help", "--list=1"], cwd, env)
    check(r.returncode == 0, "exit code %d, %r %r" % (r.returncode, r.stdout, r.stderr))
    check(os.path.exists(os.path.join(env["HOME"], "app/pkg/a.txt")), "not installed")
    with open(os.path.join(env["HOME"], "setup-args")) as f:
        check(f.read() == "-s|--helpful|--lister|x--help|--list=1|", "Setup got another tail")
    # The switches themselves also stay in the tail, but they end the run first.
    env, cwd = private(root, "with-t")
    r = run_plain([installer, "-s", "-t", "--lister"], cwd, env)
    check(r.returncode == 0 and b"Extracting pkg/a.txt" in r.stdout, "-t: %d %r" % (r.returncode, r.stdout))
    check(untouched(env, cwd), "-t --lister wrote files")
    # On a terminal, --helpful starts the installer as a plain run does.
    env, cwd = private(root, "terminal")
    s = t.Session([installer, "--helpful"], cwd, env)
    s.expect(rb"Destination folder \[[^\]]*\]: ")
    s.send(b"\x04")
    check(s.wait() == 255, "cancelled run: not 255", s)


def test_default_text_in_linux_words_without_doubled_empty_lines(root):
    installer = make(root, "default", script="Path=%HOME%/app\n")
    env, cwd = private(root, "run-default")
    s = t.Session([installer], cwd, dict(env, NO_COLOR="1"))
    s.expect(rb"Destination folder \[[^\]]*\]: ")
    t.save_screen("default-text", s)
    s.send(b"\x04")
    s.wait()
    text = s.output.replace(b"\r\n", b"\n").decode()
    check("* Press Enter at the destination prompt to install into the folder shown" in text, "wording", s)
    check("type another folder first." in text, "wording", s)
    check("* If the destination folder does not exist, it will be created" in text, "second item", s)
    check("button" not in text and "Browse" not in text and "folders tree" not in text, "Windows words", s)
    items = text[text.index("* Press"):text.index("Destination folder")]
    check("\n\n* If" not in items and items.count("\n\n") <= 1, "doubled empty lines: %r" % items, s)


def test_backslashes_of_a_translated_text_reach_the_terminal_as_written(root):
    template = subprocess.run([ZUBPAK, "messages"], capture_output=True, timeout=TIMEOUT).stdout.decode()
    key = re.search(r'^([0-9a-f]{8})="Extracting %s"$', template, re.M).group(1)
    catalogue = template.replace('%s="Extracting %%s"' % key, '%s="C:\\\\Ziel\\\\ %%s \\\\\\\\srv"' % key)
    write(os.path.join(root, "bs.msg"), catalogue)
    installer = make(root, "catalogue", ["--messages", os.path.join(root, "bs.msg")])
    env, cwd = private(root, "run-bs")
    r = run_plain([installer, "-s", "-t"], cwd, env)  # -t prints its log, also without a terminal
    check(r.returncode == 0, "exit code %d %r" % (r.returncode, r.stderr))
    check(b"C:\\Ziel\\ pkg/sub/b.txt \\\\srv\n" in r.stdout, "pipe: %r" % r.stdout)
    env, cwd = private(root, "run-bs-terminal")
    s = t.Session([installer], cwd, env)
    t.accept_defaults(s)
    check(s.wait() == 0, "terminal: exit code", s)
    t.save_screen("catalogue-backslashes", s)
    check(b"C:\\Ziel\\ pkg/sub/b.txt \\\\srv\r\n" in s.output, "terminal: not as written", s)


def main():
    tests = [(name, fn) for name, fn in sorted(globals().items()) if name.startswith("test_")]
    failed = 0
    for name, fn in tests:
        with tempfile.TemporaryDirectory(prefix="zubswitch-") as root:
            try:
                fn(root)
                print("ok      %s" % name)
            except Exception as e:  # a broken case must not hide the others
                failed += 1
                print("FAILED  %s: %s" % (name, e))
    print("%d passed, %d failed" % (len(tests) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
