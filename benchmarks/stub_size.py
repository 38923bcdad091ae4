#!/usr/bin/env python3
"""What the parts of a linked Windows program cost, read from the linker's map.

    stub_size.py PROGRAM.exe PROGRAM.map

Sums the bytes every input file contributes to the sections stored in the file (not .bss, not
debug sections, which the link strips), grouped into the program's parts: the project's own
code, the C++ library, zlib, the MinGW runtime and GCC's support library, the import tables, and
the resources. What is left of the file size is headers and alignment padding.
"""
import os
import re
import sys

PARTS = [
    ("resources (icon, manifest, version)", re.compile(r"\.rc\.res|\.res\.obj|\.res$")),
    ("base relocations (for ASLR)", re.compile(r"^dll stuff$")),
    ("headers and alignment padding", re.compile(r"^LONG 0x")),
    # Under link-time optimisation the project's code is compiled at the link into ltrans
    # objects, with the C++ library's inlined code in it.
    ("project code (src/)", re.compile(r"CMakeFiles/|libsetup_|\.ltrans\.o$")),
    ("libstdc++", re.compile(r"libstdc\+\+|libsupc\+\+")),
    ("zlib", re.compile(r"libz\.a")),
    ("import tables (system DLLs)",
     re.compile(r"lib(kernel32|advapi32|user32|shell32|msvcrt|ucrt\w*|api-ms-\S+)\.a\(")),
    ("libgcc (unwinding, helpers)", re.compile(r"libgcc")),
    ("MinGW runtime (start-up, C library parts)", re.compile(r"mingw|crt\w*\.o|libmoldname")),
]
NOT_IN_FILE = re.compile(r"^\.(bss|debug|zdebug|stab|edata$|endjunk)")
INPUT = re.compile(r"^ (\S+)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$")
CONTINUED = re.compile(r"^\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$")
NAME_ONLY = re.compile(r"^ (\S+)$")
OUTPUT = re.compile(r"^(\.\S+)")


def part_of(source):
    for name, pattern in PARTS:
        if pattern.search(source):
            return name
    return "other: " + os.path.basename(source)


def contributions(map_path):
    """(output section, source file, size) for every input section of the map."""
    section = None
    pending = None
    started = False
    with open(map_path, encoding="utf-8", errors="replace") as lines:
        for line in lines:
            line = line.rstrip("\n")
            if line.startswith("Linker script and memory map"):
                started = True
                continue
            if not started:
                continue
            match = OUTPUT.match(line)
            if match:
                section = match.group(1)
                pending = None
                continue
            if section is None or NOT_IN_FILE.match(section):
                continue
            match = INPUT.match(line)
            if match and not match.group(1).startswith("*"):
                yield section, match.group(4), int(match.group(3), 16)
                pending = None
                continue
            match = NAME_ONLY.match(line)
            if match and not match.group(1).startswith("*"):
                pending = match.group(1)
                continue
            match = CONTINUED.match(line)
            if match and pending is not None:
                yield section, match.group(3), int(match.group(2), 16)
            pending = None


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    program, map_path = sys.argv[1:]
    size = os.path.getsize(program)
    totals = {}
    sections = {}
    for section, source, length in contributions(map_path):
        part = part_of(source)
        totals[part] = totals.get(part, 0) + length
        sections[section] = sections.get(section, 0) + length
    padding = "headers and alignment padding"
    totals[padding] = totals.get(padding, 0) + size - sum(totals.values())
    print(f"{os.path.basename(program)}: {size} bytes")
    print("| part | bytes | share |")
    print("| --- | ---: | ---: |")
    for part, length in sorted(totals.items(), key=lambda item: -item[1]):
        print(f"| {part} | {length} | {100 * length / size:.1f} % |")
    print("| section | bytes |")
    print("| --- | ---: |")
    for section, length in sorted(sections.items(), key=lambda item: -item[1]):
        print(f"| {section} | {length} |")


if __name__ == "__main__":
    main()
