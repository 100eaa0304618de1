#!/usr/bin/env python3
"""The whole installer against makeself, in one run.

Gathers a mixed tree from this machine (headers, documentation, man pages,
programs, shared libraries, icons, compiled Python: about 2,000 files and 50 MB,
the same files on every run of the same machine), packs it as makeself
installers (gzip, xz and zstd at makeself's defaults) and as ours (every
level, the default being level 3 and solid, and the default without solid),
then times the extraction of each into an empty folder with hyperfine:
makeself with --target DIR --noexec --quiet --noprogress --nox11, ours with -s
from inside the folder. Prints the installer's size, its build time and the
builder's peak memory, the median extraction time and the peak memory of the
extraction (the largest resident set of any process it ran, from GNU time),
with ratios to makeself-xz.

    bench_install.py [BIN_DIR, default build/bin] [--runs N, default 5] [--keep]

Needs makeself, hyperfine, GNU time, gzip, xz and zstd (./dev bench installs them). Not
part of ./dev test.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

# (label, roots, file filter, file count, megabytes): the share of each kind.
KINDS = [
    ("headers", ["/usr/include"], lambda p: p.endswith((".h", ".hpp", ".hh", ".hxx", ".inc", ".def")), 700, 9),
    ("documentation", ["/usr/share/doc"], lambda p: True, 250, 4),
    ("man pages", ["/usr/share/man/man1", "/usr/share/man/man3", "/usr/share/man/man5", "/usr/share/man/man8"],
     lambda p: True, 300, 2),
    ("programs", ["/usr/bin", "/usr/sbin"], None, 160, 13),
    ("shared libraries", ["/usr/lib/x86_64-linux-gnu"], None, 110, 16),
    ("icons", ["/usr/share/icons"], lambda p: p.endswith((".png", ".svg", ".xpm")), 300, 2),
    ("compiled Python", ["/usr/lib/python3"] + sorted(
        os.path.join("/usr/lib", d) for d in os.listdir("/usr/lib") if d.startswith("python3.")),
     lambda p: p.endswith(".pyc"), 250, 4),
]
MAX_FILE = 3 << 20  # keeps one large file from filling a kind


def is_elf(path):
    try:
        with open(path, "rb") as f:
            return f.read(4) == b"\x7fELF"
    except OSError:
        return False


def walk_sorted(root):
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames.sort()
        for name in sorted(filenames):
            yield os.path.join(dirpath, name)


def gather(tree):
    """Copies the chosen files into tree/<kind>/...; returns (files, bytes) per kind."""
    summary = []
    for label, roots, take, count, megabytes in KINDS:
        limit = megabytes << 20
        files = size = 0
        for root in roots:
            if not os.path.isdir(root):
                continue
            for path in walk_sorted(root):
                if files >= count or size >= limit:
                    break
                if os.path.islink(path) or not os.path.isfile(path):
                    continue
                n = os.path.getsize(path)
                if n == 0 or n > MAX_FILE or size + n > limit + (limit >> 3):
                    continue
                if not (is_elf(path) if take is None else take(path)):
                    continue
                if not os.access(path, os.R_OK):
                    continue
                dest = os.path.join(tree, label.replace(" ", "-"), path.lstrip("/"))
                os.makedirs(os.path.dirname(dest), exist_ok=True)
                shutil.copyfile(path, dest)
                os.chmod(dest, 0o755 if take is None else 0o644)
                files += 1
                size += n
        summary.append((label, files, size))
    return summary


def run_measured(argv, cwd=None):
    """Runs argv; returns (seconds, peak resident kB). GNU time reports the
    largest resident set of the process and of the children it waited for (the
    shell, tar and the decompressor of a makeself installer)."""
    with tempfile.NamedTemporaryFile("r") as peak:
        t0 = time.monotonic()
        out = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", peak.name] + argv, cwd=cwd,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        seconds = time.monotonic() - t0
        if out.returncode != 0:
            sys.exit(f"failed ({out.returncode}): {' '.join(argv)}\n{out.stderr}")
        return seconds, int(peak.read().split()[-1])


def same_tree(a, b):
    """True when b holds exactly a's files with the same bytes."""
    def listing(root):
        return sorted(os.path.relpath(p, root) for p in walk_sorted(root))
    la, lb = listing(a), listing(b)
    if la != lb:
        return False
    for rel in la:
        with open(os.path.join(a, rel), "rb") as f, open(os.path.join(b, rel), "rb") as g:
            if f.read() != g.read():
                return False
    return True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("bin_dir", nargs="?", default="build/bin")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--keep", action="store_true", help="keep the work folder")
    args = parser.parse_args()
    sys.stdout.reconfigure(line_buffering=True)
    zubpak = os.path.abspath(os.path.join(args.bin_dir, "zubpak"))
    for tool in ("makeself", "hyperfine", "gzip", "xz", "zstd", "/usr/bin/time"):
        if shutil.which(tool) is None:
            sys.exit(f"{tool} is not installed (./dev bench installs it)")
    if not os.access(zubpak, os.X_OK):
        sys.exit(f"{zubpak} is not built")

    work = tempfile.mkdtemp(prefix="zub-bench-")
    try:
        tree = os.path.join(work, "tree")
        summary = gather(tree)
        total_files = sum(f for _, f, _ in summary)
        total_bytes = sum(s for _, _, s in summary)
        print(f"== tree: {total_files} files, {total_bytes / 1e6:.1f} MB")
        for label, files, size in summary:
            print(f"  {label:18} {files:5} files {size / 1e6:7.1f} MB")

        # name, the command that builds it, the command that extracts it into DIR (run in DIR)
        installers = []
        for comp in ("gzip", "xz", "zstd"):
            out = os.path.join(work, f"makeself-{comp}.run")
            installers.append((f"makeself-{comp}", out,
                               ["makeself", "--quiet", f"--{comp}", tree, out, "bench", "true"],
                               [out, "--target", "{dir}", "--noexec", "--quiet", "--noprogress", "--nox11"]))
        # Installers are solid by default; every level, and the default without solid.
        for name, options in (("zubpak --level 1", ["--level", "1"]), ("zubpak --level 2", ["--level", "2"]),
                              ("zubpak default", []), ("zubpak --level 4", ["--level", "4"]),
                              ("zubpak --level 5", ["--level", "5"]), ("zubpak --no-solid", ["--no-solid"])):
            out = os.path.join(work, name.replace(" ", "").replace("--", "-") + ".run")
            installers.append((name, out, [zubpak, "create", "--sfx", "linux"] + options + [out] + sorted(os.listdir(tree)),
                               [out, "-s"]))

        results = []
        for name, out, build, extract in installers:
            build_seconds, build_kb = run_measured(build, cwd=tree)
            target = os.path.join(work, "x")
            shutil.rmtree(target, ignore_errors=True)
            os.makedirs(target)
            argv = [a.replace("{dir}", target) for a in extract]
            _, peak_kb = run_measured(argv, cwd=target)
            if not same_tree(tree, target):
                sys.exit(f"{name}: the extracted tree differs from the original")
            report = os.path.join(work, "hyperfine.json")
            # Each run starts with no dirty pages from the one before: the
            # disk's write-back of 50 MB would otherwise fall on later runs.
            prepare = f"rm -rf '{target}' && mkdir '{target}' && sync"
            command = f"cd '{target}' && " + " ".join(f"'{a}'" for a in argv)
            subprocess.run(["hyperfine", "--style", "none", "--runs", str(args.runs), "--warmup", "1",
                            "--prepare", prepare, "--export-json", report, command],
                           check=True, stdout=subprocess.DEVNULL)
            with open(report) as f:
                seconds = json.load(f)["results"][0]["median"]
            results.append((name, os.path.getsize(out), build_seconds, build_kb, seconds, peak_kb))

        ref = {r[0]: r for r in results}["makeself-xz"]
        print(f"\n== extraction into an empty folder, median of {args.runs} runs; ratios to makeself-xz")
        print(f"  {'installer':26} {'bytes':>11} {'ratio':>6} {'build s':>8} {'ratio':>6} {'build MB':>9}"
              f" {'extract s':>10} {'ratio':>6} {'peak MB':>8} {'ratio':>6}")
        for name, size, build_seconds, build_kb, seconds, peak_kb in results:
            print(f"  {name:26} {size:11} {size / ref[1]:6.3f} {build_seconds:8.2f} {build_seconds / ref[2]:6.2f}"
                  f" {build_kb / 1024:9.1f} {seconds:10.3f} {seconds / ref[4]:6.2f} {peak_kb / 1024:8.1f}"
                  f" {peak_kb / ref[5]:6.2f}")
        zstd = {r[0]: r for r in results}["makeself-zstd"]
        ours = {r[0]: r for r in results}["zubpak default"]
        print(f"  zubpak default / makeself-zstd extraction time: {ours[4] / zstd[4]:.2f}")
    finally:
        if args.keep:
            print(f"work folder kept: {work}")
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
