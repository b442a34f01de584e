"""Grey (height, width) uint8 arrays, as Pillow's mode L and cv2 keep them, are read wherever an
image is read, as R = G = B; results are RGB; saving one writes a file of those grey values."""

import numpy as np
import pytest
from PIL import Image

import imaging
from support import source

GREY = source(23, 17, 1, 401)[:, :, 0]
RGB = np.dstack([GREY] * 3)

# Every reading operation: the grey array gives the bytes of its R = G = B copy.
READERS = {
    "crop": lambda a: imaging.crop(a, 2, 3, 10, 9),
    "rescale": lambda a: imaging.rescale(a, 31, 11),
    "blurred_copy": lambda a: imaging.blurred_copy(a, 2),
    "invert": imaging.invert,
    "adjust_gamma": lambda a: imaging.adjust_gamma(a, 1.7),
    "apply_lookup_table": lambda a: imaging.apply_lookup_table(a, range(255, -1, -1)),
    "flip_vertical": imaging.flip_vertical,
    "rotate_90_clockwise": imaging.rotate_90_clockwise,
    "rotate": lambda a: imaging.rotate(a, 12.5),
    "convolve": lambda a: imaging.convolve(a, "blur"),
    "box_blur": lambda a: imaging.box_blur(a, 3),
    "sharpen_by_difference": lambda a: imaging.sharpen_by_difference(a, 4),
    "add_alpha_channel": lambda a: imaging.add_alpha_channel(a, 0.5),
    "extract_alpha_map": lambda a: imaging.extract_alpha_map(a, 0.8),
    "apply_alpha_map": imaging.apply_alpha_map,
    "merge_images": lambda a: imaging.merge_images(a, a, x2=3, alpha2=0.5),
    "subtract_images": lambda a: imaging.subtract_images(source(23, 17, 3, 402), a, 1, 2, 0.5),
    "draw_image_on_image": lambda a: on(imaging.draw_image_on_image, a),
    "draw_image_on_buffer": lambda a: on(imaging.draw_image_on_buffer, a),
    "encode": lambda a: np.frombuffer(imaging.encode(a, "pnm"), np.uint8),
}


def on(operation, a):
    destination = source(23, 17, 3, 403).copy()
    operation(destination, a, 2, -1, 0.6)
    return destination


@pytest.mark.parametrize("name", sorted(READERS))
def test_a_grey_array_reads_as_r_equal_g_equal_b(name):
    got = READERS[name](GREY)
    assert np.array_equal(got, READERS[name](RGB)), name
    if got.ndim == 3 and name != "encode":
        assert got.shape[2] in (3, 4)


def test_strided_grey_views_and_pil_grey_images():
    assert np.array_equal(imaging.invert(GREY[::2, ::-1]), 255 - RGB[::2, ::-1])
    assert np.array_equal(imaging.invert(Image.fromarray(GREY)), 255 - RGB)


def test_in_place_operations_refuse_a_grey_array():
    with pytest.raises(TypeError, match="^image: a \\(height, width\\) grey array cannot be changed in place"):
        imaging.invert_in_place(GREY.copy())
    with pytest.raises(TypeError, match="^destination: a \\(height, width\\) grey array"):
        imaging.draw_image_on_image(GREY.copy(), RGB)


@pytest.mark.parametrize("extension", ["png", "bmp", "pgm", "jpg"])
def test_saving_a_grey_array_writes_its_grey_values(tmp_path, extension):
    path, rgb_path = tmp_path / ("grey." + extension), tmp_path / ("rgb." + extension)
    imaging.save(GREY, path)
    imaging.save(RGB, rgb_path)
    # The file layer chooses how R = G = B pixels are stored: the same file as for the RGB copy.
    assert path.read_bytes() == rgb_path.read_bytes()
    with Image.open(path) as picture:
        pixels = np.asarray(picture.convert("RGB")).astype(int)
    if extension == "jpg":  # lossy, but still grey
        assert np.abs(pixels - RGB).max() <= 16
        assert np.abs(pixels[:, :, 0] - pixels[:, :, 2]).max() <= 2
    else:
        assert np.array_equal(pixels, RGB)
