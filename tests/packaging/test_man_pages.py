#!/usr/bin/env python3
"""The man pages zubpak(1) and zubsfx(1): each renders with `man -l` without a
warning, and each stays complete: zubpak(1) names every command and option that
zubpak's --help lists, zubsfx(1) every installer-script keyword of the module,
both every exit code, and both headers name the version that zubpak --version
shows. Usage: test_man_pages.py SOURCE_DIR BIN_DIR."""

import os
import re
import shutil
import subprocess
import sys

SOURCE = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else ".")
BIN = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else "build/bin")
PAGES = {name: os.path.join(SOURCE, "docs", "man", name + ".1") for name in ("zubpak", "zubsfx")}
failures = []
checks = [0]


def check(ok, message):
    checks[0] += 1
    if not ok:
        failures.append(message)


def render(page):
    """The page as man shows it, 80 columns wide; warnings are failures."""
    env = dict(os.environ, LC_ALL="C.UTF-8", MANWIDTH="80", MAN_DISABLE_SECCOMP="1")
    run = subprocess.run(["man", "--warnings", "-l", page], env=env, capture_output=True, text=True,
                         timeout=60)
    check(run.returncode == 0, "%s: man exited with %d" % (page, run.returncode))
    check(run.stderr.strip() == "", "%s: man warns:\n%s" % (page, run.stderr))
    return run.stdout


def source_text(path):
    with open(os.path.join(SOURCE, path), encoding="utf-8") as f:
        return f.read()


def help_options(*args):
    """The commands or options a zubpak --help text lists."""
    out = subprocess.run([os.path.join(BIN, "zubpak")] + list(args), capture_output=True, text=True,
                         timeout=60).stdout
    return set(re.findall(r"(?<![\w-])(--[a-z][a-z-]*|-C)\b", out)), out


def main():
    if shutil.which("man") is None:
        print("SKIP: man is not installed (./dev installs man-db)")
        return 77
    shown = {name: render(path) for name, path in PAGES.items()}
    for name, text in shown.items():
        check(re.search(r"^NAME\n +%s " % name, text, re.M) is not None, "%s(1): no NAME section" % name)

    # zubpak(1): every command of the usage and every option of every --help.
    page = shown["zubpak"]
    _, usage = help_options("--help")
    for command in re.findall(r"zubpak ([a-z]+) \[", usage):
        check(re.search(r"^       %s\b" % command, page, re.M) is not None,
              "zubpak(1) does not describe the command %s" % command)
        options, _ = help_options(command, "--help")
        check(len(options) > 0, "zubpak %s --help lists no options" % command)
        for option in sorted(options):
            check(re.search(r"^       (.*, )?%s(?![\w-])" % re.escape(option), page, re.M) is not None,
                  "zubpak(1) has no entry for %s %s" % (command, option))
    check("--version" in page, "zubpak(1) does not mention --version")

    # Both pages' headers name the release that `zubpak --version` shows.
    version = subprocess.run([os.path.join(BIN, "zubpak"), "--version"], capture_output=True, text=True,
                             timeout=60).stdout.split()[1]
    for name, path in PAGES.items():
        header = re.search(r'^\.TH \S+ \S+ "[^"]*" "zubpak ([^"]*)"', source_text(path), re.M)
        check(header is not None and header.group(1) == version,
              "%s(1): the .TH line names zubpak %s, zubpak --version %s" %
              (name, header.group(1) if header else "no version", version))

    # zubsfx(1): every keyword of the module's script, each with an example line.
    keywords = re.findall(r'"(\w+)"', re.search(r"kKeywords\[kKeywordCount\] = \{(.*?)\};",
                                                 source_text("src/app/script.cpp"), re.S).group(1))
    check(len(keywords) == 13, "found %d script keywords, not 13" % len(keywords))
    for keyword in keywords:
        check(re.search(r"^       %s\b" % keyword, shown["zubsfx"], re.M) is not None,
              "zubsfx(1) has no entry for the keyword %s" % keyword)
        check(re.search(r"^              %s\b" % keyword, shown["zubsfx"], re.M) is not None,
              "zubsfx(1) has no example of the keyword %s" % keyword)

    # Both pages: every exit code, each in the EXIT STATUS section.
    codes = re.findall(r"^\s+\w+ = (\d+),", re.search(r"enum ExitCode : int \{(.*?)\};",
                                                      source_text("src/platform/error.h"), re.S).group(1), re.M)
    check("255" in codes and "0" in codes, "exit codes not found in error.h: %s" % codes)
    for name, text in shown.items():
        section = text.split("EXIT STATUS", 1)[-1].split("\n\n\n", 1)[0]
        section = re.split(r"^[A-Z][A-Z ]+$", section, maxsplit=1, flags=re.M)[0]
        for code in codes:
            check(re.search(r"^       %s\s" % code, section, re.M) is not None,
                  "%s(1) does not explain exit code %s" % (name, code))

    for failure in failures:
        print("FAIL:", failure)
    print("%d passed, %d failed" % (checks[0] - len(failures), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
