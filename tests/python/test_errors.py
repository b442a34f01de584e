"""Python's conventions for failure: TypeError naming the expected dtype and shape, ValueError
naming the argument and why, never None for an error."""

import numpy as np
import pytest

import imaging
from support import source

A = source(64, 48, 3)


@pytest.mark.parametrize("bad, got", [
    (np.zeros((4, 4, 3), np.float32), "float32"),
    (np.zeros((4,), np.uint8), "(4,)"),
    (np.zeros((4, 4, 2), np.uint8), "(4, 4, 2)"),
    (np.zeros((4, 4, 5), np.uint8), "(4, 4, 5)"),
    (np.zeros((2, 4, 4, 3), np.uint8), "(2, 4, 4, 3)"),
    (None, "None"),
    ("picture.png", "str"),
])
def test_wrong_dtype_or_shape_is_a_type_error_naming_what_was_expected(bad, got):
    with pytest.raises(TypeError) as error:
        imaging.invert(bad)
    text = str(error.value)
    assert "uint8" in text and "(height, width, 3) or (height, width, 4)" in text
    assert got in text and text.startswith("image:")


def test_the_argument_is_named():
    with pytest.raises(TypeError, match="^source:"):
        imaging.draw_image_on_image(A.copy(), np.zeros((3, 3, 3), np.int16))
    with pytest.raises(TypeError, match="^second:"):
        imaging.merge_images(A, np.zeros((3, 3)))


def test_in_place_needs_a_writeable_contiguous_numpy_array():
    ro = A.copy()
    ro.flags.writeable = False
    with pytest.raises(ValueError, match="read-only"):
        imaging.invert_in_place(ro)
    with pytest.raises(ValueError, match="not C-contiguous"):
        imaging.flip_vertical_in_place(A.copy()[:, ::2])
    with pytest.raises(ValueError, match="read-only"):
        imaging.draw_line_aa(ro, 0, 0, 5, 5)
    with pytest.raises(TypeError, match="writeable numpy uint8 array"):
        imaging.invert_in_place(A.tolist())
    assert np.array_equal(ro, A)  # untouched


@pytest.mark.parametrize("call, match", [
    (lambda: imaging.rescale(A, 0, 10), "^width: must be at least 1"),
    (lambda: imaging.rescale(A, 10, -3), "^height:"),
    (lambda: imaging.rescale(A, 10, 10, filter="nearest"), "^filter: expected imaging.Filter"),
    (lambda: imaging.rescale(A, 10, 10, 5), "^filter:"),
    (lambda: imaging.rescale(A, 70000, 70000), "2\\^32 bytes"),
    (lambda: imaging.crop(A, 10, 10, 60, 10), "does not lie inside the 64 x 48 image"),
    (lambda: imaging.crop(A, -1, 0, 5, 5), "^x: must be non-negative"),
    (lambda: imaging.create_filled_image(0, 5), "^width:"),
    (lambda: imaging.create_filled_image(5, 5, 5), "^depth: must be 3 \\(RGB\\) or 4"),
    (lambda: imaging.create_filled_image(5, 5, color=-1), "^color: expected a colour"),
    (lambda: imaging.create_filled_image(5, 5, color="#12345"), "^color:"),
    (lambda: imaging.create_filled_image(5, 5, color=(1, 2, 300)), "^color:"),
    (lambda: imaging.rotate(A, float("nan")), "^angle: must be a finite number"),
    (lambda: imaging.rotate(A, float("inf")), "^angle:"),
    (lambda: imaging.box_blur(A, 1), "^n: must be at least 2"),
    (lambda: imaging.Kernel.preset("emboss"), "^name: expected one of"),
    (lambda: imaging.convolve(A, "emboss"), "^kernel:"),
    (lambda: imaging.Kernel(np.ones((16, 16))), "^weights: a kernel holds 1 to 255"),
    (lambda: imaging.fill_polygon(A.copy(), [(0, 0), (300, 198)]), "^corners: a polygon needs at least 3"),
    (lambda: imaging.apply_alpha_map(A, np.zeros(64 * 48 - 1, np.uint8)), "^map: has 3071 bytes"),
    (lambda: imaging.apply_lookup_table(A, bytes(255)), "^table:"),
    (lambda: imaging.apply_lookup_table(A, [0] * 255 + [256]), "^table: entry 255 is 256"),
    (lambda: imaging.draw_line_aa(A.copy(), 2**31, 0, 0, 0), "^x1: must fit in 32 bits"),
    (lambda: imaging.draw_lines_aa(A.copy(), [[0, 0, 1, 1]], [1, 2]), "^colors: has 2 colours for 1 lines"),
    (lambda: imaging.make_alpha_map(3, 3, 256), "^level:"),
    (lambda: imaging.merge_images(A, A, x1=100, x2=100, expand=True), "expanded result"),
    (lambda: imaging.set_num_threads(0), "^n:"),
    (lambda: imaging.invert(np.zeros((0, 5, 3), np.uint8)), "^image: the image is empty"),
])
def test_refused_arguments_raise_value_error_saying_which_and_why(call, match):
    with pytest.raises(ValueError, match=match):
        call()


def test_a_toolkit_refusal_nobody_foresaw_is_a_value_error_not_none():
    # 1 x 2 -> 1 x 1073741823 needs a weight table of about 48 GB: the toolkit refuses it.
    with pytest.raises(ValueError, match="imaging.rescale refused its arguments"):
        imaging.rescale(np.zeros((2, 1, 3), np.uint8), 1, 1073741823)


def test_wrong_python_types_are_type_errors():
    with pytest.raises(TypeError):
        imaging.rescale(A, 10.5, 10)
    with pytest.raises(TypeError, match="^lines: expected an integer array of shape \\(n, 4\\)"):
        imaging.draw_lines_aa(A.copy(), np.zeros((3, 4), np.float64))
    with pytest.raises(TypeError, match="^lines:"):
        imaging.draw_lines_aa(A.copy(), np.zeros((3, 3), np.int32))
    with pytest.raises(TypeError, match="^kernel: expected an imaging.Kernel"):
        imaging.convolve(A, 3)
    with pytest.raises(TypeError, match="^data:"):
        imaging.decode_bmp(12)


def test_colours_in_every_accepted_form_are_the_same():
    for colour in (0xFF8000FF, "#FF8000", "#ff8000ff", (255, 128, 0), [255, 128, 0, 255],
                   np.uint32(0xFF8000FF)):
        assert imaging.create_filled_image(1, 1, 4, colour)[0, 0].tolist() == [255, 128, 0, 255]


def test_filters_by_member_name_case_or_number_are_the_same():
    expected = imaging.rescale(A, 20, 15, imaging.Filter.LANCZOS3)
    for f in ("lanczos3", "LANCZOS3", 3, imaging.Filter("lanczos3")):
        assert np.array_equal(imaging.rescale(A, 20, 15, filter=f), expected)


def test_empty_line_lists_draw_nothing():
    a = A.copy()
    imaging.draw_lines_aa(a, [])
    imaging.draw_lines_aa(a, np.zeros((0, 4), np.int32), [])
    assert np.array_equal(a, A)


def test_undecodable_bmp_data_is_an_image_file_error():
    with pytest.raises(imaging.ImageFileError) as error:
        imaging.decode_bmp(b"BM" + bytes(40))
    assert isinstance(error.value, OSError) and error.value.code == "corrupt"
    assert "BMP" in str(error.value)


def test_exhausted_memory_is_memory_error():
    # In a child process limited to 1.5 GB of address space, a 3.6 GB image cannot be had.
    import subprocess
    import sys
    import textwrap
    code = textwrap.dedent("""
        import resource, sys
        import imaging
        resource.setrlimit(resource.RLIMIT_AS, (1536 << 20, 1536 << 20))
        try:
            imaging.create_filled_image(30000, 30000, 4)
        except MemoryError as e:
            print("MemoryError", e)
            sys.exit(0)
        sys.exit(1)
    """)
    env = dict(__import__("os").environ, OPENBLAS_NUM_THREADS="1", OMP_NUM_THREADS="2")
    done = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True,
                          timeout=120)
    assert done.returncode == 0, done.stdout + done.stderr
    assert done.stdout.startswith("MemoryError")
