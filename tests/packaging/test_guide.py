#!/usr/bin/env python3
"""Runs the installer authors' guide: every ```sh block of docs/*.md, in order,
as a reader would type it, with the built zubpak on the PATH, in a scratch
project folder with its own home (so an installer's destination under
~/.local/opt or /opt, its menu entries and saved paths all stay in the
scratch folder). A block must end with exit code 0.

A comment line right before a block changes how it runs:
  <!-- guide-test: terminal -->     on a pseudo-terminal, answering every
                                    question with the default (Enter), and
                                    "y" to a license; a ```text block right
                                    after it lists lines the run must show
  <!-- guide-test: skip (REASON) --> held: shown to readers, not run
Usage: test_guide.py SOURCE_DIR BIN_DIR (GUIDE_VERBOSE=1 shows every output)."""

import glob
import os
import pty
import re
import select
import subprocess
import sys
import tempfile
import time

SOURCE = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else ".")
BIN = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else "build/bin")
TIMEOUT = 120  # a guard against a hang, not a measure of speed
MARK = re.compile(r"^<!-- guide-test: (terminal|skip \(.+\)) -->$")


class Block:
    def __init__(self, path, line, kind, code, mode):
        self.path, self.line, self.kind, self.code, self.mode = path, line, kind, code, mode
        self.expected = []  # lines a terminal run must show

    def where(self):
        return "%s:%d" % (os.path.relpath(self.path, SOURCE), self.line)


def blocks_of(path):
    """The fenced blocks of a Markdown file, with the mark before each."""
    found, lines = [], open(path, encoding="utf-8").read().split("\n")
    i, mark = 0, None
    while i < len(lines):
        line = lines[i]
        fence = re.match(r"^```(\w*)$", line)
        if fence:
            start, kind = i + 1, fence.group(1)
            i += 1
            body = []
            while i < len(lines) and lines[i] != "```":
                body.append(lines[i])
                i += 1
            found.append(Block(path, start, kind, "\n".join(body) + "\n", mark))
            mark = None
        elif MARK.match(line):
            mark = MARK.match(line).group(1)
        elif line.strip():
            mark = None
        i += 1
    return found


def answer_for(screen):
    """The answer to the question the screen ends with, or None. The line
    editor's own escapes (clearing the rest of the line) are not text."""
    tail = re.sub(r"\x1b\[[0-9;?]*[A-Za-z]", "", screen[-400:])
    if re.search(r"\[y/N\] $", tail):
        return b"y\r"
    if re.search(r"(\]: |\[Y/n\] )$", tail):
        return b"\r"
    return None


def others_in_session():
    """Whether a process other than this one is in this one's session."""
    me, session = os.getpid(), os.getsid(0)
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == me:
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[3]) == session and fields[0] != "Z":
            return True
    return False


def run_on_terminal(block, cwd, env):
    pid, fd = pty.fork()
    if pid == 0:
        # The session leader stays, as a reader's shell does, until the programs
        # the block left running (a Setup program) have ended too.
        code = 127
        try:
            code = subprocess.run(["bash", "-e", "-o", "pipefail", "-c", block.code], cwd=cwd, env=env).returncode
            deadline = time.monotonic() + TIMEOUT
            while others_in_session() and time.monotonic() < deadline:
                time.sleep(0.1)
        finally:
            os._exit(code if code >= 0 else 128 - code)
    output, answered = b"", 0
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline:
        ready, _, _ = select.select([fd], [], [], 0.2)
        if not ready:
            continue
        try:
            data = os.read(fd, 65536)
        except OSError:  # EIO once the program has gone
            break
        if not data:
            break
        output += data
        answer = answer_for(output.decode("utf-8", "replace"))
        if answer is not None and len(output) > answered:
            answered = len(output)
            os.write(fd, answer)
    else:
        os.kill(pid, 9)
    _, status = os.waitpid(pid, 0)
    os.close(fd)
    code = os.WEXITSTATUS(status) if os.WIFEXITED(status) else 128 + os.WTERMSIG(status)
    return code, output.decode("utf-8", "replace").replace("\r\n", "\n")


def main():
    guides = sorted(glob.glob(os.path.join(SOURCE, "docs", "*.md")))
    for module in ("zubsfx", "zubsfx.exe", "zubsfx32.exe"):
        if not os.path.exists(os.path.join(BIN, module)):
            print("FAIL: %s is not in %s: build the modules with ./dev build" % (module, BIN))
            return 1
    passed, failed, held = 0, 0, 0
    with tempfile.TemporaryDirectory() as work:
        home = os.path.join(work, "home", "you")
        project = os.path.join(home, "project")
        for folder in (project, os.path.join(work, "tmp"), os.path.join(home, ".config", "zubpak-sfx")):
            os.makedirs(folder)
        # The program-files folder of Path=Name is the one of a user who is not
        # root, in the scratch home, even when the test runs as root.
        programs = os.path.join(home, ".local", "opt")
        with open(os.path.join(home, ".config", "zubpak-sfx", "registry"), "w") as f:
            f.write("Software\\Microsoft\\Windows\\CurrentVersion\\ProgramFilesDir=%s\n" % programs)
        env = {"PATH": BIN + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home,
               "XDG_CONFIG_HOME": os.path.join(home, ".config"),
               "XDG_DATA_HOME": os.path.join(home, ".local", "share"), "TMPDIR": os.path.join(work, "tmp"),
               "LANG": "C.UTF-8", "TERM": "dumb", "NO_COLOR": "1"}
        blocks = [b for g in guides for b in blocks_of(g)]
        for i, block in enumerate(blocks):
            if block.kind == "text" and i > 0 and blocks[i - 1].mode == "terminal":
                blocks[i - 1].expected = [l for l in block.code.split("\n") if l.strip()]
        for block in blocks:
            if block.kind != "sh":
                continue
            if block.mode and block.mode.startswith("skip"):
                print("held  %s %s" % (block.where(), block.mode))
                held += 1
                continue
            if block.mode == "terminal":
                code, output = run_on_terminal(block, project, env)
            else:
                run = subprocess.run(["bash", "-e", "-o", "pipefail", "-c", block.code], cwd=project, env=env,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                     timeout=TIMEOUT)
                code, output = run.returncode, run.stdout.decode("utf-8", "replace")
            problems = [] if code == 0 else ["exit code %d" % code]
            for line in block.expected:
                line = line.replace("/home/you", home).rstrip()
                if line not in output:
                    problems.append("the run did not show %r" % line)
            if problems:
                failed += 1
                print("FAIL  %s: %s\n%s\n-- output:\n%s" % (block.where(), "; ".join(problems), block.code, output))
            else:
                passed += 1
                print("ok    %s" % block.where())
                if os.environ.get("GUIDE_VERBOSE"):
                    print(output)
    print("%d passed, %d failed, %d skipped" % (passed, failed, held))
    return 1 if failed or not passed else 0


if __name__ == "__main__":
    sys.exit(main())
