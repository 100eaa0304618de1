#!/usr/bin/env python3
"""Makes a delay-load import library from an ordinary mingw import library.

A function of a delay-loaded DLL is resolved on its first call, after the
module's entry has limited where libraries are searched, instead of by the
loader before any of our code runs.

usage: delay_import_lib.py NM DLLTOOL IMPORT_LIB DLL_NAME OUT_LIB
The exported names are read from IMPORT_LIB's __imp_ symbols; on i686 their
stdcall decorations (@N) are kept for linking and dropped from the names
looked up in the DLL."""
import os
import subprocess
import sys


def main():
    if len(sys.argv) != 6:
        sys.exit(__doc__)
    nm, dlltool, implib, dll, out = sys.argv[1:]
    listing = subprocess.run([nm, implib], check=True, capture_output=True, text=True).stdout
    i686 = "i686" in os.path.basename(nm)
    prefix = "__imp__" if i686 else "__imp_"
    names = sorted({line.split()[-1][len(prefix):] for line in listing.splitlines()
                    if line.split()[-1:] and line.split()[-1].startswith(prefix) and " I " in line})
    if not names:
        sys.exit("delay_import_lib.py: no imports found in %s" % implib)
    definition = out + ".def"
    with open(definition, "w") as f:
        f.write("LIBRARY %s\nEXPORTS\n" % dll)
        f.writelines(name + "\n" for name in names)
    command = [dlltool, "--input-def", definition, "--output-delaylib", out, "--dllname", dll]
    if i686:
        command.append("--kill-at")
    subprocess.run(command, check=True)


if __name__ == "__main__":
    main()
