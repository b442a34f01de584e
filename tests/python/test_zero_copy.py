"""Zero copy: a C-contiguous argument's own buffer is what the toolkit sees, in-place calls
change the caller's array, results own the toolkit's pixel array; other inputs are copied once."""

import gc

import numpy as np
import pytest

import imaging
from support import source


def test_a_contiguous_input_is_the_buffer_the_toolkit_sees():
    a = source(64, 48, 3).copy()
    assert imaging._pixel_address(a) == a.ctypes.data
    b = a[5:10]  # rows of a: still C-contiguous, a view into a's buffer
    assert b.flags.c_contiguous
    assert imaging._pixel_address(b) == a.ctypes.data + 5 * 64 * 3


def test_a_read_only_contiguous_input_is_not_copied_either():
    a = source(64, 48, 4).copy()
    a.flags.writeable = False
    assert imaging._pixel_address(a) == a.ctypes.data
    assert imaging.invert(a).shape == a.shape


def test_a_non_contiguous_input_is_copied_once_and_gives_the_same_result():
    a = source(64, 48, 3).copy()
    view = a[:, ::2]
    assert not view.flags.c_contiguous
    assert imaging._pixel_address(view) != a.ctypes.data
    assert np.array_equal(imaging.invert(view), 255 - view)
    transposed = np.ascontiguousarray(a.transpose(1, 0, 2)).transpose(1, 0, 2)
    assert np.array_equal(imaging.flip_vertical(transposed), np.flip(a, 0))


def test_in_place_changes_the_callers_array():
    a = source(64, 48, 3).copy()
    before = a.copy()
    address = a.ctypes.data
    imaging.invert_in_place(a)
    assert a.ctypes.data == address
    assert np.array_equal(a, 255 - before)
    view = a[10:20]  # a contiguous block of rows, changed through the view
    imaging.invert_in_place(view)
    assert np.array_equal(a[10:20], before[10:20]) and np.array_equal(a[:10], 255 - before[:10])
    imaging.draw_line_aa(a, 0, 0, 63, 47, 0xFF0000FF)
    assert not np.array_equal(a[:10], 255 - before[:10])


def test_results_own_the_toolkits_pixel_array():
    out, address = imaging._filled_with_address(64, 48, 4, 0x11223344)
    assert out.ctypes.data == address
    assert not out.flags.owndata and out.base is not None
    assert out.flags.c_contiguous and out.flags.writeable
    r = imaging.rescale(out, 32, 24)
    assert type(r.base).__name__ == "PyCapsule"
    imaging.invert_in_place(r)  # results are writeable arrays like any other


def test_results_outlive_their_views_and_free_the_toolkits_array():
    a = source(64, 48, 3)
    view = imaging.rescale(a, 100, 80)[10:20]
    gc.collect()
    assert view.shape == (10, 100, 3) and int(view.sum()) > 0
    del view
    gc.collect()
    imaging.release_pixel_cache()


def test_other_array_likes_are_converted():
    a = source(5, 4, 3)
    assert np.array_equal(imaging.invert(memoryview(a)), 255 - a)

    class Picture:  # what Pillow's images offer numpy
        __array_interface__ = a.__array_interface__

    assert np.array_equal(imaging.invert(Picture()), 255 - a)
    assert np.array_equal(imaging.invert(a.tolist()), 255 - a)  # ints 0 .. 255 become uint8
    with pytest.raises(TypeError, match="got list converted to float64 array of shape \\(4, 5, 3\\)"):
        imaging.invert((a / 2).tolist())  # floats are not bytes
