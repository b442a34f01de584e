"""The file layer through Python: round trips through save and load, bytes in memory, and
Python's exceptions for files (OSError subclasses with the file layer's reason and the path)."""

import os
import pathlib

import numpy as np
import pytest

import imaging
from support import source

pytestmark = pytest.mark.skipif(not imaging._has_io, reason="built without the file layer")


@pytest.mark.parametrize("ext", ["png", "bmp", "pnm", "ppm", "pam", "tif", "tiff"])
@pytest.mark.parametrize("depth", [3, 4])
def test_lossless_round_trip_through_save_and_load(tmp_path, ext, depth):
    a = source(97, 61, depth, 3)
    if depth == 4:
        a = a.copy()
        a[0, 0, 3] = 255  # not all-zero alpha (which BMP reads back as opaque)
    path = tmp_path / ("picture." + ext)
    assert imaging.save(a, path) is None
    b = imaging.load(str(path))
    assert b.shape == a.shape and b.dtype == np.uint8
    assert np.array_equal(a, b)


def test_jpeg_round_trip_is_close_and_quality_matters(tmp_path):
    a = imaging.rescale(source(16, 12, 3, 4), 160, 120, "bicubic")  # smooth, JPEG-friendly
    imaging.save(a, tmp_path / "q90.jpg", quality=90)
    imaging.save(a, tmp_path / "q20.jpeg", quality=20)
    b = imaging.load(tmp_path / "q90.jpg")
    assert b.shape == a.shape
    assert np.abs(b.astype(int) - a).mean() < 8
    assert (tmp_path / "q20.jpeg").stat().st_size < (tmp_path / "q90.jpg").stat().st_size


def test_format_argument_overrides_the_extension(tmp_path):
    a = source(20, 10, 3, 5)
    imaging.save(a, tmp_path / "file.dat", format="png")
    imaging.save(a, tmp_path / "file2.dat", format=imaging.FileFormat.BMP, compression=9)
    assert imaging.detect_format((tmp_path / "file.dat").read_bytes()) is imaging.FileFormat.PNG
    assert imaging.detect_format((tmp_path / "file2.dat").read_bytes()) == "bmp"
    assert np.array_equal(imaging.load(tmp_path / "file2.dat"), a)


def test_bytes_in_memory(tmp_path):
    a = source(33, 21, 4, 6)
    for fmt in imaging.FileFormat:
        if fmt in (imaging.FileFormat.UNKNOWN, imaging.FileFormat.JPEG, imaging.FileFormat.WEBP,
                   imaging.FileFormat.GIF):  # lossy, or not saved
            continue
        data = imaging.encode(a, fmt)
        assert isinstance(data, bytes)
        assert imaging.detect_format(data) is fmt
        assert np.array_equal(imaging.load_from_memory(data), a)
        assert np.array_equal(imaging.load_from_memory(bytearray(data)), a)
    assert imaging.detect_format(b"hello") is imaging.FileFormat.UNKNOWN
    assert imaging.format_from_extension("x.JPG") is imaging.FileFormat.JPEG
    assert imaging.format_from_extension(pathlib.Path("a/b.tiff")) is imaging.FileFormat.TIFF
    assert imaging.format_from_extension("b.webp") is imaging.FileFormat.WEBP
    assert imaging.format_from_extension("b.jp2") is imaging.FileFormat.UNKNOWN


def test_webp_and_gif_by_their_names(tmp_path):
    a = imaging.rescale(source(16, 12, 4, 4), 160, 120, "bicubic")
    data = imaging.encode(a, "webp", quality=90)
    assert imaging.detect_format(data) is imaging.FileFormat.WEBP
    b = imaging.load_from_memory(data)
    assert b.shape == a.shape
    assert np.abs(b.astype(int) - a).mean() < 4
    assert imaging.detect_format(imaging.encode(a, "tif")) is imaging.FileFormat.TIFF
    with pytest.raises(ValueError, match="PNG"):
        imaging.save(a, tmp_path / "x.gif")
    assert not list(tmp_path.iterdir())


def test_a_missing_file_is_file_not_found_with_reason_and_path(tmp_path):
    path = str(tmp_path / "missing.png")
    with pytest.raises(FileNotFoundError) as error:
        imaging.load(path)
    assert error.value.filename == path and path in str(error.value)
    assert error.value.strerror


def test_a_folder_is_is_a_directory_error(tmp_path):
    with pytest.raises(IsADirectoryError) as error:
        imaging.load(tmp_path)
    assert str(tmp_path) in str(error.value)
    with pytest.raises(IsADirectoryError):
        imaging.save(source(4, 4, 3), tmp_path, format="png")


def test_an_unreadable_file_is_permission_error(tmp_path):
    path = tmp_path / "secret.png"
    imaging.save(source(4, 4, 3), path)
    path.chmod(0)
    try:
        if os.access(path, os.R_OK):
            pytest.skip("running as root: every file is readable")
        with pytest.raises(PermissionError):
            imaging.load(path)
    finally:
        path.chmod(0o644)


def test_saving_into_a_missing_folder_is_file_not_found_and_leaves_nothing(tmp_path):
    target = tmp_path / "no" / "such" / "x.png"
    with pytest.raises(FileNotFoundError) as error:
        imaging.save(source(4, 4, 3), target)
    assert str(target) in str(error.value)
    assert not (tmp_path / "no").exists()


def test_content_that_cannot_be_read_is_image_file_error(tmp_path):
    bad = tmp_path / "bad.png"
    bad.write_bytes(b"\x89PNG\r\n\x1a\n" + b"garbage" * 10)
    with pytest.raises(imaging.ImageFileError) as error:
        imaging.load(bad)
    assert isinstance(error.value, OSError)
    assert error.value.code == "corrupt" and error.value.filename == bad
    assert "PNG" in str(error.value) and str(bad) in str(error.value)
    unknown = tmp_path / "notes.png"
    unknown.write_bytes(b"just some text, not a picture")
    with pytest.raises(imaging.ImageFileError) as error:
        imaging.load(unknown)
    assert error.value.code == "unknown format"
    good = imaging.encode(source(30, 20, 3), "png")
    with pytest.raises(imaging.ImageFileError) as error:
        imaging.load_from_memory(good[: len(good) // 2])
    assert error.value.code in ("truncated", "corrupt") and error.value.filename is None


def test_a_file_beyond_the_pixel_budget_is_refused(tmp_path):
    path = tmp_path / "big.png"
    imaging.save(source(100, 100, 3), path)
    with pytest.raises(imaging.ImageFileError) as error:
        imaging.load(path, pixel_budget=5000)
    assert error.value.code == "too large"
    assert imaging.load(path, pixel_budget=10000).shape == (100, 100, 3)


def test_refused_save_arguments_are_value_errors(tmp_path):
    a = source(8, 8, 4)
    with pytest.raises(ValueError, match="JPEG"):
        imaging.save(a, tmp_path / "alpha.jpg")
    assert not list(tmp_path.iterdir())  # no partial file
    with pytest.raises(ValueError, match="extension"):
        imaging.save(a, tmp_path / "x.jp2")
    with pytest.raises(ValueError, match="^quality:"):
        imaging.save(a[..., :3].copy(), tmp_path / "x.jpg", quality=0)
    with pytest.raises(ValueError, match="^compression:"):
        imaging.save(a, tmp_path / "x.png", compression=10)
    with pytest.raises(ValueError, match="^format:"):
        imaging.save(a, tmp_path / "x.png", format="jp2")
    with pytest.raises(ValueError, match="^pixel_budget:"):
        imaging.load(tmp_path / "x.png", pixel_budget=0)


def test_a_failed_save_leaves_an_existing_file_as_it_was(tmp_path):
    path = tmp_path / "keep.jpg"
    imaging.save(source(8, 8, 3), path)
    before = path.read_bytes()
    with pytest.raises(ValueError):
        imaging.save(source(8, 8, 4), path)
    assert path.read_bytes() == before
