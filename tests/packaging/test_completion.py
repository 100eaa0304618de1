#!/usr/bin/env python3
"""The bash completion of zubpak: it loads in bash, a real Tab on a terminal
completes "zubpak cr" to "zubpak create ", and the completion function offers
the commands, every option that zubpak's --help lists, the values of the
options, the module names and files.
Usage: test_completion.py SOURCE_DIR BIN_DIR."""

import os
import pty
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time

SOURCE = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else ".")
BIN = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else "build/bin")
SCRIPT = os.path.join(SOURCE, "tools", "zubpak", "zubpak-completion.bash")
TIMEOUT = 30  # a guard against a hang, not a measure of speed
failures = []
checks = [0]


def check(ok, message):
    checks[0] += 1
    if not ok:
        failures.append(message)


def complete(line, cwd):
    """COMPREPLY for the cursor at the end of `line`, as bash would compute it."""
    words = line.split(" ")
    program = 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); ' \
              'COMP_LINE="${COMP_WORDS[*]}"; COMP_POINT=${#COMP_LINE}; _zubpak; printf "%s\\n" "${COMPREPLY[@]}"'
    run = subprocess.run(["bash", "--norc", "--noprofile", "-c", program, "bash", SCRIPT] + words, cwd=cwd,
                         capture_output=True, text=True, timeout=TIMEOUT)
    check(run.returncode == 0 and run.stderr == "", "%r: bash said %r" % (line, run.stderr))
    return sorted(w for w in run.stdout.split("\n") if w)


def tab_on_terminal(typed):
    """Types `typed` and a Tab into an interactive bash with the completion
    loaded; returns what the terminal shows of the line after the Tab."""
    pid, fd = pty.fork()
    if pid == 0:
        os.execve("/bin/bash", ["bash", "--norc", "--noprofile", "-i"],
                  {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TERM": "dumb", "PS1": "$ ",
                   "HOME": os.environ.get("HOME", "/")})
    output = b""

    def read_until(pattern):
        nonlocal output
        deadline = time.monotonic() + TIMEOUT
        while re.search(pattern, output) is None and time.monotonic() < deadline:
            ready, _, _ = select.select([fd], [], [], 0.2)
            if ready:
                try:
                    output += os.read(fd, 4096)
                except OSError:
                    break
        return re.search(pattern, output)

    os.write(fd, ('source "%s"; echo loaded-$?\n' % SCRIPT).encode())
    loaded = read_until(rb"loaded-0")
    start = len(output)
    os.write(fd, typed.encode() + b"\t")
    shown = read_until(rb"zubpak create ")
    os.write(fd, b"\x15exit\n")  # Ctrl-U drops the line
    read_until(rb"exit")
    try:
        os.waitpid(pid, 0)
    finally:
        os.close(fd)
    check(loaded is not None, "the completion did not load: %r" % output)
    return output[start:].decode("utf-8", "replace") if shown else output.decode("utf-8", "replace")


def main():
    if shutil.which("bash") is None:
        print("SKIP: bash is not installed")
        return 77
    shown = tab_on_terminal("zubpak cr")
    check("zubpak create " in shown, "Tab after 'zubpak cr' showed %r, not 'zubpak create '" % shown)

    with tempfile.TemporaryDirectory() as work:
        for name in ("app.zub", "notes.txt", "setup.run", "setup.exe", "old.z00"):
            open(os.path.join(work, name), "w").close()
        os.mkdir(os.path.join(work, "folder"))
        cases = [
            ("zubpak cr", ["create"]),
            ("zubpak ", ["--help", "--version", "create", "extract", "list", "messages", "test"]),
            ("zubpak create --sfx ", ["app.zub", "folder", "linux", "notes.txt", "old.z00", "setup.exe",
                                      "setup.run", "windows", "windows64"]),
            ("zubpak create --sfx=win", ["windows", "windows64"]),
            ("zubpak create --sfx l", ["linux"]),
            ("zubpak create --met", ["--method"]),
            ("zubpak create --method ", ["lz", "ppmd", "store"]),
            ("zubpak create --level ", ["1", "2", "3", "4", "5"]),
            ("zubpak create --volume-names=", ["old", "part"]),
            ("zubpak create --filter n", ["none"]),
            ("zubpak create --script n", ["notes.txt"]),
            ("zubpak create --password ", []),
            ("zubpak create setup.run ", ["app.zub", "folder", "notes.txt", "old.z00", "setup.exe", "setup.run"]),
            ("zubpak extract --overwrite a", ["always", "ask"]),
            ("zubpak extract app.zub -C ", ["folder"]),
            ("zubpak x -", ["--help", "--overwrite", "--password", "--password-file", "--quiet", "-C", "-q"]),
            ("zubpak list ", ["app.zub", "folder", "old.z00", "setup.exe", "setup.run"]),
            ("zubpak t s", ["setup.exe", "setup.run"]),
            ("zubpak frobnicate ", []),
        ]
        for line, expected in cases:
            got = complete(line, work)
            check(got == expected, "%r completes to %s, not %s" % (line, got, expected))

        # Every option zubpak's --help lists is offered after "--", and nothing
        # else.
        pending = set()
        for command in ("create", "extract", "list", "test"):
            out = subprocess.run([os.path.join(BIN, "zubpak"), command, "--help"], capture_output=True,
                                 text=True, timeout=TIMEOUT).stdout
            listed = set(re.findall(r"(?<![\w-])(--[a-z][a-z-]*)\b", out)) | {"--help"}
            offered = set(complete("zubpak %s --" % command, work))
            check(listed <= offered, "zubpak %s: the completion lacks %s" % (command, sorted(listed - offered)))
            check(offered - pending <= listed, "zubpak %s: the completion offers %s, which --help does not list"
                  % (command, sorted(offered - pending - listed)))

    for failure in failures:
        print("FAIL:", failure)
    print("%d passed, %d failed" % (checks[0] - len(failures), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
