#!/usr/bin/python3
"""Writes image files made by other writers, ImageMagick's convert and Pillow, into a folder, with
the pixels each must load as: make_foreign_files.py FOLDER. Prints a manifest line per file:

    FILE EXPECTED WIDTH HEIGHT DEPTH MODE

EXPECTED holds WIDTH x HEIGHT x DEPTH bytes, top-down RGB or RGBA. MODE is "exact" (every byte
must match), "opaque" (colour bytes compared only where the expected alpha is 255; a writer may
store any colour under a transparent pixel) or "refused" (the file must be refused; EXPECTED is
the code's name). The expected pixels come from the source arrays written here, computed in plain
Python (16-bit samples rounded as (v * 255 + 32767) // 65535), except for JPEG, whose expected
pixels are Pillow's own decode (libjpeg's default accurate DCT and smooth upsampling), and OpenCV's
for CMYK and YCCK JPEG (its CMYK to RGB conversion): the loader must give the same bytes. A writer that is missing is skipped."""
import os
import shutil
import subprocess
import sys

W, H = 37, 23  # odd sizes: padded BMP rows, partial PBM bytes


def pixel(x, y):
    return ((x * 7 + y * 3) % 256, (x * y + 11) % 256, (255 - x * 5 + y) % 256)


def rgb_source():
    return bytes(c for y in range(H) for x in range(W) for c in pixel(x, y))


def rgba_source():
    return bytes(c for y in range(H) for x in range(W) for c in pixel(x, y) + ((x * 13 + y * 29) % 256,))


def grey_source():
    return bytes((x * 9 + y * 5) % 256 for y in range(H) for x in range(W))


def grey_alpha_source():
    return bytes(c for y in range(H) for x in range(W) for c in ((x * 9 + y * 5) % 256, (x * 3 + y * 17) % 256))


def palette_rgb_source():  # 160 colours
    return bytes(c for y in range(H) for x in range(W) for c in ((x % 8) * 32, (y % 5) * 50, ((x + y) % 4) * 80))


def palette_rgba_source():  # the same colours, every 5th pixel transparent
    out = bytearray()
    src = palette_rgb_source()
    for i in range(W * H):
        out += src[3 * i:3 * i + 3] + bytes([0 if i % 5 == 0 else 255])
    return bytes(out)


def bilevel_source():  # 0 or 255
    return bytes(255 if (x // 3 + y // 2) % 2 else 0 for y in range(H) for x in range(W))


def rgb16_source(channels):
    out = bytearray()
    for y in range(H):
        for x in range(W):
            for c in range(channels):
                v = (x * 1771 + y * 2897 + c * 12345) % 65536
                out += bytes([v >> 8, v & 255])
    return bytes(out)


def reduce16(data):
    return bytes((((data[i] << 8) | data[i + 1]) * 255 + 32767) // 65535 for i in range(0, len(data), 2))


def grey_to_rgb(grey):
    return bytes(c for g in grey for c in (g, g, g))


def grey_alpha_to_rgba(ga):
    return bytes(c for i in range(0, len(ga), 2) for c in (ga[i], ga[i], ga[i], ga[i + 1]))


class Writer:
    def __init__(self, folder):
        self.folder = folder
        self.lines = []

    def path(self, name):
        return os.path.join(self.folder, name)

    def put(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)

    def expect(self, name, expected, depth, mode="exact"):
        if not os.path.exists(self.path(name)):
            return
        exp_name = name + ".expected"
        self.put(exp_name, expected)
        self.lines.append(f"{name} {exp_name} {W} {H} {depth} {mode}")

    def refuse(self, name, code):
        if os.path.exists(self.path(name)):
            self.lines.append(f"{name} {code} {W} {H} 0 refused")


def opencv_expect(w, name):
    """CMYK and YCCK JPEG: the expected pixels are OpenCV's decode (skipped without OpenCV)."""
    try:
        import cv2
    except ImportError:
        return
    decoded = cv2.imread(w.path(name), cv2.IMREAD_COLOR)
    if decoded is not None:
        w.expect(name, decoded[:, :, ::-1].tobytes(), 3)


def imagemagick(w):
    if not shutil.which("convert"):
        return
    w.put("src.rgb", rgb_source())
    w.put("src.rgba", rgba_source())
    w.put("src.gray", grey_source())
    w.put("pal.rgb", palette_rgb_source())
    w.put("pal.rgba", palette_rgba_source())
    w.put("bw.gray", bilevel_source())
    w.put("src16.rgb", rgb16_source(3))
    w.put("src16.rgba", rgb16_source(4))
    ga = grey_alpha_source()
    w.put("ga.rgba", grey_alpha_to_rgba(ga))

    def convert(source, depth, options, out):
        raw, kind = source.rsplit(".", 1)
        cmd = ["convert", "-size", f"{W}x{H}", "-depth", str(depth), "-endian", "MSB",
               f"{kind}:{w.path(source)}"] + options
        prefix, _, name = out.rpartition(":")
        cmd.append((prefix + ":" if prefix else "") + w.path(name))
        subprocess.run(cmd, check=False, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    rgb, rgba, grey = rgb_source(), rgba_source(), grey_source()
    convert("src.rgb", 8, [], "PNG24:im_rgb.png")
    w.expect("im_rgb.png", rgb, 3)
    convert("src.rgba", 8, [], "PNG32:im_rgba.png")
    w.expect("im_rgba.png", rgba, 4)
    convert("src.gray", 8, [], "im_grey.png")
    w.expect("im_grey.png", grey_to_rgb(grey), 3)
    convert("ga.rgba", 8, ["-define", "png:color-type=4"], "im_grey_alpha.png")
    w.expect("im_grey_alpha.png", grey_alpha_to_rgba(ga), 4)
    convert("pal.rgb", 8, [], "PNG8:im_palette.png")
    w.expect("im_palette.png", palette_rgb_source(), 3)
    convert("pal.rgba", 8, [], "PNG8:im_palette_trns.png")
    w.expect("im_palette_trns.png", palette_rgba_source(), 4, "opaque")
    convert("src16.rgb", 16, [], "PNG48:im_rgb16.png")
    w.expect("im_rgb16.png", reduce16(rgb16_source(3)), 3)
    convert("src16.rgba", 16, [], "PNG64:im_rgba16.png")
    w.expect("im_rgba16.png", reduce16(rgb16_source(4)), 4)
    convert("src.rgb", 8, ["-interlace", "PNG"], "PNG24:im_interlaced.png")
    w.expect("im_interlaced.png", rgb, 3)
    convert("src16.rgba", 16, ["-interlace", "PNG"], "PNG64:im_interlaced_rgba16.png")
    w.expect("im_interlaced_rgba16.png", reduce16(rgb16_source(4)), 4)
    convert("bw.gray", 8, ["-type", "bilevel", "-define", "png:bit-depth=1"], "im_bilevel.png")
    w.expect("im_bilevel.png", grey_to_rgb(bilevel_source()), 3)
    convert("src.rgb", 8, [], "BMP3:im_24.bmp")
    w.expect("im_24.bmp", rgb, 3)
    convert("src.rgba", 8, [], "BMP:im_32.bmp")
    w.expect("im_32.bmp", rgba, 4)
    convert("src.rgb", 8, [], "im.ppm")
    w.expect("im.ppm", rgb, 3)
    convert("src.gray", 8, [], "im.pgm")
    w.expect("im.pgm", grey_to_rgb(grey), 3)
    convert("src.rgba", 8, [], "im.pam")
    w.expect("im.pam", rgba, 4)
    convert("src16.rgb", 16, [], "im16.ppm")
    w.expect("im16.ppm", reduce16(rgb16_source(3)), 3)
    convert("bw.gray", 8, [], "im.pbm")
    w.expect("im.pbm", grey_to_rgb(bilevel_source()), 3)
    # JPEG from ImageMagick: baseline, progressive, grey; expected from Pillow below.
    convert("src.rgb", 8, ["-quality", "85"], "im_baseline.jpg")
    convert("src.rgb", 8, ["-quality", "85", "-interlace", "JPEG"], "im_progressive.jpg")
    convert("src.gray", 8, ["-quality", "85"], "im_grey.jpg")
    convert("src.rgb", 8, ["-colorspace", "CMYK"], "im_ycck.jpg")  # ImageMagick stores CMYK as YCCK
    opencv_expect(w, "im_ycck.jpg")


def pillow_sources():
    """Pillow's images of the RGB, RGBA, grey and grey + alpha sources, or None without Pillow."""
    try:
        from PIL import Image
    except ImportError:
        return None
    return (Image.frombytes("RGB", (W, H), rgb_source()), Image.frombytes("RGBA", (W, H), rgba_source()),
            Image.frombytes("L", (W, H), grey_source()), Image.frombytes("LA", (W, H), grey_alpha_source()))


def pillow(w):
    sources = pillow_sources()
    if sources is None:
        return
    from PIL import Image
    rgb, rgba, grey, ga = sources
    rgb.save(w.path("pil_rgb.png"))
    w.expect("pil_rgb.png", rgb_source(), 3)
    rgba.save(w.path("pil_rgba.png"))
    w.expect("pil_rgba.png", rgba_source(), 4)
    grey.save(w.path("pil_grey.png"))
    w.expect("pil_grey.png", grey_to_rgb(grey_source()), 3)
    ga.save(w.path("pil_grey_alpha.png"))
    w.expect("pil_grey_alpha.png", grey_alpha_to_rgba(grey_alpha_source()), 4)
    # Palette with a tRNS chunk: index 0 transparent.
    pal = Image.frombytes("RGB", (W, H), palette_rgb_source()).quantize(colors=256, method=Image.Quantize.MAXCOVERAGE,
                                                                        dither=Image.Dither.NONE)
    pal.save(w.path("pil_palette_trns.png"), transparency=0)
    colours = pal.convert("RGB").tobytes()
    idx = pal.tobytes()
    exp = bytearray()
    for i in range(W * H):
        exp += colours[3 * i:3 * i + 3] + bytes([0 if idx[i] == 0 else 255])
    w.expect("pil_palette_trns.png", bytes(exp), 4)
    # 16-bit grey.
    g16 = bytes(v for y in range(H) for x in range(W) for v in ((x * 1771 + y * 2897) % 65536).to_bytes(2, "little"))
    Image.frombytes("I;16", (W, H), g16).save(w.path("pil_grey16.png"))
    big = bytes(b for i in range(0, len(g16), 2) for b in (g16[i + 1], g16[i]))
    w.expect("pil_grey16.png", grey_to_rgb(reduce16(big)), 3)
    # BMP: 24-bit, 8-bit palette, 1-bit.
    rgb.save(w.path("pil_24.bmp"))
    w.expect("pil_24.bmp", rgb_source(), 3)
    pal.convert("RGB").quantize(colors=256, dither=Image.Dither.NONE)
    pal.save(w.path("pil_8.bmp"))
    w.expect("pil_8.bmp", colours, 3)
    bw = Image.frombytes("L", (W, H), bilevel_source()).convert("1", dither=Image.Dither.NONE)
    bw.save(w.path("pil_1.bmp"))
    w.expect("pil_1.bmp", grey_to_rgb(bilevel_source()), 3)
    # PNM.
    rgb.save(w.path("pil.ppm"))
    w.expect("pil.ppm", rgb_source(), 3)
    grey.save(w.path("pil.pgm"))
    w.expect("pil.pgm", grey_to_rgb(grey_source()), 3)
    bw.save(w.path("pil.pbm"))
    w.expect("pil.pbm", grey_to_rgb(bilevel_source()), 3)
    # JPEG: baseline 4:2:0, 4:4:4, progressive, grey; CMYK refused.
    rgb.save(w.path("pil_baseline.jpg"), quality=90)
    rgb.save(w.path("pil_444.jpg"), quality=95, subsampling=0)
    rgb.save(w.path("pil_progressive.jpg"), quality=80, progressive=True)
    grey.save(w.path("pil_grey.jpg"), quality=90)
    rgb.convert("CMYK").save(w.path("pil_cmyk.jpg"))  # Adobe's inverted CMYK
    opencv_expect(w, "pil_cmyk.jpg")
    for name in sorted(os.listdir(w.folder)):
        if name.endswith(".jpg") and "cmyk" not in name and "ycck" not in name:
            decoded = Image.open(w.path(name)).convert("RGB").tobytes()
            w.expect(name, decoded, 3)


def main():
    folder = sys.argv[1]
    w = Writer(folder)
    imagemagick(w)
    pillow(w)
    print("\n".join(w.lines))


if __name__ == "__main__":
    main()
