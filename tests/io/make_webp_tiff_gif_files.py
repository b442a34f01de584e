#!/usr/bin/python3
"""Writes WebP, TIFF and GIF files made by other writers (Pillow, ImageMagick's convert, libwebp's
cwebp, gif2webp and webpmux, libtiff's tiffcp) into a folder, with the pixels each must load as:
make_webp_tiff_gif_files.py FOLDER. Prints the same manifest as make_foreign_files.py:

    FILE EXPECTED WIDTH HEIGHT DEPTH MODE

Lossless files are expected to give back the source arrays written here, with plain Python
conversions (16-bit samples rounded as (v * 255 + 32767) // 65535, CMYK as
R = (255 - C) * (255 - K) // 255); lossy WebP, GIF quantised by ImageMagick and
JPEG-compressed TIFF are expected to give what libwebp's dwebp or Pillow's libtiff reading gives.
A writer that is missing is skipped."""
import os
import shutil
import subprocess
import sys

from make_foreign_files import (H, W, Writer, pillow_sources, grey_alpha_source, grey_alpha_to_rgba, grey_source, grey_to_rgb,
                                palette_rgb_source, palette_rgba_source, reduce16, rgb16_source, rgb_source,
                                rgba_source, bilevel_source)


def cmyk_source():
    return bytes(c for y in range(H) for x in range(W)
                 for c in ((x * 7) % 256, (y * 11) % 256, (x * y) % 256, (x * 3 + y * 5) % 200))


def cmyk_to_rgb(cmyk):
    out = bytearray()
    for i in range(0, len(cmyk), 4):
        c, m, y, k = cmyk[i:i + 4]
        out += bytes([(255 - c) * (255 - k) // 255, (255 - m) * (255 - k) // 255, (255 - y) * (255 - k) // 255])
    return bytes(out)


def run(*cmd):
    return subprocess.run(list(cmd), check=False, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0


def read_pam(path):
    """The pixels of a PAM file (dwebp -pam writes RGB_ALPHA)."""
    with open(path, "rb") as f:
        data = f.read()
    end = data.index(b"ENDHDR\n") + len(b"ENDHDR\n")
    return data[end:]


def rgba_to_rgb(rgba):
    return bytes(c for i in range(0, len(rgba), 4) for c in rgba[i:i + 3])


def pillow(w):
    sources = pillow_sources()
    if sources is None:
        return
    from PIL import Image
    rgb, rgba, grey, ga = sources
    # WebP: lossless RGB and RGBA (exact: the RGB under transparent pixels kept), lossy.
    rgb.save(w.path("pil_lossless.webp"), lossless=True)
    w.expect("pil_lossless.webp", rgb_source(), 3)
    rgba.save(w.path("pil_lossless_rgba.webp"), lossless=True, exact=True)
    w.expect("pil_lossless_rgba.webp", rgba_source(), 4)
    rgb.save(w.path("pil_lossy.webp"), quality=80)
    rgba.save(w.path("pil_lossy_rgba.webp"), quality=70)
    # An animation of two frames: the first loads.
    second = Image.frombytes("RGBA", (W, H), bytes(255 - c for c in rgba_source()))
    rgba.save(w.path("pil_animated.webp"), save_all=True, append_images=[second], lossless=True, exact=True,
              duration=100)
    w.expect("pil_animated.webp", rgba_source(), 4, "opaque")
    # TIFF: each compression on RGB, RGBA (unassociated alpha), grey, grey + alpha, bilevel,
    # palette, CMYK, 16-bit grey, JPEG.
    for compression in ("raw", "tiff_lzw", "tiff_adobe_deflate", "packbits"):
        rgb.save(w.path(f"pil_{compression}.tif"), compression=compression)
        w.expect(f"pil_{compression}.tif", rgb_source(), 3)
    rgba.save(w.path("pil_rgba.tif"), compression="tiff_adobe_deflate")
    w.expect("pil_rgba.tif", rgba_source(), 4)
    grey.save(w.path("pil_grey.tif"))
    w.expect("pil_grey.tif", grey_to_rgb(grey_source()), 3)
    ga.save(w.path("pil_grey_alpha.tif"))
    w.expect("pil_grey_alpha.tif", grey_alpha_to_rgba(grey_alpha_source()), 4)
    Image.frombytes("L", (W, H), bilevel_source()).convert("1", dither=Image.Dither.NONE).save(w.path("pil_1bit.tif"))
    w.expect("pil_1bit.tif", grey_to_rgb(bilevel_source()), 3)
    pal = Image.frombytes("RGB", (W, H), palette_rgb_source()).quantize(colors=256, method=Image.Quantize.MAXCOVERAGE,
                                                                        dither=Image.Dither.NONE)
    pal.save(w.path("pil_palette.tif"))
    w.expect("pil_palette.tif", pal.convert("RGB").tobytes(), 3)
    Image.frombytes("CMYK", (W, H), cmyk_source()).save(w.path("pil_cmyk.tif"))
    w.expect("pil_cmyk.tif", cmyk_to_rgb(cmyk_source()), 3)
    g16 = bytes(v for y in range(H) for x in range(W) for v in ((x * 1771 + y * 2897) % 65536).to_bytes(2, "little"))
    Image.frombytes("I;16", (W, H), g16).save(w.path("pil_grey16.tif"))
    big = bytes(b for i in range(0, len(g16), 2) for b in (g16[i + 1], g16[i]))
    w.expect("pil_grey16.tif", grey_to_rgb(reduce16(big)), 3)
    rgb.save(w.path("pil_jpeg.tif"), compression="jpeg", quality=90)
    # GIF: palette without and with a transparent index, interlaced (Pillow's default at this
    # height) and not, and an animation whose first frame loads.
    colours = pal.convert("RGB").tobytes()
    pal.save(w.path("pil_interlaced.gif"))
    w.expect("pil_interlaced.gif", colours, 3)
    pal.save(w.path("pil_plain.gif"), interlace=False)
    w.expect("pil_plain.gif", colours, 3)
    pal.save(w.path("pil_transparent.gif"), transparency=0)
    idx = pal.tobytes()
    exp = bytearray()
    for i in range(W * H):
        exp += colours[3 * i:3 * i + 3] + bytes([0 if idx[i] == 0 else 255])
    w.expect("pil_transparent.gif", bytes(exp), 4, "opaque")
    other = Image.frombytes("RGB", (W, H), bytes(255 - c for c in palette_rgb_source())).quantize(
        colors=256, method=Image.Quantize.MAXCOVERAGE, dither=Image.Dither.NONE)
    pal.save(w.path("pil_animated.gif"), save_all=True, append_images=[other], duration=100)
    w.expect("pil_animated.gif", colours, 3)
    # Lossy WebP and JPEG TIFF: as Pillow reads them.
    for name, mode, depth in (("pil_lossy.webp", "RGB", 3), ("pil_lossy_rgba.webp", "RGBA", 4),
                              ("pil_jpeg.tif", "RGB", 3)):
        w.expect(name, Image.open(w.path(name)).convert(mode).tobytes(), depth)


def imagemagick(w):
    if not shutil.which("convert"):
        return
    w.put("src.rgb", rgb_source())
    w.put("src.rgba", rgba_source())
    w.put("src16.rgb", rgb16_source(3))
    w.put("src16.rgba", rgb16_source(4))
    w.put("src.gray", grey_source())
    w.put("src.cmyk", cmyk_source())

    def convert(source, depth, options, name):
        kind = source.rsplit(".", 1)[1]
        run("convert", "-size", f"{W}x{H}", "-depth", str(depth), "-endian", "MSB", f"{kind}:{w.path(source)}",
            *options, w.path(name))

    convert("src16.rgb", 16, ["-compress", "zip"], "im_rgb16.tif")
    w.expect("im_rgb16.tif", reduce16(rgb16_source(3)), 3)
    convert("src16.rgba", 16, ["-compress", "lzw"], "im_rgba16.tif")
    w.expect("im_rgba16.tif", reduce16(rgb16_source(4)), 4)
    convert("src.rgb", 8, ["-define", "tiff:tile-geometry=16x16"], "im_tiled.tif")
    w.expect("im_tiled.tif", rgb_source(), 3)
    convert("src.rgba", 8, ["-interlace", "plane", "-compress", "zip"], "im_planes.tif")
    w.expect("im_planes.tif", rgba_source(), 4)
    convert("src.cmyk", 8, ["-compress", "lzw"], "im_cmyk.tif")
    w.expect("im_cmyk.tif", cmyk_to_rgb(cmyk_source()), 3)
    # GIF: a frame smaller than the screen, at an offset; loads as Pillow composites it.
    w.put("pal.rgb", palette_rgb_source())
    convert("pal.rgb", 8, ["-colors", "64", "-repage", f"{W + 9}x{H + 6}+5+4"], "im_offset.gif")
    convert("pal.rgb", 8, ["-colors", "64", "-interlace", "GIF"], "im_interlaced.gif")
    from PIL import Image
    for name, size in (("im_offset.gif", (W + 9, H + 6)), ("im_interlaced.gif", (W, H))):
        if os.path.exists(w.path(name)):
            with open(w.path(name + ".expected"), "wb") as f:
                f.write(Image.open(w.path(name)).convert("RGB").tobytes())
            w.lines.append(f"{name} {name}.expected {size[0]} {size[1]} 3 exact")


def libwebp_tools(w):
    if not shutil.which("cwebp") or not shutil.which("dwebp") or not shutil.which("convert"):
        return
    # Sources as PNG (ImageMagick), then cwebp; lossy files expected as dwebp decodes them.
    run("convert", "-size", f"{W}x{H}", "-depth", "8", f"rgb:{w.path('src.rgb')}", w.path("src_rgb.png"))
    run("convert", "-size", f"{W}x{H}", "-depth", "8", f"rgba:{w.path('src.rgba')}", "PNG32:" + w.path("src_rgba.png"))
    run("cwebp", "-quiet", "-lossless", "-exact", w.path("src_rgba.png"), "-o", w.path("cwebp_lossless.webp"))
    w.expect("cwebp_lossless.webp", rgba_source(), 4)
    for name, source, options in (("cwebp_lossy.webp", "src_rgb.png", ["-q", "60"]),
                                  ("cwebp_alpha.webp", "src_rgba.png", ["-q", "85", "-exact"]),
                                  ("cwebp_sharp.webp", "src_rgb.png", ["-q", "90", "-sharp_yuv", "-m", "6"])):
        run("cwebp", "-quiet", *options, w.path(source), "-o", w.path(name))
        if run("dwebp", "-quiet", w.path(name), "-pam", "-o", w.path(name + ".pam")):
            pixels = read_pam(w.path(name + ".pam"))
            alpha = source == "src_rgba.png"
            w.expect(name, pixels if alpha else rgba_to_rgb(pixels), 4 if alpha else 3)
    # An animated WebP from an animated GIF (gif2webp, lossless): the GIF's first frame.
    if shutil.which("gif2webp") and os.path.exists(w.path("pil_animated.gif")):
        run("gif2webp", "-quiet", w.path("pil_animated.gif"), "-o", w.path("gif2webp.webp"))
        from PIL import Image
        first = Image.open(w.path("pil_animated.gif")).convert("RGB").tobytes()
        w.expect("gif2webp.webp", first, 3)


def libtiff_tools(w):
    if not shutil.which("tiffcp") or not os.path.exists(w.path("pil_raw.tif")):
        return
    # Tiles, separate planes and compressions rewritten by libtiff's own tiffcp.
    for name, options, source, expected, depth in (
            ("tiffcp_tiles_lzw.tif", ["-t", "-w", "16", "-l", "32", "-c", "lzw:2"], "pil_raw.tif", rgb_source(), 3),
            ("tiffcp_separate_zip.tif", ["-p", "separate", "-c", "zip"], "pil_rgba.tif", rgba_source(), 4),
            ("tiffcp_tiles_separate.tif", ["-t", "-w", "16", "-l", "16", "-p", "separate", "-c", "packbits"],
             "pil_rgba.tif", rgba_source(), 4),
            ("tiffcp_strips.tif", ["-r", "3", "-c", "none"], "pil_grey_alpha.tif",
             grey_alpha_to_rgba(grey_alpha_source()), 4),
            ("tiffcp_palette_lzw.tif", ["-c", "lzw"], "pil_palette.tif", "pil_palette.tif.expected", 3),
            # YCbCr JPEG (4:2:0) in strips and in tiles: as Pillow's libtiff reading gives it.
            ("tiffcp_ycbcr_jpeg.tif", ["-c", "jpeg:90", "-r", "16"], "pil_raw.tif", "Pillow", 3),
            ("tiffcp_ycbcr_jpeg_tiles.tif", ["-c", "jpeg:80", "-t", "-w", "16", "-l", "16"], "pil_raw.tif", "Pillow", 3)):
        if not run("tiffcp", *options, w.path(source), w.path(name)):
            continue
        if expected == "Pillow":
            from PIL import Image
            expected = Image.open(w.path(name)).convert("RGB").tobytes()
        elif isinstance(expected, str):
            with open(w.path(expected), "rb") as f:
                expected = f.read()
        w.expect(name, expected, depth)


def main():
    folder = sys.argv[1]
    w = Writer(folder)
    pillow(w)
    imagemagick(w)
    libwebp_tools(w)
    libtiff_tools(w)
    print("\n".join(w.lines))


if __name__ == "__main__":
    main()
