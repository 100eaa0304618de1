#!/usr/bin/env python3
"""The Debian package as a user gets it: unpacked with `dpkg -x` into a scratch
root, it holds zubpak, the three modules, the man pages, the completion and
the guide; the installed zubpak finds the installed modules by name
(--sfx linux, windows, windows64) and makes installers of a small tree, and the
Linux one installs it. One version throughout (zubpak --version, the package,
the man pages, the changelog, the Windows modules' version resource), the
licence in the copyright file, the programs' hardening as test_binaries.py
reads it, and lintian finds no error and no warning. Skips (77) without
dpkg-deb or without a package that is newer than build/bin/zubpak (`./dev
package` makes it), or when lintian alone is missing.
Usage: test_package.py BUILD_DIR [SOURCE_DIR]."""

import glob
import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_binaries  # noqa: E402  (the header checks, run here on the package's files)

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
SOURCE = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.path.dirname(__file__), "..", ".."))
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
        package_version = field.split("Version: ")[-1].strip()

        # One version everywhere: the man pages' headers and the changelog's
        # latest entry; the licence in Debian's machine-readable copyright file.
        for page in ("zubpak", "zubsfx"):
            text = gzip.decompress(read(os.path.join(usr, "share/man/man1/%s.1.gz" % page))).decode()
            check('"zubpak %s"' % package_version in text.split("\n.SH", 1)[0],
                  "the installed %s(1) does not name zubpak %s in its header" % (page, package_version))
        doc = os.path.join(usr, "share/doc/zubpak")
        changelog = gzip.decompress(read(os.path.join(doc, "changelog.gz"))).decode() \
            if check(os.path.isfile(os.path.join(doc, "changelog.gz")), "no changelog.gz") else ""
        check(changelog.startswith("zubpak (%s) " % package_version),
              "the changelog starts with %r" % changelog.split("\n", 1)[0])
        copyright = read(os.path.join(doc, "copyright")).decode() \
            if check(os.path.isfile(os.path.join(doc, "copyright")), "no copyright file") else ""
        licence = read(os.path.join(SOURCE, "LICENSE")).decode()
        check(copyright.startswith("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n")
              and "\nLicense: Zlib\n" in copyright, "the copyright file is not machine-readable with License: Zlib")
        body = licence.split("\n\n", 1)[1].strip()
        check(" " + body.replace("\n\n", "\n.\n").replace("\n", "\n ") in copyright,
              "the copyright file does not hold the text of LICENSE")

        # The shipped programs' headers, as the package has them (CPack strips them again).
        for problem in test_binaries.check_files(
                [os.path.join(usr, "bin/zubpak"), os.path.join(usr, "lib/zubpak/zubsfx")],
                [(os.path.join(usr, "lib/zubpak", name), arch) for name, arch in test_binaries.WINDOWS],
                package_version):
            check(False, problem)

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

    linted = lint(deb)

    for failure in failures:
        print("FAIL:", failure)
    print("%d passed, %d failed" % (checks[0] - len(failures), len(failures)))
    if failures:
        return 1
    if not linted:
        print("SKIP: lintian is not installed (./dev installs it); everything else passed")
        return 77
    return 0


def lint(deb):
    """Debian's package checker, as a distribution would run it: any error or
    warning fails; the pedantic and informational tags are printed, not
    gated. False when lintian is not installed."""
    if shutil.which("lintian") is None:
        return False
    # A guard against a hang only: lintian takes a while on a busy machine.
    ran = subprocess.run(["lintian", "--pedantic", "-I", "--tag-display-limit", "0", deb], stdin=subprocess.DEVNULL,
                         capture_output=True, text=True, timeout=900)
    print("lintian --pedantic -I %s:\n%s" % (os.path.basename(deb), ran.stdout or "(no tags)\n"), end="")
    tags = re.findall(r"^[EWIPXO]: .*$", ran.stdout, re.M)
    for line in tags:
        check(not line.startswith(("E:", "W:")), "lintian: " + line)
    # Exit code 1 without an error tag is lintian failing to run.
    check(ran.returncode == 0 or (ran.returncode == 1 and any(t.startswith("E:") for t in tags)),
          "lintian exited with %d: %s" % (ran.returncode, ran.stderr))
    return True


def current_umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask if os.geteuid() != 0 else 0


if __name__ == "__main__":
    sys.exit(main())
