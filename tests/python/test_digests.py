"""Each operation gives the same bytes as the C++ library: cases of tests/imaging/digests_test.cpp
run through the Python module on the same seeded inputs, their digests compared with the table
tests/data/operation_digests.txt. Cases that the C++ test runs on depth 5 images, or that the
binding refuses with an exception (null results, unknown kernels, polygons of 2 corners...), are
covered by test_errors.py instead."""

import math
import struct

import numpy as np
import pytest

import imaging
from support import (ABSENT, DATA_DIR, Mt19937, digest_image, digest_raw, random_bytes,
                     read_table, source)

TABLE = read_table()
CASES = {}  # name -> function returning a digest


def case(name):
    def register(function):
        assert name not in CASES, name
        CASES[name] = function
        return function
    return register


def add(name, make):
    """A case whose function returns an image array."""
    assert name not in CASES, name
    CASES[name] = lambda: digest_image(make())


def shape(w, h, d):
    return "%dx%dx%d" % (w, h, d)


def in_place(w, h, d, salt, operation):
    image = source(w, h, d, salt).copy()
    operation(image)
    return image


def fmt(v):
    """The C++ test's ostream formatting of a float in case names."""
    if math.isnan(v):
        return "nan"
    return ("%g" % v)


KINDS = ["box", "bilinear", "bicubic", "lanczos3", "bspline"]

# ---- image buffers ----
for d in (3, 4):
    add("create_filled/" + shape(333, 217, d),
        lambda d=d: imaging.create_filled_image(333, 217, d, 0x12345678))
    add("create_filled/" + shape(1, 1, d),
        lambda d=d: imaging.create_filled_image(1, 1, depth=d, color=0xFEDCBA98))
    add("crop/inside/" + shape(333, 217, d), lambda d=d: imaging.crop(source(333, 217, d), 8, 8, 317, 201))
    add("crop/corner/" + shape(333, 217, d), lambda d=d: imaging.crop(source(333, 217, d), 300, 190, 33, 27))
    add("crop/odd/" + shape(17, 9, d), lambda d=d: imaging.crop(source(17, 9, d), 3, 1, 11, 7))
    add("crop/empty/" + shape(17, 9, d), lambda d=d: imaging.crop(source(17, 9, d), 17, 0, 0, 9))
    add("crop/whole/" + shape(64, 48, d), lambda d=d: imaging.crop(source(64, 48, d), 0, 0, 64, 48))


# ---- anti-aliased lines ----
def lines_on(w, h, d, count, salt):
    image = source(w, h, d, salt).copy()
    rng = Mt19937(salt * 7919 + w * 31 + h)
    for _ in range(count):
        x1, y1, x2, y2 = (rng.uniform(-20, w + 20), rng.uniform(-20, h + 20),
                          rng.uniform(-20, w + 20), rng.uniform(-20, h + 20))
        imaging.draw_line_aa(image, x1, y1, x2, y2, rng())
    return image


def batch_lines_on(w, h, d, count, far, salt):
    image = source(w, h, d, salt).copy()
    rng = Mt19937(salt * 6101 + w * 37 + h)
    lines, colours = [], []
    for i in range(count):
        if i % 4 == 3:
            lines.append([rng.uniform(-far, far) for _ in range(4)])
        else:
            lines.append([rng.uniform(-20, w + 20), rng.uniform(-20, h + 20),
                          rng.uniform(-20, w + 20), rng.uniform(-20, h + 20)])
        colours.append(rng())
    imaging.draw_lines_aa(image, np.array(lines, dtype=np.int64).reshape(-1, 4),
                          np.array(colours, dtype=np.uint32))
    return image


FIXED_AA = [(0, 0, 63, 47, 0xFF8040FF), (5, 40, 60, 37, 0x20E0A0FF), (30, -10, 33, 60, 0x0000FFFF),
            (10, 10, 10, 10, 0xFFFFFFFF), (-100, 20, 200, 21, 0x808080FF), (63, 0, 0, 47, 0x102030FF)]

for d in (3, 4):
    add("draw_line_aa/many/" + shape(333, 217, d), lambda d=d: lines_on(333, 217, d, 300, 1))
    add("draw_line_aa/many/" + shape(17, 9, d), lambda d=d: lines_on(17, 9, d, 40, 2))
    add("draw_line_aa/fixed/" + shape(64, 48, d), lambda d=d: in_place(
        64, 48, d, 3, lambda im: [imaging.draw_line_aa(im, *line) for line in FIXED_AA]))
    add("draw_lines_aa/many/" + shape(301, 199, d), lambda d=d: batch_lines_on(301, 199, d, 300, 100000, 4))
    add("draw_lines_aa/many/" + shape(17, 9, d), lambda d=d: batch_lines_on(17, 9, d, 60, 5000, 5))
    add("draw_lines_aa/very_far/" + shape(64, 48, d), lambda d=d: batch_lines_on(64, 48, d, 200, 10**9, 6))
    add("draw_lines_aa/one_pixel/" + shape(1, 1, d), lambda d=d: batch_lines_on(1, 1, d, 50, 30, 7))
    add("draw_lines_aa/empty_list/" + shape(64, 48, d), lambda d=d: batch_lines_on(64, 48, d, 0, 0, 8))

    def fixed_list(im):
        lines = FIXED_AA + [(-2000000000, -5, 2000000000, 50, 0xC0FFEEFF),
                            (31, -2000000000, 32, 2000000000, 0x11223344)]
        imaging.draw_lines_aa(im, [line[:4] for line in lines], colors=[line[4] for line in lines])
    add("draw_lines_aa/fixed/" + shape(64, 48, d), lambda d=d, f=fixed_list: in_place(64, 48, d, 9, f))

# ---- compositing ----
PLACEMENTS = [("full_0.4", 333, 217, 0, 0, 0.4), ("full_1", 333, 217, 0, 0, 1.0),
              ("inside_0.7", 100, 61, 13, 27, 0.7), ("over_edges", 121, 99, -37, 170, 0.55),
              ("beyond", 50, 50, 400, 0, 0.5), ("nan", 64, 48, 5, 5, float("nan")),
              ("above_1", 64, 48, 5, 5, 3.0), ("negative", 64, 48, 5, 5, -1.0)]
for dd in (3, 4):
    for sd in (3, 4):
        pair = "d%ds%d" % (dd, sd)
        for name, sw, sh, x, y, opacity in PLACEMENTS:
            add("draw_image_on_image/%s/%s" % (pair, name),
                lambda dd=dd, sd=sd, sw=sw, sh=sh, x=x, y=y, o=opacity: in_place(
                    333, 217, dd, 11,
                    lambda im: imaging.draw_image_on_image(im, source(sw, sh, sd, 12), x, y, o)))
            add("subtract_image_from_image/%s/%s" % (pair, name),
                lambda dd=dd, sd=sd, sw=sw, sh=sh, x=x, y=y, o=opacity: in_place(
                    333, 217, dd, 13,
                    lambda im: imaging.subtract_image_from_image(im, source(sw, sh, sd, 14), x=x,
                                                                 y=y, opacity=o)))
        add("merge_images/plain/" + pair,
            lambda dd=dd, sd=sd: imaging.merge_images(source(64, 48, dd, 15), source(40, 30, sd, 16)))
        add("merge_images/placed/" + pair,
            lambda dd=dd, sd=sd: imaging.merge_images(
                source(64, 48, dd, 17), source(40, 30, sd, 18), x1=3, y1=-2, x2=30, y2=25,
                alpha1=0.8, alpha2=0.35))
        add("merge_images/expanded/" + pair,
            lambda dd=dd, sd=sd: imaging.merge_images(
                source(64, 48, dd, 19), source(70, 30, sd, 20), x1=-5, y1=4, x2=10, y2=-7,
                alpha1=0.9, alpha2=0.6, expand=True))
        add("subtract_images/" + pair,
            lambda dd=dd, sd=sd: imaging.subtract_images(source(64, 48, dd, 21),
                                                         source(40, 30, sd, 22), 12, -3, 0.65))
# An image onto itself: the C++ table's "self" cases read the source while it is written; the
# module copies a source that shares the destination's bytes first (test_overlap.py).


def onto_buffer(operation, w, h, bpp, sw, sh, sd, x, y, opacity, salt):
    buffer = random_bytes(w * h * bpp, salt * 31 + bpp).reshape(h, w, bpp)
    operation(buffer, source(sw, sh, sd, salt), x, y, opacity)
    return digest_raw(True, w, h, bpp, buffer.tobytes())


for bpp in (3, 4, 5):
    for sd in (3, 4):
        tag = "bpp%ds%d" % (bpp, sd)
        CASES["draw_image_on_buffer/" + tag] = lambda bpp=bpp, sd=sd: onto_buffer(
            imaging.draw_image_on_buffer, 97, 53, bpp, 90, 60, sd, -3, 4, 0.4, 23)
        CASES["subtract_image_from_buffer/" + tag] = lambda bpp=bpp, sd=sd: onto_buffer(
            imaging.subtract_image_from_buffer, 97, 53, bpp, 90, 60, sd, 6, -2, 0.3, 24)
        CASES["blend_into_buffer/" + tag] = lambda bpp=bpp, sd=sd: onto_buffer(
            imaging.blend_into_buffer, 97, 53, bpp, 97, 53, sd, 0, 0, 0.4, 25)
        CASES["subtract_into_buffer/" + tag] = lambda bpp=bpp, sd=sd: onto_buffer(
            imaging.subtract_into_buffer, 97, 53, bpp, 50, 70, sd, 20, 10, 0.8, 26)

# ---- tone curves ----
SIZES = [(1, 1), (2, 3), (17, 9), (64, 48), (333, 217)]
TABLE_37 = np.array([(i * 37 + 11) & 255 for i in range(256)], dtype=np.uint8)
for w, h in SIZES:
    for d in (3, 4):
        s = shape(w, h, d)
        add("apply_lookup_table/table/" + s, lambda w=w, h=h, d=d: imaging.apply_lookup_table(
            source(w, h, d, 30), TABLE_37))
        add("apply_lookup_table_in_place/bytes/" + s, lambda w=w, h=h, d=d: in_place(
            w, h, d, 32, lambda im: imaging.apply_lookup_table_in_place(im, random_bytes(256, 31).tobytes())))
        add("adjust_brightness_in_place/-2/" + s, lambda w=w, h=h, d=d: in_place(
            w, h, d, 33, lambda im: imaging.adjust_brightness_in_place(im, -2.0)))
        add("adjust_brightness/35/" + s, lambda w=w, h=h, d=d: imaging.adjust_brightness(
            source(w, h, d, 34), 35))
        add("adjust_gamma/2.2/" + s, lambda w=w, h=h, d=d: imaging.adjust_gamma(source(w, h, d, 35), 2.2))
        add("adjust_gamma_in_place/0.45/" + s, lambda w=w, h=h, d=d: in_place(
            w, h, d, 36, lambda im: imaging.adjust_gamma_in_place(im, gamma=0.45)))
        add("adjust_contrast/-40/" + s, lambda w=w, h=h, d=d: imaging.adjust_contrast(
            source(w, h, d, 37), amount=-40))
        add("adjust_contrast_in_place/60/" + s, lambda w=w, h=h, d=d: in_place(
            w, h, d, 38, lambda im: imaging.adjust_contrast_in_place(im, 60)))
        add("invert/" + s, lambda w=w, h=h, d=d: imaging.invert(source(w, h, d, 39)))
        add("invert_in_place/" + s, lambda w=w, h=h, d=d: in_place(w, h, d, 40, imaging.invert_in_place))
add("adjust_gamma/negative/" + shape(17, 9, 3), lambda: imaging.adjust_gamma(source(17, 9, 3, 41), -1.0))
add("adjust_brightness/-100/" + shape(17, 9, 4), lambda: imaging.adjust_brightness(source(17, 9, 4, 42), -100))

# ---- rescale, blur ----
RESIZES = [("up", 97, 61, 250, 173), ("down", 333, 217, 101, 67), ("wider_shorter", 64, 48, 150, 20),
           ("narrower_taller", 64, 48, 21, 130), ("width_only", 64, 48, 129, 48),
           ("height_only", 64, 48, 64, 17), ("to_one", 17, 9, 1, 1), ("from_one", 1, 1, 7, 5),
           ("shrink4", 1280, 692, 320, 173)]
for kind in range(5):
    for name, w, h, nw, nh in RESIZES:
        for d in (3, 4):
            add("rescale/%s/%s/%s" % (KINDS[kind], name, shape(w, h, d)),
                lambda kind=kind, w=w, h=h, nw=nw, nh=nh, d=d: imaging.rescale(
                    source(w, h, d, 50 + kind), nw, nh, filter=KINDS[kind]))
add("rescale/bicubic/zoom/" + shape(1216, 628, 3),
    lambda: imaging.rescale(source(1216, 628, 3, 52), 1280, 692, imaging.Filter.BICUBIC))
add("rescale/enum/bicubic/" + shape(64, 48, 3),
    lambda: imaging.rescale(source(64, 48, 3, 60), 90, 33, filter=imaging.Filter.BICUBIC))
add("rescale/same_size/" + shape(17, 9, 4), lambda: imaging.rescale(source(17, 9, 4, 61), 17, 9, 2))
for w, h in SIZES:
    for d in (3, 4):
        for factor in (0, 2, 4, 7):
            add("blurred_copy/%d/%s" % (factor, shape(w, h, d)),
                lambda w=w, h=h, d=d, f=factor: imaging.blurred_copy(source(w, h, d, 70 + f), f))
        add("blur_in_place/4/" + shape(w, h, d),
            lambda w=w, h=h, d=d: in_place(w, h, d, 75, lambda im: imaging.blur_in_place(im, 4)))
add("blur_in_place/4/" + shape(1280, 692, 3),
    lambda: in_place(1280, 692, 3, 76, lambda im: imaging.blur_in_place(im, factor=4)))


# ---- plain lines ----
def plain_lines_on(w, h, d, count, salt):
    image = source(w, h, d, salt).copy()
    rng = Mt19937(salt * 7907 + w * 29 + h)
    for i in range(count):
        x1, y1, x2, y2 = (rng.uniform(-20, w + 20), rng.uniform(-20, h + 20),
                          rng.uniform(-20, w + 20), rng.uniform(-20, h + 20))
        color = rng()
        if i % 3 == 0:
            color |= 0xFF
        elif i % 5 == 0:
            color &= ~0xFF & 0xFFFFFFFF
        imaging.draw_line(image, x1, y1, x2, y2, color)
    return image


FIXED_PLAIN = [(0, 0, 63, 47, 0xFF8040FF), (5, 40, 60, 37, 0x20E0A080), (30, -10, 33, 60, 0x0000FF01),
               (10, 10, 10, 10, 0xFFFFFFFF), (-5000, 20, 5000, 21, 0x808080C0),
               (63, 0, 0, 47, 0x10203000), (0, 47, 63, 47, 0xABCDEF7F), (20, -3000, 40, 3000, 0x445566FF)]
for d in (3, 4):
    add("draw_line/many/" + shape(301, 199, d), lambda d=d: plain_lines_on(301, 199, d, 300, 101))
    add("draw_line/many/" + shape(17, 9, d), lambda d=d: plain_lines_on(17, 9, d, 40, 102))
    add("draw_line/fixed/" + shape(64, 48, d), lambda d=d: in_place(
        64, 48, d, 103, lambda im: [imaging.draw_line(im, *line) for line in FIXED_PLAIN]))
    add("draw_line/one_pixel/" + shape(1, 1, d), lambda d=d: plain_lines_on(1, 1, d, 20, 104))

# ---- alpha channel ----
ALPHA_SIZES = [(1, 1), (2, 3), (17, 9), (301, 199)]


def map_digest(m):
    return digest_raw(True, m.size, 1, 1, m.tobytes())


for w, h in ALPHA_SIZES:
    for d in (3, 4):
        s = shape(w, h, d)
        for factor in (1.0, 0.6, 0.0, 2.5, float("nan")):
            f = fmt(factor)
            CASES["extract_alpha_map/%s/%s" % (f, s)] = lambda w=w, h=h, d=d, factor=factor: map_digest(
                imaging.extract_alpha_map(source(w, h, d, 120), factor))
            add("add_alpha_channel/%s/%s" % (f, s), lambda w=w, h=h, d=d, factor=factor:
                imaging.add_alpha_channel(source(w, h, d, 121), opacity=factor))
            add("scale_alpha/%s/%s" % (f, s), lambda w=w, h=h, d=d, factor=factor: in_place(
                w, h, d, 122, lambda im: imaging.scale_alpha(im, factor)))
        add("apply_alpha_map/map/" + s, lambda w=w, h=h, d=d: imaging.apply_alpha_map(
            source(w, h, d, 123), random_bytes(w * h, 124).reshape(h, w)))
        add("apply_alpha_map/no_map/" + s, lambda w=w, h=h, d=d: imaging.apply_alpha_map(
            source(w, h, d, 127)))
for w, h, level in [(1, 1, 255), (17, 9, 200), (301, 199, 7), (0, 5, 9), (5, 0, 9)]:
    CASES["make_alpha_map/%d/%dx%d" % (level, w, h)] = lambda w=w, h=h, level=level: map_digest(
        imaging.make_alpha_map(w, h, level))

# ---- gradients ----
GRADIENTS = [("rgb", 301, 199, 0xFF204000, 0x10E0FF7F, False),
             ("rgba", 301, 199, 0xFF2040FF, 0x10E0FF01, False),
             ("rgb_small", 17, 9, 0x00000000, 0xFFFFFF00, False),
             ("one", 1, 1, 0x80808080, 0x40404040, False),
             ("short_dither", 64, 200, 0xFF0000FF, 0x0000FFFF, True),
             ("dither_rgb", 61, 256, 0xF0A05000, 0x3060C0FF, True),
             ("dither_rgba", 37, 300, 0xFFFFFFFF, 0x204060A0, True),
             ("dither_one_column", 1, 400, 0x000000FF, 0xFFFFFFFF, True),
             ("no_width", 0, 300, 0xFFFFFFFF, 0x00000000, True),
             ("no_height", 300, 0, 0xFFFFFFFF, 0x00000000, False)]
for name, w, h, first, second, dither in GRADIENTS:
    add("make_vertical_gradient/%s/%dx%d" % (name, w, h),
        lambda w=w, h=h, a=first, b=second, dither=dither: imaging.make_vertical_gradient(
            w, h, a, b, dither=dither, seed=2024))
    add("make_horizontal_gradient/%s/%dx%d" % (name, w, h),
        lambda w=w, h=h, a=first, b=second, dither=dither: imaging.make_horizontal_gradient(
            w, h, a, b, dither, 2024))

# ---- geometric transforms ----
for w, h in [(1, 1), (2, 3), (17, 9), (64, 48), (301, 199)]:
    for d in (3, 4):
        s = shape(w, h, d)
        add("flip_vertical/" + s, lambda w=w, h=h, d=d: imaging.flip_vertical(source(w, h, d, 130)))
        add("flip_vertical_in_place/" + s,
            lambda w=w, h=h, d=d: in_place(w, h, d, 131, imaging.flip_vertical_in_place))
        add("flip_horizontal/" + s, lambda w=w, h=h, d=d: imaging.flip_horizontal(source(w, h, d, 132)))
        add("flip_horizontal_in_place/" + s,
            lambda w=w, h=h, d=d: in_place(w, h, d, 133, imaging.flip_horizontal_in_place))
        add("rotate_90_clockwise/" + s,
            lambda w=w, h=h, d=d: imaging.rotate_90_clockwise(source(w, h, d, 134)))
        add("rotate_180/" + s, lambda w=w, h=h, d=d: imaging.rotate_180(source(w, h, d, 135)))
        add("rotate_90_counterclockwise/" + s,
            lambda w=w, h=h, d=d: imaging.rotate_90_counterclockwise(source(w, h, d, 136)))
        for angle in (0.0, 45.0, -90.0, 30.5, 90.0, 180.0, -137.75, 400.0):
            add("rotate/%s/%s" % (fmt(angle), s),
                lambda w=w, h=h, d=d, angle=angle: imaging.rotate(source(w, h, d, 137), angle))


# ---- convolution ----
def kernel_digest(k):
    data = bytes([k.width, k.height, k.width * k.height]) + struct.pack("<ff", k.factor, k.bias)
    data += b"\x01" + k.weights.astype("<f4").tobytes()
    return digest_raw(True, k.width, k.height, 1, data)


HAND = np.array([1, -2, 0.5, 3, 0, -1, 0.25, 4, -0.75, 2, 1, 0, -3, 0.5, 1.5],
                dtype=np.float32).reshape(5, 3)


def kernel_of(name):
    return imaging.Kernel(HAND, factor=0.3, bias=12.5) if name == "hand" else name


for name in ("blur", "blurmore", "sharpen", "sharpenmore"):
    CASES["make_preset_kernel/" + name] = lambda name=name: kernel_digest(imaging.Kernel.preset(name))
CASES["init_kernel/hand"] = lambda: kernel_digest(imaging.Kernel(HAND, 0.3, 12.5))
for name in ("blur", "blurmore", "sharpen", "sharpenmore", "hand"):
    for w, h in [(1, 1), (2, 3), (3, 2), (4, 1), (17, 9), (64, 48), (301, 199)]:
        for d in (3, 4):
            tail = "%s/%s" % (name, shape(w, h, d))
            add("convolve/" + tail, lambda name=name, w=w, h=h, d=d: imaging.convolve(
                source(w, h, d, 150), kernel_of(name)))
            add("convolve_in_place/" + tail, lambda name=name, w=w, h=h, d=d: in_place(
                w, h, d, 151, lambda im: imaging.convolve_in_place(im, kernel=kernel_of(name))))


# ---- box blur and sharpening ----
def box_blurred(w, h, d, n):
    src = random_bytes(w * h * d, w * 31 + h * 7 + d + n).reshape(h, w, d)
    out = imaging.box_blur(src, n)
    return digest_raw(True, w, h, d, out.tobytes())


for w, h in [(1, 1), (2, 3), (5, 5), (17, 9), (64, 48), (301, 199)]:
    for d in (3, 4, 5):
        for n in (2, 3, 4, 5, 8, 9, 15):
            CASES["box_blur_buffer/%d/%s" % (n, shape(w, h, d))] = \
                lambda w=w, h=h, d=d, n=n: box_blurred(w, h, d, n)
CASES["box_blur_buffer/31/" + shape(64, 48, 3)] = lambda: box_blurred(64, 48, 3, 31)
for amount in (0, 4, 8, 13, 255):
    for border in (0, 5, 10, 30):
        for d in (3, 4):
            tail = "%d/%d/%s" % (amount, border, shape(64, 48, d))
            add("sharpen_by_difference/" + tail, lambda a=amount, b=border, d=d:
                imaging.sharpen_by_difference(source(64, 48, d, 160), a, b))
            add("sharpen_by_difference_in_place/" + tail, lambda a=amount, b=border, d=d: in_place(
                64, 48, d, 161, lambda im: imaging.sharpen_by_difference_in_place(im, a, border=b)))
for w, h in [(1, 1), (2, 3), (5, 5), (17, 9), (64, 48), (301, 199)]:
    for d in (3, 4):
        tail = "20/5/" + shape(w, h, d)
        add("sharpen_by_difference/" + tail,
            lambda w=w, h=h, d=d: imaging.sharpen_by_difference(source(w, h, d, 162), 20, 5))
        add("sharpen_by_difference_in_place/" + tail, lambda w=w, h=h, d=d: in_place(
            w, h, d, 163, lambda im: imaging.sharpen_by_difference_in_place(im, 20, 5)))


# ---- BMP decoding: present results compared, refusals raise ImageFileError ----
def decoded(name, keep):
    data = (DATA_DIR / "bmp" / name).read_bytes()[:keep]
    try:
        return digest_image(imaging.decode_bmp(data))
    except imaging.ImageFileError:
        return ABSENT


for path in sorted((DATA_DIR / "bmp").glob("*.bmp")):
    size = path.stat().st_size
    name = path.name
    CASES["decode_bmp/" + name] = lambda name=name, size=size: decoded(name, size)
    for keep in (33, 60):
        CASES["decode_bmp/%s/first%d" % (name, keep)] = lambda name=name, keep=keep: decoded(name, keep)
    CASES["decode_bmp/%s/half" % name] = lambda name=name, size=size: decoded(name, size // 2)
    CASES["decode_bmp/%s/one_short" % name] = lambda name=name, size=size: decoded(name, size - 1)


# ---- the benchmark's trail step ----
def trail_step(w, h):
    canvas = source(w, h, 3, 4242).copy()
    m = w // 40
    trail = imaging.rescale(imaging.crop(canvas, m, m, w - 2 * m, h - 2 * m), w, h, "bicubic")
    imaging.blur_in_place(trail, 4)
    imaging.adjust_brightness_in_place(trail, -2.0)
    imaging.draw_image_on_image(canvas, trail, 0, 0, 0.4)
    return canvas


add("trail_step/333x217", lambda: trail_step(333, 217))
add("trail_step/1280x692", lambda: trail_step(1280, 692))


def test_every_case_is_in_the_table():
    missing = [name for name in CASES if name not in TABLE]
    assert not missing


def test_the_cases_cover_every_operation_area():
    areas = {name.split("/")[0] for name in CASES}
    assert len(CASES) > 900
    for area in ("create_filled", "crop", "draw_line_aa", "draw_lines_aa", "draw_image_on_image",
                 "merge_images", "apply_lookup_table", "rescale", "blurred_copy", "draw_line",
                 "extract_alpha_map", "make_vertical_gradient", "rotate", "convolve",
                 "box_blur_buffer", "sharpen_by_difference", "decode_bmp", "trail_step"):
        assert area in areas


@pytest.mark.parametrize("name", sorted(CASES))
def test_same_bytes_as_the_cpp_library(name):
    assert CASES[name]() == TABLE[name]


@pytest.mark.parametrize("threads", [1, 3, 8])
def test_same_bytes_at_other_thread_counts(threads):
    saved = imaging.get_num_threads()
    imaging.set_num_threads(threads)
    try:
        for name in ("rescale/lanczos3/down/333x217x4", "blur_in_place/4/1280x692x3",
                     "draw_lines_aa/many/301x199x3", "convolve/hand/301x199x4",
                     "box_blur_buffer/9/301x199x3", "trail_step/333x217"):
            assert CASES[name]() == TABLE[name], name
    finally:
        imaging.set_num_threads(saved)


# ---- polygon fill: the crossings it prints on standard output are part of its bytes ----
def random_corners(w, h, count, margin, seed):
    rng = Mt19937(seed)
    corners = []
    for _ in range(count):
        x = rng.uniform(-margin, w + margin)
        corners.append((x, rng.uniform(-margin, h + margin)))
    return corners


POLYGONS = {
    "triangle": [(10, 5), (150, 40), (60, 180)],
    "concave": [(20, 20), (250, 20), (140, 90), (250, 170), (20, 170), (80, 95)],
    "star": [(150, 5), (210, 190), (50, 75), (250, 75), (90, 190)],
    "clipped": [(-60, -40), (400, 30), (250, 260), (-20, 150)],
    "flat_edges": [(30, 30), (200, 30), (200, 30), (200, 120), (100, 120), (30, 120)],
    "far": [(-1000000, -1000000), (1000000, 50), (40, 1000000)],
    "thin": [(100, 0), (101, 0), (101, 198)],
    "random24": random_corners(301, 199, 24, 30, 105),
    "random200": random_corners(301, 199, 200, 10, 106),
}


def polygon_digest(capfd, w, h, d, salt, corners, color):
    image = source(w, h, d, salt).copy()
    capfd.readouterr()
    imaging.fill_polygon(image, np.array(corners), color)
    printed = capfd.readouterr().out.encode()
    return digest_raw(True, w, h, d, image.tobytes() + printed)


@pytest.mark.parametrize("name", sorted(POLYGONS))
@pytest.mark.parametrize("d", [3, 4])
def test_fill_polygon_same_bytes_and_text_as_the_cpp_library(capfd, name, d):
    # The C++ case passes 0x3366CC00 + d in the toolkit's reversed byte order (red in bits 8-15);
    # Python takes 0xRRGGBBAA like every other operation.
    digest = polygon_digest(capfd, 301, 199, d, 107, POLYGONS[name], 0xCC6633FF)
    assert digest == TABLE["fill_polygon/%s/%s" % (name, shape(301, 199, d))]


def test_fill_polygon_small_same_bytes_as_the_cpp_library(capfd):
    digest = polygon_digest(capfd, 17, 9, 3, 108, random_corners(17, 9, 9, 4, 109), "#DDEEFF")
    assert digest == TABLE["fill_polygon/small/17x9x3"]
