#!/usr/bin/env python3
"""The installer behaviours both modules share, as one table run on either: the
Linux module (build/bin/zubsfx) directly, and the Windows module
(build/bin/zubsfx.exe) under Wine through test_backends.py. Each case makes an
installer with zubpak, runs it silently in an empty folder and checks the exit
code and the whole tree left there: names, sizes, contents, modification times
and the read-only attribute.

usage: installer_cases.py BIN_DIR      runs the table on the Linux module"""

import os
import random
import stat
import subprocess
import sys
import tempfile

GUARD = 300  # seconds; a guard against a hang, never a measure of speed
STAMP_NS = 1_600_000_000 * 10**9 + 123_456_700  # 100 ns steps: both modules keep it exactly


class Failure(Exception):
    pass


class Skipped(Exception):
    """A runner cannot do what a case needs in this build; it says why."""


def check(condition, message):
    if not condition:
        raise Failure(message)


def noise(n, seed):
    rng = random.Random(seed)
    return bytes(rng.getrandbits(8) for _ in range(n))


def text(n, seed):
    rng = random.Random(seed)
    words = ["alpha", "beta", "gamma", "delta", "install", "folder", "module", "archive", "\r\n"]
    out = []
    size = 0
    while size < n:
        w = rng.choice(words)
        out.append(w)
        size += len(w) + 1
    return " ".join(out).encode()[:n]


# -- payloads -------------------------------------------------------------------
# A payload is {relative path: bytes, or None for a folder}; read-only files are
# named in `readonly`.

def tree_payload(bin_dir):
    return {"app": None, "app/empty": None, "app/bin": None, "app/bin/tool.dat": noise(70000, 1),
            "app/readme.txt": text(5000, 2), "app/zero.txt": b"", "app/one.txt": b"1",
            "app/deep": None, "app/deep/er": None,
            "app/deep/er/still": None, "app/deep/er/still/leaf.txt": b"leaf", "app/big.bin": noise(1 << 20, 3) + text(1 << 20, 4)}


def many_small_payload(bin_dir):
    files = {"docs": None}
    for i in range(60):
        files["docs/page%02d.txt" % i] = text(300 + i * 37, 100 + i)
    return files


def text_payload(bin_dir):
    return {"book": None, "book/chapter1.txt": text(400000, 7), "book/chapter2.txt": text(90000, 8)}


def code_payload(bin_dir):
    # Machine code the x86 filter recognises: the Linux module itself.
    with open(os.path.join(bin_dir, "zubsfx"), "rb") as f:
        code = f.read()
    return {"prog": None, "prog/program.bin": code, "prog/table.bin": bytes(range(256)) * 512}


def small_then_large_payload(bin_dir):
    # The small file fits the first volume; the large one reaches the last.
    return {"vol": None, "vol/a.bin": noise(50000, 13), "vol/b.bin": noise(500000, 14)}


def split_payload(bin_dir):
    return {"vol": None, "vol/a.bin": noise(300000, 11), "vol/b.txt": text(200000, 12)}


# -- the table ------------------------------------------------------------------
# name, payload, zubpak options, read-only files, password, damage, expected
# exit code, expected tree ("payload" = the payload as made; a dict for others).

CASES = [
    dict(name="tree, sizes, times and read-only", payload=tree_payload, options=["--method", "lz"],
         readonly=["app/one.txt"]),
    dict(name="stored", payload=tree_payload, options=["--method", "store"]),
    dict(name="solid", payload=many_small_payload, options=["--solid"]),
    dict(name="PPMd", payload=text_payload, options=["--method", "ppmd", "--ppmd-order", "8"]),
    dict(name="PPMd solid", payload=many_small_payload, options=["--method", "ppmd", "--solid"]),
    dict(name="filtered code", payload=code_payload, options=["--filter", "auto"]),
    dict(name="split into volumes", payload=split_payload, options=["--method", "store", "--volume-size", "MODULE+150k"]),
    dict(name="split, old volume names", payload=split_payload,
         options=["--volume-size", "MODULE+120k", "--volume-names", "old"]),
    dict(name="encrypted", payload=text_payload, options=[], password="s3cret pass"),
    dict(name="encrypted headers", payload=many_small_payload, options=["--encrypt-headers"], password="p@ss"),
    dict(name="damaged data: CRC error, no file left", payload=split_payload, options=["--method", "store"],
         damage="flip", code=3, expect={"vol": None, "vol/b.txt": True}),
    dict(name="truncated installer", payload=split_payload, options=["--method", "store"],
         damage="truncate", code=3, expect={"vol": None, "vol/a.bin": True}),
    dict(name="last volume missing: the split file is removed", payload=small_then_large_payload,
         options=["--method", "store", "--volume-size", "MODULE+100k"], damage="drop last volume", code=3,
         expect={"vol": None, "vol/a.bin": True}),
    dict(name="script: path, overwrite, silent; no person needed", payload=tree_payload,
         options=["--method", "lz"], script="Path=.\\target\\inside\nSilent=1\nOverwrite=1\n", args=[],
         existing={"target/inside/app/one.txt": b"old"}, prefix="target/inside"),
]


# Installers written entry by entry (tests/wine/make_archive.cpp, zubtestarc):
# damaged headers and hostile names, the same bytes for both modules. Each has
# `entries` (name, content; None for a folder), optional `breaks` (entry index,
# "crc" or "datacrc"), the exit code and the files expected (times not checked).
def described(name, entries, code, expect, breaks=(), raw=None):
    return dict(name=name, entries=entries, breaks=dict(breaks), code=code, expect_files=expect, raw=raw)


HOSTILE = [("../x", b"1"), ("..\\..\\y", b"2"), ("/etc/z", b"3"), ("C:\\w", b"4"),
           ("\\\\server\\share\\v", b"5"), ("a/../../b", b"6"), ("../../\u00dcn\u00ef.txt", b"7")]

CASES += [
    described("hostile names stay inside the destination", HOSTILE, 0,
              {"x": b"1", "y": b"2", "etc": None, "etc/z": b"3", "w": b"4", "v": b"5", "b": b"6",
               "\u00dcn\u00ef.txt": b"7"}),
    described("entry header CRC: still extracted, warning", [("a.txt", b"alpha"), ("b.txt", b"beta")], 1,
              {"a.txt": b"alpha", "b.txt": b"beta"}, breaks=[(0, "crc")]),
    described("data CRC mismatch leaves no file", [("a.txt", b"alpha"), ("b.txt", b"beta"), ("c.txt", b"gamma")], 3,
              {"a.txt": b"alpha", "c.txt": b"gamma"}, breaks=[(1, "datacrc")]),
    described("no entries at all", [], 1, {}),
    described("a module without an archive", [], 1, {}, raw=b"this is not an archive, just text after the module\n"),
]


def make_described(runner, case, root):
    setup = os.path.join(root, installer_name(runner))
    if case["raw"] is not None:
        with open(runner.module, "rb") as f:
            image = f.read()
        with open(setup, "wb") as f:
            f.write(image + case["raw"])
        os.chmod(setup, 0o755)
        return setup
    lines = []
    for i, (name, data) in enumerate(case["entries"]):
        lines.append("D\t%s\t10\t-" % name if data is None else "F\t%s\t20\t-\t-\t-\t%s" % (name, data.hex()))
        if i in case["breaks"]:
            lines.append("B\t" + case["breaks"][i])
    made = subprocess.run([os.path.join(runner.bin_dir, "zubtestarc"), runner.module, setup],
                          input=("\n".join(lines) + "\n").encode(), stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, timeout=GUARD)
    check(made.returncode == 0, "zubtestarc: %s" % made.stdout.decode(errors="replace"))
    os.chmod(setup, 0o755)
    return setup


def installer_name(runner, volumes_old=False):
    return "setup" + runner.extension


def make_installer(runner, case, root):
    payload = case["payload"](runner.bin_dir)
    src = os.path.join(root, "src")
    os.makedirs(src)
    for rel, data in sorted(payload.items()):
        path = os.path.join(src, rel)
        if data is None:
            os.makedirs(path, exist_ok=True)
            continue
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    for rel in sorted(payload, key=len, reverse=True):
        os.utime(os.path.join(src, rel), ns=(STAMP_NS, STAMP_NS + 10**9 * len(rel)))
    for rel in case.get("readonly", []):
        os.chmod(os.path.join(src, rel), 0o444)
    setup = os.path.join(root, installer_name(runner))
    # A volume size "MODULE+Nk": the first volume holds the module too.
    options = [str(os.path.getsize(runner.module) + int(o[7:-1]) * 1024) if o.startswith("MODULE+") else o
               for o in case["options"]]
    argv = [os.path.join(runner.bin_dir, "zubpak"), "create", "--sfx", runner.module] + options
    if case.get("password"):
        with open(os.path.join(root, "pw.txt"), "w") as f:
            f.write(case["password"] + "\n")
        argv += ["--password-file", os.path.join(root, "pw.txt")]
    if case.get("script"):
        with open(os.path.join(root, "script.txt"), "w") as f:
            f.write(case["script"])
        argv += ["--script", os.path.join(root, "script.txt")]
    roots = sorted({rel.split("/")[0] for rel in payload})
    made = subprocess.run(argv + [setup] + roots, cwd=src, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          timeout=GUARD)
    check(made.returncode == 0, "zubpak create: %s" % made.stdout.decode(errors="replace"))
    if not os.path.exists(setup):  # volumes named name.partN.ext: the first one is run
        setup = setup[:-4] + ".part1" + setup[-4:]
    damage = case.get("damage")
    if damage == "drop last volume":
        volumes = sorted(n for n in os.listdir(root) if ".part" in n)
        check(len(volumes) >= 2, "too few volumes: %s" % volumes)
        os.remove(os.path.join(root, volumes[-1]))
    elif damage:
        with open(setup, "r+b") as f:
            image = bytearray(f.read())
            if damage == "flip":
                at = image.rfind(payload["vol/a.bin"][5000:5064])
                check(at > 0, "stored data not found in the installer")
                image[at + 10] ^= 0x55
            else:  # cut inside the second file
                at = image.rfind(payload["vol/b.txt"][5000:5064])
                check(at > 0, "stored data not found in the installer")
                del image[at:]
            f.seek(0)
            f.truncate()
            f.write(image)
    return setup, payload


def scan(root):
    """{relative path: (kind, size, content, mtime_ns, writable)} of a tree."""
    tree = {}
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, root).replace(os.sep, "/")
            st = os.lstat(path)
            if stat.S_ISDIR(st.st_mode):
                tree[rel] = ("d", 0, None, None, True)
            else:
                with open(path, "rb") as f:
                    data = f.read()
                tree[rel] = ("f", len(data), data, st.st_mtime_ns, bool(st.st_mode & 0o200))
    return tree


def check_tree(runner, case, payload, dest):
    got = scan(dest)
    prefix = case.get("prefix")
    expect = case.get("expect")
    wanted = {}
    if expect is None:
        for rel, data in payload.items():
            wanted[rel] = data
    else:
        for rel, keep in expect.items():
            wanted[rel] = None if keep is None else payload[rel]
    if prefix:
        wanted = {prefix + "/" + rel: data for rel, data in wanted.items()}
        parts = prefix.split("/")
        for i in range(1, len(parts) + 1):
            wanted["/".join(parts[:i])] = None
    problems = []
    for rel in sorted(set(got) | set(wanted)):
        if rel not in got:
            problems.append("missing: " + rel)
            continue
        if rel not in wanted:
            problems.append("unexpected: " + rel)
            continue
        kind, size, data, mtime, writable = got[rel]
        want = wanted[rel]
        if want is None:
            if kind != "d":
                problems.append("not a folder: " + rel)
            continue
        if kind != "f" or data != want:
            problems.append("content differs: %s (%d bytes, expected %d)" % (rel, size, len(want)))
            continue
        plain = rel[len(prefix) + 1:] if prefix else rel
        stamp = STAMP_NS + 10**9 * len(plain)
        if mtime != stamp:
            problems.append("time %d, expected %d: %s" % (mtime, stamp, rel))
        if writable == (plain in case.get("readonly", []) and runner.keeps_unix_modes):
            problems.append("read-only is %s: %s" % (not writable, rel))
    check(not problems, "\n    ".join(["the destination differs:"] + problems))


def run_case(runner, case):
    if "entries" in case:
        return run_described(runner, case)
    with tempfile.TemporaryDirectory(prefix="zubcase-") as root:
        setup, payload = make_installer(runner, case, root)
        dest = os.path.join(root, "dest")
        os.makedirs(dest)
        for rel, data in case.get("existing", {}).items():
            os.makedirs(os.path.join(dest, os.path.dirname(rel)), exist_ok=True)
            with open(os.path.join(dest, rel), "wb") as f:
                f.write(data)
        code, out = runner.install(setup, case.get("args", ["-s"]), dest, case.get("password"))
        check(code == case.get("code", 0), "exit code %d, expected %d: %s" % (code, case.get("code", 0), out))
        check_tree(runner, case, payload, dest)


def run_described(runner, case):
    # Two folders below the temporary root, so a climb of one or two levels shows.
    with tempfile.TemporaryDirectory(prefix="zubcase-") as root:
        setup = make_described(runner, case, root)
        dest = os.path.join(root, "one", "dest")
        os.makedirs(dest)
        code, out = runner.install(setup, ["-s"], dest, None)
        check(code == case["code"], "exit code %d, expected %d: %s" % (code, case["code"], out))
        got = {rel: (None if kind == "d" else data) for rel, (kind, _, data, _, _) in scan(dest).items()}
        check(got == case["expect_files"], "the destination holds %s, expected %s" % (
            sorted(got), sorted(case["expect_files"])))
        around = sorted(set(os.listdir(root)) - {"one", os.path.basename(setup)}) + \
            sorted(set(os.listdir(os.path.join(root, "one"))) - {"dest"})
        check(not around, "written outside the destination: %s" % around)


def run_table(runner, report):
    passed = failed = 0
    for case in CASES:
        try:
            run_case(runner, case)
            passed += 1
            report("ok      [%s] %s" % (runner.label, case["name"]))
        except Skipped as e:
            report("SKIPPED [%s] %s: %s" % (runner.label, case["name"], e))
        except Exception as e:  # a broken case must not hide the others
            failed += 1
            report("FAILED  [%s] %s: %s" % (runner.label, case["name"], e))
    return passed, failed


class LinuxRunner:
    """The Linux module, run as a user runs it; a password is typed on a
    pseudo-terminal when the module asks for it."""
    label = "linux"
    extension = ".run"
    keeps_unix_modes = True  # zubpak on Linux stores Unix modes; Windows takes them as plain files

    def __init__(self, bin_dir):
        self.bin_dir = bin_dir
        self.module = os.path.join(bin_dir, "zubsfx")

    def install(self, setup, args, dest, password):
        if password is None:
            p = subprocess.run([setup] + args, cwd=dest, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, timeout=GUARD)
            return p.returncode, p.stdout.decode(errors="replace")
        return self._on_terminal([setup] + args, dest, password)

    def _on_terminal(self, argv, dest, password):
        import pty
        import select
        import time
        pid, fd = pty.fork()
        if pid == 0:
            os.chdir(dest)
            os.execv(argv[0], argv)
        out = b""
        sent = False
        deadline = time.monotonic() + GUARD
        while time.monotonic() < deadline:
            ready, _, _ = select.select([fd], [], [], 1)
            if not ready:
                continue
            try:
                chunk = os.read(fd, 4096)
            except OSError:
                break
            if not chunk:
                break
            out += chunk
            if not sent and b"password" in out.lower():
                os.write(fd, password.encode() + b"\r")
                sent = True
        else:
            os.kill(pid, 9)
        _, status = os.waitpid(pid, 0)
        os.close(fd)
        return os.waitstatus_to_exitcode(status), out.decode(errors="replace")


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    runner = LinuxRunner(os.path.abspath(sys.argv[1]))
    passed, failed = run_table(runner, lambda line: print(line, flush=True))
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
