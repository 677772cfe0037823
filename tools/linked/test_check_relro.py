#!/usr/bin/env python3
"""Checks the relocation-protection check on layouts taken from real links."""

import pathlib
import sys
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).parent))
import check_relro  # noqa: E402

# A test program as mold 1.10 laid it out: a one-byte thread-local block put the range's start
# five bytes before the data segment, on a page that ends the code segment's last page.
UNMAPPED = """
  LOAD           0x000000 0x0000000000000000 0x0000000000000000 0x1515580 0x1515580 R   0x1000
  LOAD           0x1515580 0x0000000001516580 0x0000000001516580 0x7f6a7b 0x7f6a7b R E 0x1000
  LOAD           0x1d0c000 0x0000000001d0e000 0x0000000001d0e000 0x014268 0x015000 RW  0x1000
  LOAD           0x1d20268 0x0000000001d23268 0x0000000001d23268 0x126aca8 0x126d854 RW  0x1000
  TLS            0x000000 0x0000000001d0dffb 0x0000000001d0dffb 0x000000 0x000001 R   0x1
  GNU_RELRO      0x000000 0x0000000001d0dffb 0x0000000001d0dffb 0x01426d 0x015005 R   0x1
"""
# The same program linked with each segment on pages of its own.
SEPARATE = """
  LOAD           0x000000 0x0000000000000000 0x0000000000000000 0x1515540 0x1515540 R   0x1000
  LOAD           0x1516000 0x0000000001516000 0x0000000001516000 0x7f6a7b 0x7f6a7b R E 0x1000
  LOAD           0x1d0d000 0x0000000001d0d000 0x0000000001d0d000 0x127fc90 0x128283c RW  0x1000
  TLS            0x000000 0x0000000001d0d000 0x0000000001d0d000 0x000000 0x000001 R   0x1
  GNU_RELRO      0x000000 0x0000000001d0d000 0x0000000001d0d000 0x014268 0x014268 R   0x1
"""
# A range shorter than a page past its start's page: the loader protects nothing.
WITHIN_A_PAGE = """
  LOAD           0x000000 0x0000000000000000 0x0000000000000000 0x000800 0x000800 R E 0x1000
  GNU_RELRO      0x000000 0x0000000000003ff0 0x0000000000003ff0 0x000008 0x000008 R   0x1
"""
NO_RANGE = """
  LOAD           0x000000 0x0000000000000000 0x0000000000000000 0x000800 0x000800 R E 0x1000
"""


class UnmappedPages(unittest.TestCase):
    def test_layouts(self):
        cases = [
            ("unmapped start page", UNMAPPED, [0x1D0D000]),
            ("segments on pages of their own", SEPARATE, []),
            ("range within one page", WITHIN_A_PAGE, []),
            ("no range", NO_RANGE, []),
        ]
        for name, text, expected in cases:
            with self.subTest(name):
                rows = check_relro.segments(text)
                self.assertEqual(check_relro.unmapped_relro_pages(rows, page=0x1000), expected)

    def test_segments_are_read_from_readelf_lines(self):
        rows = check_relro.segments(UNMAPPED)
        self.assertIn(("GNU_RELRO", 0x1D0DFFB, 0x15005), rows)
        self.assertEqual(sum(1 for row in rows if row[0] == "LOAD"), 4)


if __name__ == "__main__":
    unittest.main()
