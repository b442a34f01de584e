#!/usr/bin/env python3
"""Writes the BMP test files of this folder with ImageMagick 6 (/usr/bin/convert).

Each source image is written first as a binary PPM (P6) or PAM (P7, RGBA); the tests compare the
decoded BMP files with these sources. Run from anywhere: python3 tests/data/bmp/make_bmp_files.py

Sources:
  colours8.ppm  7 x 5, eight colours with channels 0 or 255 (exact in every 16-bit format too)
  colours36.ppm 9 x 4, 36 distinct colours (an 8-bit palette)
  runs.ppm      13 x 6, horizontal runs of five colours (run-length friendly, odd width)
  two.ppm       13 x 3, two colours (a 1-bit palette)
  alpha.pam     5 x 3, RGBA with varied alpha
"""
import os
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
CONVERT = "/usr/bin/convert"


def write_ppm(name, w, h, pixels):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (w, h))
        f.write(bytes(c for p in pixels for c in p))


def write_pam(name, w, h, pixels):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(b"P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" % (w, h))
        f.write(bytes(c for p in pixels for c in p))


def convert(source, target, *options):
    subprocess.run([CONVERT, os.path.join(HERE, source), *options, target], check=True,
                   cwd=HERE)


corners = [(r, g, b) for r in (0, 255) for g in (0, 255) for b in (0, 255)]
# An irregular layout: no row or column repeats another, so flips and shifts show.
write_ppm("colours8.ppm", 7, 5, [corners[(x * 3 + y * 5 + x * y) % 8] for y in range(5) for x in range(7)])
write_ppm("colours36.ppm", 9, 4, [(i * 7, 255 - i * 5, (i * 37) % 256) for i in range(36)])
runs = [(255, 0, 0), (0, 128, 0), (0, 0, 255), (255, 255, 0), (40, 80, 120)]
run_rows = [[0] * 13, [1] * 5 + [2] * 8, [3] + [4] * 11 + [0], [2, 3] * 6 + [1], [4] * 13, [0] * 7 + [1] * 6]
write_ppm("runs.ppm", 13, 6, [runs[i] for row in run_rows for i in row])
write_ppm("two.ppm", 13, 3, [(200, 30, 60) if (x + y * 2) % 3 else (10, 20, 250) for y in range(3) for x in range(13)])
write_pam("alpha.pam", 5, 3, [(x * 60, y * 100, 255 - x * 40, (x * 50 + y * 30) % 256) for y in range(3) for x in range(5)])

convert("colours8.ppm", "BMP2:im6_core_24.bmp", "-type", "TrueColor")
convert("colours8.ppm", "BMP3:im6_info_24.bmp", "-type", "TrueColor")
convert("colours8.ppm", "BMP:im6_v5_24.bmp", "-type", "TrueColor")
convert("colours8.ppm", "BMP2:im6_core_4.bmp", "-type", "Palette")
convert("colours8.ppm", "BMP3:im6_info_4.bmp", "-type", "Palette")
convert("colours8.ppm", "BMP:im6_v5_565.bmp", "-type", "TrueColor", "-define", "bmp:subtype=RGB565")
convert("colours8.ppm", "BMP:im6_v5_555.bmp", "-type", "TrueColor", "-define", "bmp:subtype=RGB555")
convert("colours36.ppm", "BMP3:im6_info_8.bmp", "-type", "Palette", "-compress", "None")
convert("colours36.ppm", "BMP3:im6_info_8_rle8.bmp", "-type", "Palette")
convert("runs.ppm", "BMP3:im6_info_rle8.bmp", "-type", "Palette", "-compress", "RLE")
convert("two.ppm", "BMP3:im6_info_1.bmp", "-type", "Palette")
convert("alpha.pam", "BMP:im6_v5_32_alpha.bmp")
convert("alpha.pam", "BMP3:im6_info_32_alpha.bmp", "-define", "bmp3:alpha=true")
