"""Thumbnails through Python: the reduced load followed by the rescale (a JPEG's reduced decode
taken from Pillow's draft mode, libjpeg's own scaled decode), fitting and filling sizes, files and
bytes alike, and the file layer's exceptions."""


import numpy as np
import pytest

import imaging
from support import source

pytestmark = pytest.mark.skipif(not imaging._has_io, reason="built without the file layer")


def photo(w, h):
    return imaging.rescale(source(w // 8, h // 8, 3, 5), w, h, "bicubic")


def test_a_jpeg_thumbnail_is_its_reduced_decode_rescaled(tmp_path):
    PIL = pytest.importorskip("PIL.Image")
    path = tmp_path / "photo.jpg"
    imaging.save(photo(320, 240), path, quality=90)
    # At least 40 x 40: 1/8 gives 40 x 30, so 1/4 (80 x 60); 80 x 60 fits 40 x 40 at 40 x 30.
    with PIL.open(path) as im:
        im.draft("RGB", (80, 60))
        reduced = np.asarray(im.convert("RGB"))
    assert reduced.shape == (60, 80, 3)
    expected = imaging.rescale(reduced, 40, 30, "lanczos3")
    assert np.array_equal(imaging.thumbnail(path, 40, 40), expected)
    assert np.array_equal(imaging.thumbnail_from_memory(path.read_bytes(), 40, 40), expected)
    # crop: 80 x 60 covers 40 x 40 at 53 x 40 (53.3), 6 cut from the left.
    filled = imaging.rescale(reduced, 53, 40, "bilinear")[:, 6:46]
    assert np.array_equal(imaging.thumbnail(str(path), 40, 40, filter="bilinear", crop=True), filled)


def test_sizes_and_enlargement(tmp_path):
    path = tmp_path / "small.png"
    imaging.save(source(50, 20, 4, 6), path)
    assert imaging.thumbnail(path, 25, 25).shape == (10, 25, 4)
    # Filling 25 x 25 would take 1.25 times: not enlarged, the 20 rows stay and 25 columns are kept.
    assert imaging.thumbnail(path, 25, 25, crop=True).shape == (20, 25, 4)
    assert imaging.thumbnail(path, 25, 25, crop=True, enlarge=True).shape == (25, 25, 4)
    assert np.array_equal(imaging.thumbnail(path, 100, 100), imaging.load(path))
    assert imaging.thumbnail(path, 100, 100, enlarge=True).shape == (40, 100, 4)
    assert imaging.thumbnail(path, 100, 30, crop=True).shape == (20, 50, 4)


def test_refusals_raise_the_file_layers_exceptions(tmp_path):
    with pytest.raises(FileNotFoundError):
        imaging.thumbnail(tmp_path / "missing.jpg", 16, 16)
    imaging.save(photo(64, 48), tmp_path / "p.jpg")
    good = (tmp_path / "p.jpg").read_bytes()
    with pytest.raises(imaging.ImageFileError):
        imaging.thumbnail_from_memory(good[: len(good) // 2], 16, 16)
    with pytest.raises(ValueError):
        imaging.thumbnail_from_memory(good, 0, 16)
    with pytest.raises(ValueError):
        imaging.thumbnail_from_memory(good, 16, 16, filter="nearest")
