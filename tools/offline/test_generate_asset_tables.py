#!/usr/bin/env python3
"""Checks that the asset table generator refuses manifests that break a table's rules."""

import pathlib
import subprocess
import sys
import tempfile
import unittest

GENERATOR = pathlib.Path(__file__).with_name("generate_asset_tables.py")
DEF = "/kevratemplates/templateadmin-symbol/279-" + "a" * 32 + ".xml"
THUMB = "/kevratemplates/templateadmin-symbol/279-" + "b" * 32 + ".png"
MEDIA = "/media/1/2/3/" + "c" * 37 + ".swf"
GOOD = [
    f"symbols storage {DEF} symbols/shapes-rect4.xml",
    f"symbols storage {THUMB} symbolthumbnails/shapes-rect4.png",
    f"symbols mediaBucket {MEDIA} symbols-plus/shapes-rect4-01.swf",
    "fonts name NanumGothic.swf assets/fonts-editor-ui/NanumGothic.swf",
    "recommended mediaBucket /thumbnail/320/media/1/2/3/" + "d" * 37 + ".JPG recommended-images/" + "d" * 37 + ".jpg",
    f"templates mediaBucket {MEDIA} templates-plus/t-01.swf",
    f"templates mediaBucket {MEDIA} templates-plus/t-01.swf",
]
FILES = ["symbols/shapes-rect4.xml", "symbolthumbnails/shapes-rect4.png", "symbols-plus/shapes-rect4-01.swf",
         "assets/fonts-editor-ui/NanumGothic.swf", "recommended-images/" + "d" * 37 + ".jpg", "templates-plus/t-01.swf",
         "templates-plus/t-02.swf", "symbols-plus/other-01.swf"]


def run(rows):
    with tempfile.TemporaryDirectory() as folder:
        root = pathlib.Path(folder)
        for name in FILES:
            (root / "package" / name).parent.mkdir(parents=True, exist_ok=True)
            (root / "package" / name).write_bytes(name.encode())
        (root / "manifest").write_text("\n".join(rows) + "\n")
        done = subprocess.run([sys.executable, GENERATOR, "--manifest", root / "manifest", "--package", root / "package",
                               "--out", root / "rows.cpp"], capture_output=True, text=True)
        out = (root / "rows.cpp").read_text() if done.returncode == 0 else ""
        return done.returncode, done.stderr, out


class Generator(unittest.TestCase):
    def test_a_sound_manifest_generates_each_key_once(self):
        code, err, out = run(GOOD)
        self.assertEqual(code, 0, err)
        self.assertEqual(out.count(MEDIA), 2, "once in the symbol table, once in the template table")

    def test_broken_rules_are_refused(self):
        cases = {
            "a definition without its thumbnail": [r for r in GOOD if THUMB not in r],
            "a thumbnail of another name": [r.replace("symbolthumbnails/shapes-rect4.png", "symbolthumbnails/shapes-rect5.png")
                                            for r in GOOD],
            "a medium not numbered 01": [r.replace("shapes-rect4-01.swf", "shapes-rect4-02.swf") for r in GOOD],
            "a medium of no symbol": [r.replace("symbols-plus/shapes-rect4-01.swf", "symbols-plus/other-01.swf") for r in GOOD],
            "a recommended image under another name": [r.replace("recommended-images/" + "d" * 37, "recommended-images/x" + "d" * 36)
                                                       for r in GOOD],
            "a value naming no package file": GOOD + ["fonts name Missing.swf assets/fonts-editor-ui/Missing.swf"],
            "a key listed again for another file": GOOD + [f"templates mediaBucket {MEDIA} templates-plus/t-02.swf"],
            "a font outside its folder": GOOD + ["fonts name X.swf symbols/shapes-rect4.xml"],
            "an unknown host role": GOOD + ["fonts cdn X.swf assets/fonts-editor-ui/NanumGothic.swf"],
        }
        for name, rows in cases.items():
            with self.subTest(name):
                code, err, _ = run(rows)
                self.assertNotEqual(code, 0, name)
                self.assertTrue(err.strip(), "the refusal says why")


if __name__ == "__main__":
    unittest.main()
