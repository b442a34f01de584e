#!/usr/bin/python3
"""Writes the seed corpora of the file layer's fuzz targets.

fuzz/corpus/io_load: small files of every format the loader reads, from Pillow (PNG of every
mode, 16-bit grey, palette with transparency, Exif orientation, a colour profile; JPEG baseline,
progressive, grey, CMYK, with ICC and Exif markers; BMP 1, 8 and 24 bits; PPM, PGM, PBM; WebP lossy, lossless, with alpha and animated;
TIFF in each compression, grey, palette, CMYK, 16-bit, two pages; GIF plain, interlaced,
transparent and animated), hand-built PAM files, JPEG of odd samplings and arithmetic coding from
cjpeg and an interlaced and a 16-bit RGBA PNG and tiled and separate-plane TIFF from ImageMagick
when they are there, and the BMP corpus's files.
fuzz/corpus/io_roundtrip: a few inputs of the round-trip target (4 bytes choosing width, height,
depth and options, then pixel bytes).
Run from anywhere: /usr/bin/python3 fuzz/make_io_corpus.py"""
import glob
import os
import random
import shutil
import subprocess

from PIL import Image, ImageCms

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LOAD = os.path.join(ROOT, "fuzz", "corpus", "io_load")
TRIP = os.path.join(ROOT, "fuzz", "corpus", "io_roundtrip")
W, H = 7, 5


def pixels(mode):
    bands = len(mode) if mode in ("RGB", "RGBA", "LA") else 1
    return bytes((x * 37 + y * 11 + b * 70) % 256 for y in range(H) for x in range(W) for b in range(bands))


def main():
    for folder in (LOAD, TRIP):
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
    for mode in ("RGB", "RGBA", "L", "LA"):
        Image.frombytes(mode, (W, H), pixels(mode)).save(os.path.join(LOAD, f"pil_{mode.lower()}.png"))
    Image.frombytes("L", (W, H), pixels("L")).convert("1").save(os.path.join(LOAD, "pil_1bit.png"))
    g16 = bytes(v for i in range(W * H) for v in ((i * 2011) % 65536).to_bytes(2, "little"))
    Image.frombytes("I;16", (W, H), g16).save(os.path.join(LOAD, "pil_grey16.png"))
    pal = Image.frombytes("RGB", (W, H), pixels("RGB")).quantize(colors=16)
    pal.save(os.path.join(LOAD, "pil_palette_trns.png"), transparency=0)
    rgb = Image.frombytes("RGB", (W, H), pixels("RGB"))
    rgb.save(os.path.join(LOAD, "pil_baseline.jpg"), quality=75)
    rgb.save(os.path.join(LOAD, "pil_progressive.jpg"), quality=75, progressive=True)
    Image.frombytes("L", (W, H), pixels("L")).save(os.path.join(LOAD, "pil_grey.jpg"), quality=75)
    rgb.convert("CMYK").save(os.path.join(LOAD, "pil_cmyk.jpg"), quality=75)
    # Metadata markers: a profile over two APP2 markers, an Exif block with its orientation.
    exif = Image.Exif()
    exif[0x0112] = 6
    rgb.save(os.path.join(LOAD, "pil_metadata.jpg"), quality=75, exif=exif.tobytes(),
             icc_profile=bytes(i % 251 for i in range(70000)))
    if shutil.which("cjpeg"):
        ppm = os.path.join(LOAD, "src.ppm")
        rgb.save(ppm)
        for name, options in (("cjpeg_3x1.jpg", ["-sample", "3x1,1x1,1x1"]),
                              ("cjpeg_2x1_1x2.jpg", ["-sample", "2x1,1x2,1x1"]),
                              ("cjpeg_arithmetic.jpg", ["-arithmetic", "-progressive"])):
            subprocess.run(["cjpeg"] + options + ["-outfile", os.path.join(LOAD, name), ppm], check=False)
        os.remove(ppm)
    rgb.save(os.path.join(LOAD, "pil_24.bmp"))
    pal.save(os.path.join(LOAD, "pil_8.bmp"))
    Image.frombytes("L", (W, H), pixels("L")).convert("1").save(os.path.join(LOAD, "pil_1.bmp"))
    rgb.save(os.path.join(LOAD, "pil.ppm"))
    Image.frombytes("L", (W, H), pixels("L")).save(os.path.join(LOAD, "pil.pgm"))
    Image.frombytes("L", (W, H), pixels("L")).convert("1").save(os.path.join(LOAD, "pil.pbm"))
    # PNG photographs: Exif orientation 6 (eXIf, the block above) and an sRGB profile (iCCP).
    rgb.save(os.path.join(LOAD, "pil_exif6.png"), exif=exif)
    srgb = ImageCms.ImageCmsProfile(ImageCms.createProfile("sRGB")).tobytes()
    rgb.save(os.path.join(LOAD, "pil_icc.png"), icc_profile=srgb)
    for tuple_type, depth, maxval in (("RGB_ALPHA", 4, 255), ("GRAYSCALE_ALPHA", 2, 65535),
                                      ("BLACKANDWHITE", 1, 1)):
        header = (f"P7\nWIDTH {W}\nHEIGHT {H}\nDEPTH {depth}\nMAXVAL {maxval}\n"
                  f"TUPLTYPE {tuple_type}\nENDHDR\n").encode()
        size = 2 if maxval > 255 else 1
        body = bytes((i * 7) % (maxval + 1) if size == 1 else (i * 977) % 256 for i in range(W * H * depth * size))
        with open(os.path.join(LOAD, f"pam_{tuple_type.lower()}.pam"), "wb") as f:
            f.write(header + body)
    with open(os.path.join(LOAD, "maxval_1000.ppm"), "wb") as f:
        f.write(f"P6\n# a comment\n{W} {H}\n1000\n".encode() + bytes((i * 3) % 4 for i in range(W * H * 6)))
    rgba = Image.frombytes("RGBA", (W, H), pixels("RGBA"))
    rgb.save(os.path.join(LOAD, "pil_lossy.webp"), quality=50)
    rgba.save(os.path.join(LOAD, "pil_lossy_rgba.webp"), quality=50)
    rgba.save(os.path.join(LOAD, "pil_lossless.webp"), lossless=True)
    rgba.save(os.path.join(LOAD, "pil_animated.webp"), save_all=True, append_images=[rgb.convert("RGBA")],
              lossless=True, duration=50)
    for compression in ("raw", "tiff_lzw", "tiff_adobe_deflate", "packbits", "jpeg"):
        rgb.save(os.path.join(LOAD, f"pil_{compression}.tif"), compression=compression)
    rgba.save(os.path.join(LOAD, "pil_rgba.tif"), compression="tiff_adobe_deflate")
    Image.frombytes("LA", (W, H), pixels("LA")).save(os.path.join(LOAD, "pil_grey_alpha.tif"))
    Image.frombytes("L", (W, H), pixels("L")).convert("1").save(os.path.join(LOAD, "pil_1bit.tif"))
    pal.save(os.path.join(LOAD, "pil_palette.tif"))
    rgb.convert("CMYK").save(os.path.join(LOAD, "pil_cmyk.tif"))
    Image.frombytes("I;16", (W, H), g16).save(os.path.join(LOAD, "pil_grey16.tif"))
    rgb.save(os.path.join(LOAD, "pil_pages.tif"), save_all=True, append_images=[rgba])
    pal.save(os.path.join(LOAD, "pil_plain.gif"), interlace=False)
    Image.frombytes("RGB", (W, 17), bytes((i * 7) % 256 for i in range(W * 17 * 3))).quantize(colors=64).save(
        os.path.join(LOAD, "pil_interlaced.gif"), interlace=True)
    pal.save(os.path.join(LOAD, "pil_transparent.gif"), transparency=0)
    pal.save(os.path.join(LOAD, "pil_animated.gif"), save_all=True, append_images=[rgb.quantize(colors=8)],
             duration=50)
    if shutil.which("convert"):
        raw = os.path.join(LOAD, "src.rgb")
        with open(raw, "wb") as f:
            f.write(pixels("RGB"))
        subprocess.run(["convert", "-size", f"{W}x{H}", "-depth", "8", f"rgb:{raw}", "-interlace", "PNG",
                        "PNG24:" + os.path.join(LOAD, "im_interlaced.png")], check=False)
        subprocess.run(["convert", "-size", f"{W}x{H}", "-depth", "8", f"rgb:{raw}", "-interlace", "PNG",
                        "-depth", "16", "PNG64:" + os.path.join(LOAD, "im_interlaced_rgba16.png")], check=False)
        subprocess.run(["convert", "-size", f"{W}x{H}", "-depth", "8", f"rgb:{raw}", "-define",
                        "tiff:tile-geometry=16x16", "-compress", "lzw", os.path.join(LOAD, "im_tiled.tif")],
                       check=False)
        subprocess.run(["convert", "-size", f"{W}x{H}", "-depth", "8", f"rgb:{raw}", "-interlace", "plane",
                        "-depth", "16", os.path.join(LOAD, "im_planes16.tif")], check=False)
        os.remove(raw)
    for path in sorted(glob.glob(os.path.join(ROOT, "fuzz", "corpus", "bmp", "*.bmp")))[:8]:
        shutil.copy(path, LOAD)
    rng = random.Random(7)
    for i, head in enumerate(((4, 3, 0, 50), (0, 0, 1, 0), (63, 1, 13, 90), (1, 63, 4, 128 + 20), (9, 9, 3, 60),
                              (20, 5, 5, 10))):
        body = bytes(rng.randrange(256) for _ in range(40 + i * 30))
        with open(os.path.join(TRIP, f"seed_{i}"), "wb") as f:
            f.write(bytes(head) + body)


if __name__ == "__main__":
    main()
