#!/usr/bin/env python3
"""Checks that every linked file of a tree can make its relocated data read-only.

The loader rounds the start of a file's read-only-after-relocation range down to a page and
protects from there; when that page is mapped by none of the file's loadable segments, the
protection fails and the program does not start ("cannot apply additional memory protection
after relocation"). Where the range starts depends on the sizes of everything before it, so a
tree can link such a file in one folder and not in another: this looks at the layout itself.
"""

import os
import pathlib
import subprocess
import sys

PAGE = os.sysconf("SC_PAGE_SIZE")


def segments(readelf_text):
    """(type, vaddr, memsz) of each program header in `readelf -lW` output."""
    rows = []
    for line in readelf_text.splitlines():
        fields = line.split()
        if len(fields) >= 6 and fields[0] in ("LOAD", "GNU_RELRO"):
            rows.append((fields[0], int(fields[2], 16), int(fields[5], 16)))
    return rows


def unmapped_relro_pages(rows, page=PAGE):
    """The pages the loader protects that no loadable segment maps, lowest first."""
    mapped = []
    for kind, vaddr, memsz in rows:
        if kind == "LOAD" and memsz:
            mapped.append((vaddr // page * page, -(-(vaddr + memsz) // page) * page))
    missing = []
    for kind, vaddr, memsz in rows:
        if kind != "GNU_RELRO":
            continue
        start = vaddr // page * page
        end = (vaddr + memsz) // page * page
        for at in range(start, end, page):
            if not any(low <= at < high for low, high in mapped):
                missing.append(at)
    return missing


def linked_files(folders):
    for folder in folders:
        for path in sorted(pathlib.Path(folder).rglob("*")):
            if path.is_file() and not path.is_symlink():
                with open(path, "rb") as f:
                    if f.read(4) == b"\x7fELF":
                        yield path


def main(folders):
    failures = 0
    count = 0
    for path in linked_files(folders):
        count += 1
        text = subprocess.run(["readelf", "-lW", str(path)], capture_output=True, text=True, check=True).stdout
        missing = unmapped_relro_pages(segments(text))
        if missing:
            failures += 1
            print(f"{path}: protects page {missing[0]:#x}, which no loadable segment maps")
    print(f"{count} linked files, {failures} that would not load")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main([a for a in sys.argv[1:] if os.path.isdir(a)]))
