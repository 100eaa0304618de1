#!/usr/bin/env python3
"""The Debian package as a user gets it: unpacked with `dpkg -x` into a scratch
root, it holds zubpak, the three modules, the man pages, the completion and
the guide; the installed zubpak finds the installed modules by name
(--sfx linux, windows, windows64) and makes installers of a small tree, and the
Linux one installs it. Skips (77) without dpkg-deb or without a package that is
newer than build/bin/zubpak (`./dev package` makes it).
Usage: test_package.py BUILD_DIR."""

import glob
import os
import shutil
import subprocess
import sys
import tempfile

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
TIMEOUT = 120  # a guard against a hang, not a measure of speed
failures = []
checks = [0]


def check(ok, message):
    checks[0] += 1
    if not ok:
        failures.append(message)
    return ok


def run(argv, cwd=None):
    return subprocess.run(argv, cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True, timeout=TIMEOUT)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, content, mode=0o644):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(content)
    os.chmod(path, mode)


def main():
    if shutil.which("dpkg-deb") is None:
        print("SKIP: dpkg-deb is not installed")
        return 77
    packages = sorted(glob.glob(os.path.join(BUILD, "package", "zubpak_*.deb")), key=os.path.getmtime)
    if not packages:
        print("SKIP: no package in %s/package: make it with ./dev package" % BUILD)
        return 77
    deb = packages[-1]
    if os.path.getmtime(deb) < os.path.getmtime(os.path.join(BUILD, "bin", "zubpak")):
        print("SKIP: %s is older than build/bin/zubpak: make it again with ./dev package" % deb)
        return 77

    with tempfile.TemporaryDirectory() as work:
        root = os.path.join(work, "root")
        check(run(["dpkg-deb", "-x", deb, root]).returncode == 0, "dpkg-deb -x failed")
        usr = os.path.join(root, "usr")
        for rel in ("bin/zubpak", "lib/zubpak/zubsfx", "lib/zubpak/zubsfx.exe", "lib/zubpak/zubsfx32.exe",
                    "share/man/man1/zubpak.1.gz", "share/man/man1/zubsfx.1.gz",
                    "share/bash-completion/completions/zubpak", "share/doc/zubpak/guide.md",
                    "share/doc/zubpak/README.md", "share/doc/zubpak/examples/sample.script",
                    "share/doc/zubpak/examples/sample/hello.sh"):
            check(os.path.isfile(os.path.join(usr, rel)), "the package has no /usr/%s" % rel)
        for rel in ("bin/zubpak", "lib/zubpak/zubsfx", "share/doc/zubpak/examples/sample/hello.sh"):
            path = os.path.join(usr, rel)
            check(os.path.isfile(path) and os.access(path, os.X_OK), "/usr/%s is not executable" % rel)

        if shutil.which("man") is not None:
            for page in ("zubpak", "zubsfx"):
                shown = run(["man", "--warnings", "-l", os.path.join(usr, "share/man/man1/%s.1.gz" % page)])
                check(shown.returncode == 0 and shown.stderr == b"" and b"SYNOPSIS" in shown.stdout,
                      "the installed %s(1) does not render: %s" % (page, shown.stderr))

        zubpak = os.path.join(usr, "bin", "zubpak")
        version = run([zubpak, "--version"])
        field = run(["dpkg-deb", "-f", deb, "Package", "Version"]).stdout.decode()
        check(version.returncode == 0, "zubpak --version exited with %d" % version.returncode)
        check(("zubpak " + field.split("Version: ")[-1].strip() + " ").encode() in version.stdout,
              "zubpak --version says %r; the package is %r" % (version.stdout, field))
        check(field.startswith("Package: zubpak\n"), "the package is called %r" % field)

        # A small tree, made into an installer with each installed module.
        project = os.path.join(work, "project")
        tree = {"app/bin/run.sh": (b"#!/bin/sh\necho run\n", 0o755), "app/doc/read me.txt": (b"hello\n" * 100, 0o644),
                "app/data/table.bin": (bytes(range(256)) * 64, 0o644)}
        for rel, (content, mode) in tree.items():
            write(os.path.join(project, rel), content, mode)
        for name, output, module in (("linux", "setup.run", "zubsfx"), ("windows64", "setup64.exe", "zubsfx.exe"),
                                     ("windows", "setup.exe", "zubsfx32.exe")):
            made = run([zubpak, "create", "--sfx", name, output, "app"], cwd=project)
            if not check(made.returncode == 0, "--sfx %s: exit code %d, %s" % (name, made.returncode, made.stderr)):
                continue
            installed = read(os.path.join(usr, "lib", "zubpak", module))
            check(read(os.path.join(project, output)).startswith(installed),
                  "--sfx %s did not put /usr/lib/zubpak/%s first" % (name, module))
            tested = run([zubpak, "test", output], cwd=project)
            check(tested.returncode == 0, "zubpak test %s: exit code %d, %s" % (output, tested.returncode,
                                                                                 tested.stdout + tested.stderr))
        check(read(os.path.join(project, "setup64.exe"))[:2] == b"MZ", "setup64.exe is no Windows program")

        # The Linux installer installs the tree, permissions and all.
        target = os.path.join(work, "target")
        os.makedirs(target)
        ran = run([os.path.join(project, "setup.run"), "-s"], cwd=target)
        check(ran.returncode == 0, "setup.run -s: exit code %d, %s" % (ran.returncode, ran.stdout + ran.stderr))
        for rel, (content, mode) in tree.items():
            path = os.path.join(target, rel)
            if check(os.path.isfile(path), "setup.run did not install %s" % rel):
                check(read(path) == content, "%s differs" % rel)
                check(os.stat(path).st_mode & 0o777 == mode & ~current_umask(), "%s has mode %o" %
                      (rel, os.stat(path).st_mode & 0o777))

    for failure in failures:
        print("FAIL:", failure)
    print("%d passed, %d failed" % (checks[0] - len(failures), len(failures)))
    return 1 if failures else 0


def current_umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask if os.geteuid() != 0 else 0


if __name__ == "__main__":
    sys.exit(main())
