#!/usr/bin/env python3
"""Writes the seed corpus of bmp_fuzz (fuzz/corpus/bmp): the ImageMagick files of tests/data/bmp
plus small hand-built files for the variants ImageMagick does not write (4-bit run-length data,
top-down rows, the icon-style mask layout, 40-byte 16-bit headers with bit fields, short core
headers, 32-bit files with an unused fourth byte, run-length end-of-line, delta and absolute
codes). Run from anywhere: python3 fuzz/make_bmp_corpus.py"""
import glob
import os
import shutil
import struct

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "fuzz", "corpus", "bmp")


def table(n):
    return b"".join(bytes((i * 3 + 1, 255 - i, i, 0)) for i in range(n))


def info(width, height, bits, pixels, compression=0, image_size=0, colours_used=0, tab=b"",
         header_size=40, extra=b""):
    header = struct.pack("<iiiHHIIiiii", header_size, width, height, 1, bits, compression,
                         image_size, 2835, 2835, colours_used, 0) + extra
    header = header.ljust(header_size, b"\0")
    offset = 14 + header_size + len(tab)
    return b"BM" + struct.pack("<IIi", offset + len(pixels), 0, offset) + header + tab + pixels


def core(width, height, bits, pixels, tab=b"", header_size=12):
    start = 26 if header_size < 12 else 14 + header_size
    head = struct.pack("<iHHHH", header_size, width, height, 1, bits).ljust(start - 14, b"\0")
    offset = start + len(tab)
    return b"BM" + struct.pack("<IIi", offset + len(pixels), 0, offset) + head + tab + pixels


masks565 = struct.pack("<III", 0xF800, 0x07E0, 0x001F)
files = {
    "rle4_codes.bmp": info(5, 3, 4, bytes([3, 0x12, 2, 0x34, 0, 0, 0, 5, 0x12, 0x34, 0x50, 0,
                                           0, 2, 1, 0, 2, 0x56, 0, 0, 0, 1]),
                           compression=2, colours_used=16, tab=table(16)),
    "rle8_codes.bmp": info(5, 4, 8, bytes([8, 1, 0, 0, 5, 2, 3, 9, 0, 0, 0, 3, 7, 8, 9, 0,
                                           0, 2, 1, 0, 2, 4, 0, 0, 255, 5, 0, 1]),
                           compression=1, colours_used=16, tab=table(16)),
    "top_down_24.bmp": info(3, -2, 24, bytes(range(1, 10)) + b"\0\0\0" + bytes(range(11, 20)) + b"\0\0\0"),
    "mask_8.bmp": info(16, 32, 8, bytes(i // 16 for i in range(256)) + b"\xf0\x0f\0\0" * 16,
                       image_size=320, colours_used=16, tab=table(16)),
    "mask_32.bmp": info(2, 4, 32, bytes(range(16)) + b"\x80\0\0\0\x40\0\0\0", image_size=24),
    "bitfields_40_565.bmp": info(2, 2, 16, b"\xff\xff\x34\x12" * 2, compression=3, tab=masks565),
    "v4_565.bmp": info(3, 1, 16, b"\x1f\x00\xe0\x07\x00\xf8\0\0", compression=3, header_size=108,
                       extra=masks565),
    "core_short_header_1.bmp": core(9, 2, 1, b"\xaa\x80\0\0\x55\x00\0\0", tab=b"\0\0\0\xff\xff\xff",
                                    header_size=0),
    "zero_alpha_32.bmp": info(2, 1, 32, b"\1\2\3\0\4\5\6\0" + b"\0" * 20),
    "index_beyond_table_8.bmp": info(3, 1, 8, b"\xc8\x03\x0f\0", colours_used=16, tab=table(16)),
}

os.makedirs(OUT, exist_ok=True)
for path in glob.glob(os.path.join(ROOT, "tests", "data", "bmp", "*.bmp")):
    shutil.copy(path, OUT)
for name, data in files.items():
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)
