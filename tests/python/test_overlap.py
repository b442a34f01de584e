"""Sources that share bytes with the destination: every in-place operation with a source gives the
bytes of the same call with a copied source (numpy's a[5:] = a[:-5] semantics), whether the source
is the destination itself, a view before or after it, or a reversed view."""

import numpy as np
import pytest

import imaging
from support import source

IMAGE_ONTO_IMAGE = ["draw_image_on_image", "subtract_image_from_image"]
IMAGE_ONTO_BUFFER = ["draw_image_on_buffer", "subtract_image_from_buffer", "blend_into_buffer",
                     "subtract_into_buffer"]
VIEWS = {
    "itself": lambda a: a,
    "a[:-5]": lambda a: a[:-5],
    "a[5:]": lambda a: a[5:],
    "a[:-1]": lambda a: a[:-1],
    "a[1:]": lambda a: a[1:],
    "a[3:-3]": lambda a: a[3:-3],
    "a[::-1]": lambda a: a[::-1],
}
PLACES = [(0, 5, 0.5), (1, 0, 1.0), (-2, -3, 0.7), (4, -1, 0.35)]


@pytest.mark.parametrize("name", IMAGE_ONTO_IMAGE + IMAGE_ONTO_BUFFER)
@pytest.mark.parametrize("view", sorted(VIEWS))
@pytest.mark.parametrize("depth", [3, 4])
def test_an_overlapping_source_gives_the_bytes_of_a_copied_source(name, view, depth):
    operation = getattr(imaging, name)
    for x, y, opacity in PLACES:
        a = source(40, 30, depth, 301).copy()
        expected = a.copy()
        operation(expected, VIEWS[view](a).copy(), x, y, opacity)
        operation(a, VIEWS[view](a), x, y, opacity)
        assert np.array_equal(a, expected), (name, view, x, y)


def test_the_drop_shadow_of_the_report():
    a = source(40, 200, 3, 302).copy()
    shadow = a.copy()
    imaging.draw_image_on_image(shadow, a[:-5].copy(), 0, 5, 0.5)
    imaging.draw_image_on_image(a, a[:-5], 0, 5, 0.5)
    assert np.array_equal(a, shadow)


def test_a_buffer_of_other_depth_sharing_the_sources_bytes():
    # A depth-5 buffer whose memory the depth-3 source reinterprets.
    buffer = source(24, 30, 5, 303).copy()
    flat = buffer.reshape(-1)
    view = flat[: 24 * 20 * 3].reshape(20, 24, 3)
    expected = buffer.copy()
    imaging.draw_image_on_buffer(expected, view.copy(), 2, 3, 0.6)
    imaging.draw_image_on_buffer(buffer, view, 2, 3, 0.6)
    assert np.array_equal(buffer, expected)


def test_a_source_apart_from_the_destination_is_still_read_in_place():
    # Two halves of one array: no bytes shared, the result is the plain call's.
    both = source(30, 40, 3, 304).copy()
    top, bottom = both[:20], both[20:]
    expected = top.copy()
    imaging.draw_image_on_image(expected, bottom.copy(), 1, 1, 0.5)
    imaging.draw_image_on_image(top, bottom, 1, 1, 0.5)
    assert np.array_equal(top, expected)
    assert imaging._pixel_address(bottom) == bottom.ctypes.data
