#!/usr/bin/env python3
"""Writes a C++ source that holds a file's bytes as a static array of FontResources.

Usage: embed_file.py INPUT OUTPUT ARRAY_NAME SIZE_NAME
The names are qualified members (e.g. FontResources::FALLBACK_FONT) declared in
<kevra/text/font_resources.h>.
"""
import sys


def main():
    source, output, array_name, size_name = sys.argv[1:5]
    with open(source, "rb") as f:
        data = f.read()
    if not data:
        sys.exit(f"{source}: empty file")
    lines = [
        "// Generated from " + source.rsplit("/", 1)[-1] + " at build time; do not edit.",
        "#include <kevra/text/font_resources.h>",
        "",
        "namespace kevra {",
        "",
        f"const unsigned char {array_name}[{len(data)}] = {{",
    ]
    for start in range(0, len(data), 24):
        chunk = data[start:start + 24]
        lines.append("    " + ",".join(str(b) for b in chunk) + ",")
    lines += [
        "};",
        f"const long {size_name} = {len(data)};",
        "",
        "} // namespace kevra",
        "",
    ]
    text = "\n".join(lines)
    try:
        with open(output, "r") as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(output, "w") as f:
        f.write(text)


if __name__ == "__main__":
    main()
