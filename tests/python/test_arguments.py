"""Arguments as Python users pass them: any integer with __index__ where an int is taken (bool
refused), any sequence or integer array as a table or a list of colours, nested lists of bytes,
the colour words of the imaging command, PIL images by mode, and only TypeError or ValueError,
naming the argument, for anything refused."""

import numpy as np
import pytest
from PIL import Image

import imaging
from support import source

A = source(16, 12, 3)


class Index:
    """An integer type of the caller's own, as numpy's and others' are."""

    def __init__(self, v):
        self.v = v

    def __index__(self):
        return self.v


@pytest.mark.parametrize("value", [7, np.int64(7), np.uint8(7), np.int32(7), Index(7)])
def test_any_index_integer_is_taken(value):
    assert imaging.create_filled_image(value, 3).shape == (3, 7, 3)
    assert imaging.crop(A, value, 0, 2, 2).shape == (2, 2, 3)
    assert imaging.rescale(A, value, value, filter=np.int64(1)).shape == (7, 7, 3)
    imaging.draw_line(A.copy(), value, 0, 3, 3)
    assert imaging.box_blur(A, value).shape == A.shape


# (call, exception, the message's start): one row per argument kind.
REFUSED = [
    (lambda: imaging.create_filled_image(True, 3), TypeError, "width: expected an integer, got bool"),
    (lambda: imaging.create_filled_image(np.bool_(True), 3), TypeError, "width: expected an integer"),
    (lambda: imaging.create_filled_image(4.0, 3), TypeError, "width: expected an integer, got float"),
    (lambda: imaging.create_filled_image("4", 3), TypeError, "width: expected an integer, got str"),
    (lambda: imaging.create_filled_image(2 ** 64, 3), ValueError, "width: .* got 18446744073709551616"),
    (lambda: imaging.crop(A, np.uint64(2 ** 63), 0, 1, 1), ValueError, "x: .* got 9223372036854775808"),
    (lambda: imaging.draw_line(A.copy(), 2 ** 63, 0, 1, 1), ValueError, "x1: .* got 9223372036854775808"),
    (lambda: imaging.draw_line(A.copy(), False, 0, 1, 1), TypeError, "x1: expected an integer"),
    (lambda: imaging.rescale(A, 4, 4, filter=True), TypeError, "filter: expected imaging.Filter"),
    (lambda: imaging.rescale(A, 4, 4, filter=1.0), TypeError, "filter: expected imaging.Filter"),
    (lambda: imaging.rescale(A, 4, 4, filter=np.int64(9)), ValueError, "filter: expected imaging.Filter"),
    (lambda: imaging.make_vertical_gradient(4, 4, 0, 0, seed="x"), TypeError, "seed: expected an integer, got str"),
    (lambda: imaging.make_vertical_gradient(4, 4, 0, 0, seed=2 ** 40), ValueError, "seed: .* got 1099511627776"),
    (lambda: imaging.make_vertical_gradient(4, 4, 0, 0, seed=True), TypeError, "seed: expected an integer"),
    (lambda: imaging.load_from_memory(b"x", pixel_budget="many"), TypeError, "pixel_budget: expected an integer"),
    (lambda: imaging.load_from_memory(b"x", pixel_budget=2 ** 80), ValueError, "pixel_budget: .*1208925819614629174706176"),
    (lambda: imaging.encode(A, "png", compression=True), TypeError, "compression: expected an integer"),
    (lambda: imaging.encode(A, "png", quality=9.5), TypeError, "quality: expected an integer"),
    (lambda: imaging.encode(A, 3), TypeError, "format: expected imaging.FileFormat"),
    (lambda: imaging.encode(A, "xcf"), ValueError, "format: expected imaging.FileFormat"),
    (lambda: imaging.make_alpha_map(2, 2, True), TypeError, "level: expected an integer"),
    (lambda: imaging.sharpen_by_difference(A, 1, border=2 ** 64), ValueError, "border: .*18446744073709551616"),
    (lambda: imaging.draw_lines_aa(A.copy(), np.array([[0, 0, 2 ** 63, 1]], np.uint64)), ValueError,
     "lines: value 9223372036854775808 at row 0"),
    (lambda: imaging.fill_polygon(A.copy(), np.array([[0, 0], [5, 0], [2 ** 64 - 1, 4]], np.uint64)),
     ValueError, "corners: value 18446744073709551615 at row 2"),
    (lambda: imaging.draw_lines_aa(A.copy(), [[0, 0, 5, 5]], np.array([2 ** 64 - 1], np.uint64)),
     ValueError, "colors: colour 0 is 18446744073709551615"),
    (lambda: imaging.apply_lookup_table(A, range(255)), ValueError, "table: expected 256 values"),
    (lambda: imaging.apply_lookup_table(A, list(range(255)) + [256]), ValueError, "table: entry 255 is 256"),
    (lambda: imaging.apply_lookup_table(A, np.arange(256, dtype=np.uint64) * (2 ** 62)), ValueError,
     "table: entry 1 is 4611686018427387904"),
    (lambda: imaging.apply_lookup_table(A, np.zeros(256, np.float32)), TypeError, "table: expected 256 values"),
    (lambda: imaging.apply_lookup_table(A, [0.5] * 256), TypeError, "table: expected 256 values"),
    (lambda: imaging.apply_lookup_table(A, "x" * 256), TypeError, "table: expected 256 values"),
    (lambda: imaging.create_filled_image(2, 2, color="#ggg"), ValueError, "color: expected a colour"),
    (lambda: imaging.create_filled_image(2, 2, color=True), ValueError, "color: expected a colour"),
    (lambda: imaging.create_filled_image(2, 2, color=(1, 2)), ValueError, "color: expected a colour"),
    (lambda: imaging.invert([[1, 2], [3, 300]]), ValueError, "image: the list's values must be 0 .. 255"),
    (lambda: imaging.invert([[-1, 2], [3, 4]]), ValueError, "image: the list's values must be 0 .. 255"),
    (lambda: imaging.invert([[0.5, 1.0]]), TypeError, "image: expected a numpy uint8 array"),
    (lambda: imaging.draw_lines_aa(A.copy(), [[0, 0, 5, 5]], colors=(1, 2)), ValueError, "colors: has 2 colours for 1 lines"),
    (lambda: imaging.draw_image_on_image(A.copy(), A, opacity="0.5"), TypeError, "opacity: expected a number, got str"),
    (lambda: imaging.adjust_gamma(A, True), TypeError, "gamma: expected a number, got bool"),
    (lambda: imaging.rotate(A, None), TypeError, "angle: expected a number, got NoneType"),
    (lambda: imaging.Kernel([[1]], factor="2"), TypeError, "factor: expected a number"),
    (lambda: imaging.merge_images(A, A, alpha2=10 ** 400), ValueError, "alpha2: is beyond the range of a float"),
]


@pytest.mark.parametrize("value", [0.5, 1, np.float32(0.5), np.float64(0.5), np.int64(1)])
def test_any_number_is_taken_where_a_float_is(value):
    assert np.array_equal(imaging.adjust_gamma(A, value), imaging.adjust_gamma(A, float(value)))


@pytest.mark.parametrize("call, error, message", REFUSED, ids=[m.split(":")[0] + "-" + str(i) for i, (_, _, m) in enumerate(REFUSED)])
def test_refusals_are_type_or_value_errors_naming_the_argument(call, error, message):
    with pytest.raises(error, match="^" + message):
        call()


def test_no_junk_argument_gives_anything_but_a_type_or_value_error():
    junk = [True, None, 1.5, "x", b"x", 2 ** 70, -2 ** 70, object(), (1,), [], {}, np.uint64(2 ** 64 - 1)]
    calls = {
        "create_filled_image": lambda v: imaging.create_filled_image(v, 3),
        "crop": lambda v: imaging.crop(A, 0, v, 2, 2),
        "rescale": lambda v: imaging.rescale(A, 4, v),
        "rescale filter": lambda v: imaging.rescale(A, 4, 4, filter=v),
        "draw_line_aa": lambda v: imaging.draw_line_aa(A.copy(), 0, 0, v, 4),
        "draw_line color": lambda v: imaging.draw_line(A.copy(), 0, 0, 4, 4, v),
        "draw_lines_aa": lambda v: imaging.draw_lines_aa(A.copy(), v),
        "draw_lines_aa colors": lambda v: imaging.draw_lines_aa(A.copy(), [[0, 0, 3, 3]], v),
        "fill_polygon": lambda v: imaging.fill_polygon(A.copy(), v, print_crossings=False),
        "draw_image_on_image": lambda v: imaging.draw_image_on_image(A.copy(), A, v, 0),
        "draw_image_on_image opacity": lambda v: imaging.draw_image_on_image(A.copy(), A, 0, 0, v),
        "adjust_gamma": lambda v: imaging.adjust_gamma(A, v),
        "rotate": lambda v: imaging.rotate(A, v),
        "scale_alpha": lambda v: imaging.scale_alpha(A.copy(), v),
        "merge_images": lambda v: imaging.merge_images(A, A, x2=v),
        "make_alpha_map": lambda v: imaging.make_alpha_map(2, 2, v),
        "gradient seed": lambda v: imaging.make_vertical_gradient(4, 4, 0, 0, seed=v),
        "blurred_copy": lambda v: imaging.blurred_copy(A, v),
        "apply_lookup_table": lambda v: imaging.apply_lookup_table(A, v),
        "convolve": lambda v: imaging.convolve(A, v),
        "Kernel": lambda v: imaging.Kernel(v),
        "box_blur": lambda v: imaging.box_blur(A, v),
        "sharpen_by_difference": lambda v: imaging.sharpen_by_difference(A, v),
        "load_from_memory budget": lambda v: imaging.load_from_memory(b"BM", pixel_budget=v),
        "encode quality": lambda v: imaging.encode(A, "jpeg", quality=v),
        "encode format": lambda v: imaging.encode(A, v),
        "invert": lambda v: imaging.invert(v),
        "decode_bmp": lambda v: imaging.decode_bmp(v),
    }
    for name, call in calls.items():
        for value in junk:
            try:
                call(value)
            except (TypeError, ValueError, imaging.ImageFileError):
                pass
            except Exception as error:  # noqa: BLE001
                pytest.fail("%s(%r) raised %s: %s" % (name, value, type(error).__name__, error))


def test_sequences_and_integer_arrays_as_tables():
    expected = imaging.apply_lookup_table(A, bytes(range(255, -1, -1)))
    for table in (range(255, -1, -1), tuple(range(255, -1, -1)), list(range(255, -1, -1)),
                  np.arange(255, -1, -1, dtype=np.int64), np.arange(255, -1, -1, dtype=np.uint16),
                  bytearray(range(255, -1, -1)), [np.int64(v) for v in range(255, -1, -1)]):
        assert np.array_equal(imaging.apply_lookup_table(A, table), expected), type(table)
    assert np.array_equal(expected, 255 - A)


def test_sequences_of_colours_one_per_line():
    lines = [[0, 2, 15, 2], [0, 6, 15, 6], [0, 9, 15, 9]]
    expected = A.copy()
    imaging.draw_lines_aa(expected, lines, [0xFF0000FF, 0x00FF00FF, 0x0000FFFF])
    for colours in ((0xFF0000FF, 0x00FF00FF, 0x0000FFFF), ("red", "lime", "blue"),
                    ["#f00", (0, 255, 0), (0, 0, 255, 255)],
                    np.array([0xFF0000FF, 0x00FF00FF, 0x0000FFFF], np.uint32)):
        a = A.copy()
        imaging.draw_lines_aa(a, lines, colours)
        assert np.array_equal(a, expected), colours
    # A tuple of three integers 0 .. 255 is one colour (r, g, b) for every line.
    a, b = A.copy(), A.copy()
    imaging.draw_lines_aa(a, lines, (255, 0, 0))
    imaging.draw_lines_aa(b, lines, 0xFF0000FF)
    assert np.array_equal(a, b)


@pytest.mark.parametrize("word, rgba", [
    ("#fff", 0xFFFFFFFF), ("#FFF", 0xFFFFFFFF), ("#102030", 0x102030FF), ("#10203040", 0x10203040),
    ("0x10203040", 0x10203040), ("white", 0xFFFFFFFF), ("Navy", 0x000080FF),
    ("transparent", 0x00000000), ((16, 32, 48), 0x102030FF), ([16, 32, 48, 64], 0x10203040),
    (np.uint32(0x10203040), 0x10203040), (np.array([16, 32, 48]), 0x102030FF),
])
def test_colours_in_every_form(word, rgba):
    got = imaging.create_filled_image(1, 1, 4, word)[0, 0].tolist()
    assert got == [rgba >> 24, (rgba >> 16) & 255, (rgba >> 8) & 255, rgba & 255]


def test_nested_lists_of_bytes_become_uint8():
    rows = A.tolist()
    assert np.array_equal(imaging.invert(rows), 255 - A)
    assert np.array_equal(imaging.invert(tuple(map(tuple, A[:, :, 0].tolist()))),
                          255 - np.dstack([A[:, :, 0]] * 3))


@pytest.mark.parametrize("mode", ["CMYK", "P", "LA", "1", "I", "F", "I;16", "YCbCr", "HSV"])
def test_pil_images_of_other_modes_are_refused_naming_the_mode(mode):
    picture = Image.new(mode, (5, 4))
    with pytest.raises(TypeError, match="image: a PIL image of mode '%s' is not taken" % mode):
        imaging.invert(picture)


@pytest.mark.parametrize("mode", ["RGB", "RGBA", "L"])
def test_pil_images_of_rgb_rgba_and_grey_are_read(mode):
    picture = Image.fromarray(A).convert(mode)
    pixels = np.asarray(picture)
    expected = np.dstack([pixels] * 3) if mode == "L" else pixels
    assert np.array_equal(imaging.flip_horizontal(picture), expected[:, ::-1])
