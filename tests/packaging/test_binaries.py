#!/usr/bin/env python3
"""The headers of the shipped programs, read from the files themselves (no
readelf): zubpak and the Linux module are position-independent executables
with full RELRO, immediate binding, a stack that is not executable, the stack
protector's and the fortified calls' imports, and no .comment section; the
Windows modules (when built: ./dev build) ask for ASLR (with relocations to
make it possible, and high-entropy addresses on x86_64) and DEP, and their
version resource shows the project's version, as `zubpak --version` does.
Usage: test_binaries.py BIN_DIR VERSION. test_package.py runs the same checks
on the files of the package."""

import os
import struct
import subprocess
import sys

PT_DYNAMIC, PT_INTERP, PT_GNU_STACK, PT_GNU_RELRO = 2, 3, 0x6474E551, 0x6474E552
PF_X = 1
ET_DYN = 3
DT_NULL, DT_BIND_NOW, DT_FLAGS, DT_FLAGS_1 = 0, 24, 30, 0x6FFFFFFB
DF_BIND_NOW = 0x8
DF_1_NOW, DF_1_PIE = 0x1, 0x08000000
SHT_DYNSYM = 11

IMAGE_FILE_RELOCS_STRIPPED = 0x0001
DLL_HIGH_ENTROPY_VA, DLL_DYNAMIC_BASE, DLL_NX_COMPAT = 0x0020, 0x0040, 0x0100
MACHINES = {"x86_64": 0x8664, "i386": 0x014C}
RT_VERSION = 16


class Elf:
    """The parts of an ELF file the checks read (little-endian, 32 or 64 bits)."""

    def __init__(self, data):
        if data[:4] != b"\x7fELF" or data[5] != 1:
            raise ValueError("not a little-endian ELF file")
        self.data = data
        wide = data[4] == 2
        self.word = "Q" if wide else "I"
        if wide:
            (self.type, _, _, _, phoff, shoff, _, _, phentsize, phnum, shentsize, shnum,
             shstrndx) = struct.unpack_from("<HHIQQQIHHHHHH", data, 16)
        else:
            (self.type, _, _, _, phoff, shoff, _, _, phentsize, phnum, shentsize, shnum,
             shstrndx) = struct.unpack_from("<HHIIIIIHHHHHH", data, 16)
        self.segments = []  # (type, flags, offset, vaddr, filesz)
        for i in range(phnum):
            at = phoff + i * phentsize
            if wide:
                p_type, p_flags, p_offset, p_vaddr, _, p_filesz = struct.unpack_from("<IIQQQQ", data, at)
            else:
                p_type, p_offset, p_vaddr, _, p_filesz, _, p_flags = struct.unpack_from("<IIIIIII", data, at)
            self.segments.append((p_type, p_flags, p_offset, p_vaddr, p_filesz))
        self.sections = []  # (name offset, type, offset, size, link, entry size)
        for i in range(shnum):
            at = shoff + i * shentsize
            if wide:
                name, s_type, _, _, offset, size, link, _, _, entsize = struct.unpack_from("<IIQQQQIIQQ", data, at)
            else:
                name, s_type, _, _, offset, size, link, _, _, entsize = struct.unpack_from("<IIIIIIIIII", data, at)
            self.sections.append((name, s_type, offset, size, link, entsize))
        names = self.sections[shstrndx][2] if self.sections else 0
        self.section_names = [self.string(names + s[0]) for s in self.sections]

    def string(self, at):
        return self.data[at:self.data.index(b"\0", at)].decode("latin-1")

    def has_segment(self, kind):
        return any(s[0] == kind for s in self.segments)

    def dynamic(self):
        """The dynamic section's entries, tag to value (the last of each tag)."""
        entries = {}
        for p_type, _, offset, _, size in self.segments:
            if p_type != PT_DYNAMIC:
                continue
            step = struct.calcsize("<" + self.word * 2)
            for at in range(offset, offset + size, step):
                tag, value = struct.unpack_from("<" + self.word * 2, self.data, at)
                if tag == DT_NULL:
                    break
                entries[tag] = value
        return entries

    def imported_names(self):
        names = set()
        for _, s_type, offset, size, link, entsize in self.sections:
            if s_type != SHT_DYNSYM or entsize == 0:
                continue
            strings = self.sections[link][2]
            for at in range(offset, offset + size, entsize):
                names.add(self.string(strings + struct.unpack_from("<I", self.data, at)[0]))
        return names


def elf_problems(path):
    """What the file lacks of a hardened program; empty when it has it all."""
    with open(path, "rb") as f:
        elf = Elf(f.read())
    problems = []
    dynamic = elf.dynamic()
    flags, flags_1 = dynamic.get(DT_FLAGS, 0), dynamic.get(DT_FLAGS_1, 0)
    if elf.type != ET_DYN or not elf.has_segment(PT_INTERP) or not flags_1 & DF_1_PIE:
        problems.append("not a position-independent executable (type %d, DT_FLAGS_1 %#x)" % (elf.type, flags_1))
    if not elf.has_segment(PT_GNU_RELRO):
        problems.append("no PT_GNU_RELRO segment")
    if DT_BIND_NOW not in dynamic and not flags & DF_BIND_NOW and not flags_1 & DF_1_NOW:
        problems.append("no immediate binding (DT_FLAGS %#x, DT_FLAGS_1 %#x)" % (flags, flags_1))
    stack = [s for s in elf.segments if s[0] == PT_GNU_STACK]
    if not stack or stack[0][1] & PF_X:
        problems.append("the stack is executable (no PT_GNU_STACK without PF_X)")
    if ".comment" in elf.section_names:
        problems.append("has a .comment section")
    imported = elf.imported_names()
    if "__stack_chk_fail" not in imported:
        problems.append("does not import __stack_chk_fail (no stack protector)")
    if not any(name.startswith("__") and name.endswith("_chk") and name != "__stack_chk_fail" for name in imported):
        problems.append("imports no fortified call (__*_chk)")
    return problems


class Pe:
    """The parts of a PE file the checks read."""

    def __init__(self, data):
        if data[:2] != b"MZ":
            raise ValueError("no MZ header")
        self.data = data
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("no PE signature")
        self.machine, sections, _, _, _, optional_size, self.characteristics = struct.unpack_from(
            "<HHIIIHH", data, pe + 4)
        optional = pe + 24
        magic = struct.unpack_from("<H", data, optional)[0]
        if magic not in (0x10B, 0x20B):
            raise ValueError("optional header magic %#x" % magic)
        self.dll_characteristics = struct.unpack_from("<H", data, optional + 70)[0]
        directories = optional + (96 if magic == 0x10B else 112)
        count = struct.unpack_from("<I", data, directories - 4)[0]
        self.directories = [struct.unpack_from("<II", data, directories + 8 * i) for i in range(count)]
        self.sections = []  # (virtual address, virtual size, raw size, raw offset)
        table = optional + optional_size
        for i in range(sections):
            vsize, vaddr, raw_size, raw_offset = struct.unpack_from("<IIII", data, table + 40 * i + 8)
            self.sections.append((vaddr, vsize, raw_size, raw_offset))

    def offset(self, rva):
        for vaddr, vsize, raw_size, raw_offset in self.sections:
            if vaddr <= rva < vaddr + max(vsize, raw_size):
                return raw_offset + rva - vaddr
        raise ValueError("RVA %#x is in no section" % rva)

    def directory(self, index):
        return self.directories[index] if index < len(self.directories) else (0, 0)

    def resource(self, kind):
        """The first resource of a type (a numeric id), as bytes; None when absent."""
        rva, size = self.directory(2)
        if not size:
            return None
        root = self.offset(rva)
        entry = self._find(root, root, kind)
        while entry is not None and entry & 0x80000000:  # a subdirectory: take its first entry
            entry = self._find(root, root + (entry & 0x7FFFFFFF), None)
        if entry is None:
            return None
        data_rva, data_size = struct.unpack_from("<II", self.data, root + entry)
        at = self.offset(data_rva)
        return self.data[at:at + data_size]

    def _find(self, root, directory, ident):
        named, numbered = struct.unpack_from("<HH", self.data, directory + 12)
        for i in range(named + numbered):
            name, target = struct.unpack_from("<II", self.data, directory + 16 + 8 * i)
            if ident is None or (not name & 0x80000000 and name == ident):
                return target
        return None


def version_info(block):
    """A VS_VERSIONINFO resource: (file version, product version) of its fixed
    part as dotted text, and its strings, key to value."""
    strings = {}
    fixed = [None]

    def walk(at, end):
        while at + 6 <= end:
            length, value_length, text = struct.unpack_from("<HHH", block, at)
            if length == 0:
                break
            key_end = at + 6
            while block[key_end:key_end + 2] != b"\0\0":
                key_end += 2
            key = block[at + 6:key_end].decode("utf-16-le")
            value = (key_end + 2 + 3) & ~3
            if key == "VS_VERSION_INFO":
                signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<IIIIII", block, value)
                if signature == 0xFEEF04BD:
                    dotted = lambda ms, ls: "%d.%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
                    fixed[0] = (dotted(file_ms, file_ls), dotted(product_ms, product_ls))
            value_bytes = value_length * 2 if text else value_length
            if text and value_length and key not in ("StringFileInfo", "VarFileInfo"):
                strings[key] = block[value:value + value_bytes].decode("utf-16-le").rstrip("\0")
            children = (value + value_bytes + 3) & ~3
            walk(children, at + length)
            at = (at + length + 3) & ~3

    walk(0, len(block))
    return fixed[0], strings


def pe_problems(path, architecture, version):
    with open(path, "rb") as f:
        pe = Pe(f.read())
    problems = []
    if pe.machine != MACHINES[architecture]:
        problems.append("machine %#x, expected %s" % (pe.machine, architecture))
    wanted = {"DYNAMIC_BASE (ASLR)": DLL_DYNAMIC_BASE, "NX_COMPAT (DEP)": DLL_NX_COMPAT}
    if architecture == "x86_64":
        wanted["HIGH_ENTROPY_VA"] = DLL_HIGH_ENTROPY_VA
    for name, bit in wanted.items():
        if not pe.dll_characteristics & bit:
            problems.append("DllCharacteristics %#x lacks %s" % (pe.dll_characteristics, name))
    # Without base relocations the loader cannot move the image, whatever the flag says.
    if pe.characteristics & IMAGE_FILE_RELOCS_STRIPPED or not pe.directory(5)[1]:
        problems.append("no base relocations: the image cannot be moved")
    block = pe.resource(RT_VERSION)
    if block is None:
        problems.append("no version resource")
    else:
        fixed, strings = version_info(block)
        four = version + ".0"
        if fixed != (four, four):
            problems.append("fixed file and product version %s, expected %s" % (fixed, four))
        for key in ("FileVersion", "ProductVersion"):
            if strings.get(key) != version:
                problems.append("%s is %r, expected %r" % (key, strings.get(key), version))
    return problems


LINUX = ("zubpak", "zubsfx")
WINDOWS = (("zubsfx.exe", "x86_64"), ("zubsfx32.exe", "i386"))


def check_files(linux_paths, windows_paths, version):
    """Problems of the given files, each line naming its file."""
    problems = []
    for path in linux_paths:
        problems += ["%s: %s" % (path, p) for p in elf_problems(path)]
    for path, architecture in windows_paths:
        problems += ["%s: %s" % (path, p) for p in pe_problems(path, architecture, version)]
    return problems


def main():
    bin_dir, version = os.path.abspath(sys.argv[1]), sys.argv[2]
    failures = check_files([os.path.join(bin_dir, name) for name in LINUX],
                           [(os.path.join(bin_dir, name), arch) for name, arch in WINDOWS
                            if os.path.isfile(os.path.join(bin_dir, name))], version)
    for name, _ in WINDOWS:
        if not os.path.isfile(os.path.join(bin_dir, name)):
            print("note: %s is not built (./dev build); its headers are not checked" % name)
    shown = subprocess.run([os.path.join(bin_dir, "zubpak"), "--version"], capture_output=True, text=True,
                           timeout=60).stdout
    if not shown.startswith("zubpak %s " % version):
        failures.append("zubpak --version says %r, the project's version is %s" % (shown, version))
    for failure in failures:
        print("FAIL:", failure)
    print("%d failed" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
