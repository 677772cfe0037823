#!/usr/bin/env python3
"""Generates the constant lists of the asset package tables from the package's manifest.

    generate_asset_tables.py --manifest FILE --package DIR --out FILE

Each manifest row is: table, host role, path suffix, package path. The script checks the
rules each table's rows follow and that every package path names a file of the package,
keeps a key listed twice once (both rows must then agree that it is the same remote file),
and writes one C++ source with the rows as (role, suffix, value). Hosts are filled in at run
time from the settings, so the rows name them by role only. The output is only rewritten
when its text changes.
"""

import argparse
import pathlib
import re
import sys

TABLES = {
    "fonts": "qv_editorUIFontRows",
    "symbols": "qv_desktopSymbolRows",
    "templates": "qv_desktopTemplateRows",
    "recommended": "qv_desktopRecommendedImageRows",
}
ROLES = {"name": "QVAssetHostRole::None", "storage": "QVAssetHostRole::Storage",
         "mediaBucket": "QVAssetHostRole::MediaBucket", "storageBucket": "QVAssetHostRole::StorageBucket"}

HEX = "[0-9a-f]"
MEDIA_PATH = rf"/{HEX}/{HEX}/{HEX}/{HEX}{{37}}"
SYMBOL_NAME = r"[a-z0-9]+(?:-[a-z0-9]+)+"
SYMBOL_ADMIN = "/kevratemplates/templateadmin-symbol/"
TEMPLATE_ADMIN = "/kevratemplates/templateadmin/"


class ManifestError(Exception):
    pass


def read_rows(manifest):
    rows = []
    for number, line in enumerate(manifest.read_text(encoding="utf-8").splitlines(), 1):
        text = line.strip()
        if not text or text.startswith("#"):
            continue
        fields = text.split()
        if len(fields) != 4:
            raise ManifestError(f"{manifest}:{number}: expected table, role, suffix and path")
        table, role, suffix, value = fields
        if table not in TABLES:
            raise ManifestError(f"{manifest}:{number}: unknown table {table!r}")
        if role not in ROLES:
            raise ManifestError(f"{manifest}:{number}: unknown host role {role!r}")
        if "\\" in suffix + value or '"' in suffix + value:
            raise ManifestError(f"{manifest}:{number}: quotes and backslashes are not allowed")
        rows.append((number, table, role, suffix, value))
    return rows


def check_fonts(rows, fail):
    for number, role, suffix, value in rows:
        if role != "name" or "/" in suffix:
            fail(number, "an editor font is keyed by its bare file name")
        if value != "assets/fonts-editor-ui/" + suffix:
            fail(number, "an editor font lives under assets/fonts-editor-ui/ by its own name")


def check_symbols(rows, fail):
    definitions, thumbnails, media = {}, {}, []
    for number, role, suffix, value in rows:
        if m := re.fullmatch(re.escape(SYMBOL_ADMIN) + rf"(\d+)-{HEX}{{32}}\.xml", suffix):
            if role != "storage" or not (n := re.fullmatch(rf"symbols/({SYMBOL_NAME})\.xml", value)):
                fail(number, "a symbol definition is path style and lives under symbols/")
            if m.group(1) in definitions:
                fail(number, f"symbol {m.group(1)} has two definitions")
            definitions[m.group(1)] = n.group(1)
        elif m := re.fullmatch(re.escape(SYMBOL_ADMIN) + rf"(\d+)-{HEX}{{32}}\.png", suffix):
            if role != "storage" or not (n := re.fullmatch(rf"symbolthumbnails/({SYMBOL_NAME})\.png", value)):
                fail(number, "a symbol thumbnail is path style and lives under symbolthumbnails/")
            if m.group(1) in thumbnails:
                fail(number, f"symbol {m.group(1)} has two thumbnails")
            thumbnails[m.group(1)] = n.group(1)
        elif m := re.fullmatch(re.escape(SYMBOL_ADMIN) + r"category-([a-z0-9-]+)\.png", suffix):
            if role != "storage" or value != f"symbols/{m.group(1)}.png":
                fail(number, "a category picture is symbols/<set>.png")
        elif re.fullmatch("/media" + MEDIA_PATH + r"\.swf", suffix):
            if role != "mediaBucket" or not (n := re.fullmatch(rf"symbols-plus/({SYMBOL_NAME})-01\.swf", value)):
                fail(number, "a symbol medium is virtual-host style and is symbols-plus/<name>-01.swf")
            media.append((number, n.group(1)))
        else:
            fail(number, "not a symbol definition, thumbnail, medium or category picture")
    for symbol in sorted(set(definitions) | set(thumbnails)):
        if definitions.get(symbol) != thumbnails.get(symbol):
            fail(0, f"symbol {symbol} needs one definition and one thumbnail of the same name")
    names = set(definitions.values())
    for number, name in media:
        if name not in names:
            fail(number, f"the medium of {name} belongs to no symbol")


def check_templates(rows, fail):
    for number, role, suffix, value in rows:
        if not re.fullmatch(r"(templates|templatethumbnails|templates-plus|symbols)/[A-Za-z0-9._-]+", value):
            fail(number, "a template asset lives under templates/, templatethumbnails/, templates-plus/ or symbols/")
        if role == "storage" and not suffix.startswith(TEMPLATE_ADMIN):
            fail(number, "a path-style template asset is under " + TEMPLATE_ADMIN)


def check_recommended(rows, fail):
    for number, role, suffix, value in rows:
        if value != "recommended-images/" + suffix.rsplit("/", 1)[-1].lower():
            fail(number, "a recommended image is recommended-images/ and the key's file name in lower case")
        if not re.fullmatch(r"(/thumbnail/320)?/media" + MEDIA_PATH + r"\.(jpg|JPG|jpeg)", suffix):
            fail(number, "a recommended image is a media path ending in .jpg, .JPG or .jpeg")


CHECKS = {"fonts": check_fonts, "symbols": check_symbols, "templates": check_templates, "recommended": check_recommended}


def build(manifest, package):
    errors = []
    rows = read_rows(manifest)
    tables = {}
    for table in TABLES:
        seen = {}
        kept = []
        for number, t, role, suffix, value in rows:
            if t != table:
                continue
            key = (role, suffix)
            if key in seen:
                if seen[key] != value and not files_equal(package / seen[key], package / value):
                    errors.append(f"{manifest}:{number}: {suffix} listed again for another file")
                continue
            seen[key] = value
            kept.append((number, role, suffix, value))
            if not (package / value).is_file():
                errors.append(f"{manifest}:{number}: {value} is not a file of the package")

        def fail(number, message, table=table):
            errors.append(f"{manifest}:{number}: {table}: {message}")

        CHECKS[table]([(n, r, s, v) for n, r, s, v in kept], fail)
        tables[table] = kept
    if errors:
        raise ManifestError("\n".join(errors))
    return tables


def files_equal(a, b):
    return a.is_file() and b.is_file() and a.read_bytes() == b.read_bytes()


def render(tables):
    out = ["// Generated by tools/offline/generate_asset_tables.py from the asset package's manifest; do not edit.",
           "#include <app/offline/asset_tables.h>", ""]
    for table, name in TABLES.items():
        out.append(f"const std::vector<QVAssetRow>& {name}()")
        out.append("{")
        out.append("    static const std::vector<QVAssetRow> rows {")
        for _, role, suffix, value in tables[table]:
            out.append(f'        {{ {ROLES[role]}, "{suffix}", "{value}" }},')
        out.append("    };")
        out.append("    return rows;")
        out.append("}")
        out.append("")
    return "\n".join(out)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--manifest", required=True, type=pathlib.Path)
    parser.add_argument("--package", required=True, type=pathlib.Path)
    parser.add_argument("--out", required=True, type=pathlib.Path)
    args = parser.parse_args()
    try:
        text = render(build(args.manifest, args.package))
    except ManifestError as error:
        print(error, file=sys.stderr)
        return 1
    if not args.out.exists() or args.out.read_text(encoding="utf-8") != text:
        args.out.parent.mkdir(parents=True, exist_ok=True)
        args.out.write_text(text, encoding="utf-8")
    return 0


if __name__ == "__main__":
    sys.exit(main())
