#!/usr/bin/env python3
"""The same operations with imaging, Pillow and OpenCV's Python module (cv2) on the same numpy
arrays, in one run: median milliseconds of each and the ratios imaging / Pillow and imaging /
OpenCV (below 1: imaging is faster). Pillow works on PIL images made from the arrays once, before
the timing; OpenCV on the arrays themselves (treated as RGB). The peers' filters and rounding
differ from the toolkit's (Pillow's and OpenCV's bicubic are Keys' a = -0.5 / -0.75 cubic, the
toolkit's Mitchell-Netravali; Pillow draws plain lines where the others anti-alias), so the
figures compare costs of the nearest calls, not identical results. Not run by the tests.

    PYTHONPATH=build/python /usr/bin/python3 bench/py_peer.py [--size WxH] [--threads N]

Debian: python3-pil (Pillow) and python3-opencv (cv2); a missing peer is left out.
"""

import argparse
import io
import os
import statistics
import time

import numpy as np

import imaging

try:
    from PIL import Image, ImageDraw, ImageFilter, ImageOps
except ImportError:  # python3-pil
    Image = None
try:
    import cv2
except ImportError:  # python3-opencv
    cv2 = None


def timed(call, runs, warmup=1):
    for _ in range(warmup):
        call()
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        call()
        times.append(time.perf_counter() - start)
    return statistics.median(times) * 1e3


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--size", default="1920x1080", help="source size WxH (default 1920x1080)")
    parser.add_argument("--threads", type=int, default=os.cpu_count(),
                        help="threads of imaging and OpenCV (default: all processors)")
    parser.add_argument("--runs", type=int, default=9, help="timed runs per operation")
    parser.add_argument("--lines", type=int, default=10000, help="anti-aliased lines")
    parser.add_argument("--only", default="", help="run only the rows whose name holds this text")
    args = parser.parse_args()
    w, h = (int(v) for v in args.size.lower().split("x"))
    imaging.set_num_threads(args.threads)
    if cv2 is not None:
        cv2.setNumThreads(args.threads)

    rng = np.random.RandomState(7)
    # A smooth picture with some noise: gradients plus random bytes, RGB.
    a = imaging.make_vertical_gradient(w, h, 0x2060A0FF, 0xE0C040FF)[..., :3].copy()
    a = np.clip(a.astype(np.int16) + rng.randint(-20, 21, a.shape), 0, 255).astype(np.uint8)
    b = imaging.flip_horizontal(a)
    pa = Image.fromarray(a) if Image else None
    pb = Image.fromarray(b) if Image else None
    gamma = np.array([round(255 * (v / 255) ** (1 / 2.2)) for v in range(256)], np.uint8)
    lines = np.stack([rng.randint(0, w, args.lines), rng.randint(0, h, args.lines),
                      rng.randint(0, w, args.lines), rng.randint(0, h, args.lines)], axis=1)
    colours = rng.randint(0, 2**32, args.lines, dtype=np.uint64).astype(np.uint32) | 0xFF
    sharpen = imaging.Kernel.preset("sharpen")
    blur = imaging.Kernel.preset("blur")
    angle = 30.5

    def blend_ours():
        c = a.copy()
        imaging.draw_image_on_image(c, b, 0, 0, 0.4)

    def lines_ours():
        c = a.copy()
        imaging.draw_lines_aa(c, lines, colours)

    def lines_cv():
        c = a.copy()
        for (x1, y1, x2, y2), col in zip(lines.tolist(), colours.tolist()):
            cv2.line(c, (x1, y1), (x2, y2), (col >> 24, (col >> 16) & 255, (col >> 8) & 255),
                     1, cv2.LINE_AA)

    def lines_pil():
        c = pa.copy()
        draw = ImageDraw.Draw(c)
        for (x1, y1, x2, y2), col in zip(lines.tolist(), colours.tolist()):
            draw.line((x1, y1, x2, y2), fill=(col >> 24, (col >> 16) & 255, (col >> 8) & 255))

    def rotate_cv():
        m = cv2.getRotationMatrix2D((w / 2, h / 2), -angle, 1.0)
        cos, sin = abs(m[0, 0]), abs(m[0, 1])
        nw, nh = int(h * sin + w * cos + 0.5), int(h * cos + w * sin + 0.5)
        m[0, 2] += nw / 2 - w / 2
        m[1, 2] += nh / 2 - h / 2
        cv2.warpAffine(a, m, (nw, nh), flags=cv2.INTER_LINEAR)

    def sharpen_cv():
        detail = cv2.subtract(cv2.blur(a, (5, 5)), cv2.blur(a, (9, 9)), dtype=cv2.CV_16S)
        cv2.add(a, detail, dtype=cv2.CV_8U)

    def png_pil():
        out = io.BytesIO()
        pa.save(out, "PNG", compress_level=6)

    hw, hh = w * 2 // 3, h * 2 // 3
    ops = [
        ("rescale bicubic to 2/3", lambda: imaging.rescale(a, hw, hh, "bicubic"),
         lambda: pa.resize((hw, hh), Image.BICUBIC),
         lambda: cv2.resize(a, (hw, hh), interpolation=cv2.INTER_CUBIC)),
        ("rescale lanczos3 to 2/3", lambda: imaging.rescale(a, hw, hh, "lanczos3"),
         lambda: pa.resize((hw, hh), Image.LANCZOS),
         lambda: cv2.resize(a, (hw, hh), interpolation=cv2.INTER_LANCZOS4)),
        ("rescale bilinear to 1/4", lambda: imaging.rescale(a, w // 4, h // 4, "bilinear"),
         lambda: pa.resize((w // 4, h // 4), Image.BILINEAR),
         lambda: cv2.resize(a, (w // 4, h // 4), interpolation=cv2.INTER_LINEAR)),
        ("rescale box to 1/4", lambda: imaging.rescale(a, w // 4, h // 4, "box"),
         lambda: pa.resize((w // 4, h // 4), Image.BOX),
         lambda: cv2.resize(a, (w // 4, h // 4), interpolation=cv2.INTER_AREA)),
        ("enlarge bicubic x1.5", lambda: imaging.rescale(a, w * 3 // 2, h * 3 // 2, "bicubic"),
         lambda: pa.resize((w * 3 // 2, h * 3 // 2), Image.BICUBIC),
         lambda: cv2.resize(a, (w * 3 // 2, h * 3 // 2), interpolation=cv2.INTER_CUBIC)),
        ("flip_horizontal", lambda: imaging.flip_horizontal(a),
         lambda: pa.transpose(Image.FLIP_LEFT_RIGHT), lambda: cv2.flip(a, 1)),
        ("flip_vertical", lambda: imaging.flip_vertical(a),
         lambda: pa.transpose(Image.FLIP_TOP_BOTTOM), lambda: cv2.flip(a, 0)),
        ("rotate_90_clockwise", lambda: imaging.rotate_90_clockwise(a),
         lambda: pa.transpose(Image.ROTATE_270), lambda: cv2.rotate(a, cv2.ROTATE_90_CLOCKWISE)),
        ("rotate 30.5 degrees", lambda: imaging.rotate(a, angle),
         lambda: pa.rotate(-angle, Image.BILINEAR, expand=True), rotate_cv),
        ("crop", lambda: imaging.crop(a, 100, 100, w - 200, h - 200),
         lambda: pa.crop((100, 100, w - 100, h - 100)).load(),
         lambda: a[100:h - 100, 100:w - 100].copy()),
        ("invert", lambda: imaging.invert(a), lambda: ImageOps.invert(pa),
         lambda: cv2.bitwise_not(a)),
        ("gamma 2.2 (lookup table)", lambda: imaging.adjust_gamma(a, 2.2),
         lambda: pa.point(list(gamma) * 3), lambda: cv2.LUT(a, gamma)),
        ("blend 0.4 over a copy", blend_ours,
         lambda: Image.blend(pa, pb, 0.4), lambda: cv2.addWeighted(b, 0.4, a, 0.6, 0)),
        ("convolve 3x3 sharpen", lambda: imaging.convolve(a, sharpen),
         lambda: pa.filter(ImageFilter.Kernel((3, 3), sharpen.weights.ravel().tolist(),
                                              1 / sharpen.factor)),
         # filter2D has no wrap-around border (the toolkit's): its default reflection instead.
         lambda: cv2.filter2D(a, -1, sharpen.weights * sharpen.factor)),
        ("convolve 3x3 blur", lambda: imaging.convolve(a, blur),
         lambda: pa.filter(ImageFilter.Kernel((3, 3), blur.weights.ravel().tolist(),
                                              1 / blur.factor)),
         lambda: cv2.filter2D(a, -1, blur.weights * blur.factor)),
        ("box blur 5x5", lambda: imaging.box_blur(a, 5),
         lambda: pa.filter(ImageFilter.BoxBlur(2)), lambda: cv2.blur(a, (5, 5))),
        # The nearest peer calls: Pillow's unsharp mask; OpenCV's two box blurs and their
        # difference added back (what sharpen_by_difference computes).
        ("sharpen_by_difference", lambda: imaging.sharpen_by_difference(a, 8, 0),
         lambda: pa.filter(ImageFilter.UnsharpMask(2, 100, 0)), sharpen_cv),
        ("%d lines, anti-aliased" % args.lines, lines_ours, lines_pil, lines_cv),
        ("PNG encode (level 6)", lambda: imaging.encode(a, "png", compression=6), png_pil,
         lambda: cv2.imencode(".png", a, [cv2.IMWRITE_PNG_COMPRESSION, 6])),
        # Quality 89: 4:2:0 in all three (the toolkit's default is 4:4:4 from quality 90 up, the
        # peers' 4:2:0 at every quality), so that the three write the same kind of file.
        ("JPEG encode (quality 89)", lambda: imaging.encode(a, "jpeg", quality=89),
         lambda: pa.save(io.BytesIO(), "JPEG", quality=89),
         lambda: cv2.imencode(".jpg", a, [cv2.IMWRITE_JPEG_QUALITY, 89])),
    ]
    print("imaging vs Pillow %s vs OpenCV %s, %d x %d x 3, %d thread(s) for imaging and OpenCV "
          "(Pillow: one), median of %d runs, ms" %
          (Image.__version__ if Image else "(missing)", cv2.__version__ if cv2 else "(missing)",
           w, h, args.threads, args.runs))
    print("load average before: %.2f %.2f %.2f" % os.getloadavg())
    print("%-28s %10s %10s %10s %12s %12s" %
          ("operation", "imaging", "Pillow", "OpenCV", "ours/Pillow", "ours/OpenCV"))
    for name, ours, pil, cv in ops:
        if args.only not in name:
            continue
        t = timed(ours, args.runs)
        tp = timed(pil, args.runs) if Image else float("nan")
        tc = timed(cv, args.runs) if cv2 else float("nan")
        print("%-28s %10.2f %10.2f %10.2f %12.2f %12.2f" % (name, t, tp, tc, t / tp, t / tc))
    print("load average after: %.2f %.2f %.2f" % os.getloadavg())


if __name__ == "__main__":
    main()
