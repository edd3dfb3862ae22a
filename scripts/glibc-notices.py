#!/usr/bin/env python3
"""The table packaging/glibc-notices.txt: every member of glibc's libc.a and the notices
its source asks for beyond the LGPL-2.1 of the whole library, by the licence texts in
the source files of the member's name. Run again when Debian's glibc changes version:

    scripts/glibc-notices.py GLIBC_SOURCE /usr/lib/x86_64-linux-gnu/libc.a VERSION \
        >packaging/glibc-notices.txt

GLIBC_SOURCE is the unpacked upstream tarball of that version (apt-get source glibc).
A member is matched with every source file of its name (each sysdeps variant of
x86-64 Linux), and takes the notices of all of them. A source with a permissive licence that none of
the keys below knows stops the script: its notice needs a key of its own in the
table and in cmake/GlibcNotices.cmake."""
import collections
import os
import subprocess
import sys

# key: (texts of which one names the holder, texts of which one is in the licence)
KEYS = {
    "UCB": (["Regents of the University of California"], ["Redistribution and use"]),
    "DEC": (["Digital Equipment Corporation"], ["Permission to use, copy, modify"]),
    "ISC": (["Internet Software Consortium", "Internet Systems Consortium"],
            ["Permission to use, copy, modify"]),
    "SUNRPC": (["Oracle America", "Sun Microsystems"], ["Redistribution and use"]),
    "FDLIBM": (["Sun Microsystems"], ["is freely granted"]),
    "INNERNET": (["Inner Net License"], ["Inner Net License"]),
    "WIDE": (["WIDE Project"], ["Redistribution and use"]),
    "CMU": (["Carnegie Mellon"], ["Permission to use, copy, modify"]),
    "INTEL": (["Intel License Agreement"], ["Intel License Agreement"]),
}
# The source folders of other systems and processors than x86-64 Linux, whose files
# never reach its libc.a.
OTHER_SYSTEMS = {
    "aarch64", "alpha", "arc", "arm", "csky", "hppa", "htl", "hurd", "i386", "ia64", "loongarch",
    "m68k", "mach", "microblaze", "mips", "nios2", "or1k", "powerpc", "riscv", "s390", "sh",
    "sparc", "wordsize-32", "x32",
}
PERMISSIVE = ["Redistribution and use", "Permission to use, copy, modify",
              "Permission is hereby granted", "is freely granted"]


def keys_of(text):
    found = {key for key, (holders, licences) in KEYS.items()
             if any(h in text for h in holders) and any(l in text for l in licences)}
    return found


def main(source, archive, version):
    members = sorted(set(subprocess.run(["ar", "t", archive], check=True, capture_output=True,
                                        text=True).stdout.split()))
    sources = collections.defaultdict(list)
    for root, folders, files in os.walk(source):
        folders[:] = [f for f in folders if f not in OTHER_SYSTEMS]
        for name in files:
            base, ext = os.path.splitext(name)
            if ext in (".c", ".S", ".s", ".y"):
                sources[base].append(os.path.join(root, name))
    unknown = []
    print("# Every member of glibc's libc.a and the notices its source asks for beyond the")
    print("# LGPL-2.1, by key (cmake/GlibcNotices.cmake); a member with no key has none.")
    print("# Made by scripts/glibc-notices.py from glibc's source of the version below.")
    print(f"glibc {version}")
    for member in members:
        keys = set()
        for path in sources.get(os.path.splitext(member)[0], []):
            with open(path, errors="replace") as f:
                text = f.read()
            found = keys_of(text)
            if not found and any(p in text for p in PERMISSIVE) and "Free Software Foundation" not in text:
                unknown.append(os.path.relpath(path, source))
            keys |= found
        print(" ".join([member] + sorted(keys)))
    if unknown:
        sys.exit("glibc-notices.py: a licence no key knows, in: " + " ".join(sorted(set(unknown))))


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    main(*sys.argv[1:])
