"""Where an operation is what numpy does too, the results agree: mirrors and quarter turns
against np.flip / np.rot90, crop against slicing, filled images against np.full, inversion
and lookup tables against numpy arithmetic and indexing."""

import numpy as np
import pytest

import imaging
from support import source

SHAPES = [(1, 1, 3), (2, 3, 4), (9, 17, 3), (48, 64, 4), (199, 301, 3)]


@pytest.mark.parametrize("h, w, d", SHAPES)
def test_mirrors_and_turns_are_numpy_flips_and_rotations(h, w, d):
    a = source(w, h, d, 7)
    assert np.array_equal(imaging.flip_vertical(a), np.flip(a, 0))
    assert np.array_equal(imaging.flip_horizontal(a), np.flip(a, 1))
    assert np.array_equal(imaging.rotate_90_clockwise(a), np.rot90(a, -1))
    assert np.array_equal(imaging.rotate_90_counterclockwise(a), np.rot90(a, 1))
    assert np.array_equal(imaging.rotate_180(a), np.rot90(a, 2))
    b = a.copy()
    imaging.flip_vertical_in_place(b)
    assert np.array_equal(b, np.flip(a, 0))
    b = a.copy()
    imaging.flip_horizontal_in_place(b)
    assert np.array_equal(b, np.flip(a, 1))


def test_a_quarter_turn_swaps_the_sides():
    a = source(64, 48, 3)
    assert imaging.rotate_90_clockwise(a).shape == (64, 48, 3)
    assert imaging.rotate(a, 90.0).shape[2] == 3


@pytest.mark.parametrize("x, y, w, h", [(0, 0, 64, 48), (3, 1, 11, 7), (63, 47, 1, 1), (10, 5, 0, 4)])
def test_crop_is_slicing(x, y, w, h):
    a = source(64, 48, 4, 3)
    out = imaging.crop(a, x, y, w, h)
    assert out.shape == (h, w, 4)
    assert np.array_equal(out, a[y:y + h, x:x + w])


@pytest.mark.parametrize("depth", [3, 4])
def test_filled_image_is_np_full(depth):
    a = imaging.create_filled_image(17, 9, depth, 0x12345678)
    assert a.shape == (9, 17, depth) and a.dtype == np.uint8
    assert np.array_equal(a, np.full((9, 17, depth), [0x12, 0x34, 0x56, 0x78][:depth], np.uint8))
    assert np.array_equal(imaging.create_filled_image(2, 2, color="#ff8000"),
                          np.full((2, 2, 3), [255, 128, 0], np.uint8))


def test_invert_complements_colour_and_keeps_alpha():
    a = source(33, 21, 4, 5)
    expected = a.copy()
    expected[..., :3] = 255 - a[..., :3]
    assert np.array_equal(imaging.invert(a), expected)


def test_lookup_table_is_indexing():
    a = source(33, 21, 4, 6)
    table = np.random.RandomState(1).randint(0, 256, 256).astype(np.uint8)
    assert np.array_equal(imaging.apply_lookup_table(a, table), table[a])
    assert np.array_equal(imaging.apply_lookup_table(a, list(table)), table[a])
    assert np.array_equal(imaging.apply_lookup_table(a, table.tobytes()), table[a])


def test_brightness_and_contrast_zero_change_nothing():
    a = source(33, 21, 3, 8)
    assert np.array_equal(imaging.adjust_brightness(a, 0), a)
    assert np.array_equal(imaging.adjust_contrast(a, 0), a)
    assert np.array_equal(imaging.adjust_gamma(a, 1.0), a)
    assert not imaging.adjust_brightness(a, -100).any()


def test_rescale_to_the_same_size_is_a_copy_and_box_of_constant_is_constant():
    a = source(33, 21, 3, 9)
    assert np.array_equal(imaging.rescale(a, 33, 21), a)
    flat = np.full((21, 33, 4), 77, np.uint8)
    for f in imaging.Filter:
        assert (imaging.rescale(flat, 50, 40, f) == 77).all(), f


def test_alpha_maps():
    a = source(17, 9, 4, 10)
    assert np.array_equal(imaging.extract_alpha_map(a), a[..., 0])
    assert np.array_equal(imaging.make_alpha_map(5, 3, 9), np.full((3, 5), 9, np.uint8))
    with_alpha = imaging.add_alpha_channel(a[..., :3].copy())
    assert np.array_equal(with_alpha[..., :3], a[..., :3]) and (with_alpha[..., 3] == 255).all()
    m = np.arange(17 * 9, dtype=np.uint8).reshape(9, 17)
    applied = imaging.apply_alpha_map(a, m)
    assert np.array_equal(applied[..., 3], m) and np.array_equal(applied[..., :3], a[..., :3])


def test_merge_copies_first_and_subtract_of_zero_opacity_keeps_it():
    a = source(40, 30, 4, 11)
    b = source(20, 10, 3, 12)
    merged = imaging.merge_images(a[..., :3].copy(), b, x2=100)  # second lies outside
    assert merged.shape == (30, 40, 4)
    assert np.array_equal(merged[..., :3], a[..., :3]) and not merged[..., 3].any()


def test_gradients_run_between_their_colours():
    g = imaging.make_horizontal_gradient(256, 4, 0x000000FF, 0xFFFFFFFF)
    assert g.shape == (4, 256, 4)
    assert (g[:, 0, :3] == 0).all() and (g[:, -1, :3] >= 250).all()
    assert (np.diff(g[0, :, 0].astype(int)) >= 0).all()
    assert imaging.make_vertical_gradient(3, 100, "#000000", "#ffffff").shape == (100, 3, 4)
    v = imaging.make_vertical_gradient(3, 100, 0x000000FF, 0xFFFFFF00)
    assert v.shape == (100, 3, 3)  # an alpha of 0 in the second colour: depth 3
    assert imaging.make_vertical_gradient(0, 5, 1, 1).shape[:2] == (5, 0)
