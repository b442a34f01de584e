"""Photographs through Python: loads turned upright as Pillow's ImageOps.exif_transpose shows
them (or kept as stored), the metadata dict out of load and into save, the conversion to sRGB,
grey saves and JPEG's chroma subsampling, with files written and read by Pillow."""

import io

import numpy as np
import pytest
from PIL import Image, ImageCms, ImageOps, JpegImagePlugin

import imaging
from support import source

pytestmark = pytest.mark.skipif(not imaging._has_io, reason="built without the file layer")

SRGB = ImageCms.ImageCmsProfile(ImageCms.createProfile("sRGB")).tobytes()


def pillow_png(array, **options):
    out = io.BytesIO()
    Image.fromarray(array).save(out, format="PNG", **options)
    return out.getvalue()


@pytest.mark.parametrize("orientation", range(1, 9))
def test_loads_are_upright_as_pillow_shows_them(tmp_path, orientation):
    a = np.ascontiguousarray(source(13, 7, 3, orientation))
    exif = Image.Exif()
    exif[0x0112] = orientation
    path = tmp_path / "turned.png"
    path.write_bytes(pillow_png(a, exif=exif))
    with Image.open(path) as im:
        expected = np.asarray(ImageOps.exif_transpose(im).convert("RGB"))
    assert np.array_equal(imaging.load(path), expected)
    assert np.array_equal(imaging.load(path, keep_orientation=True), a)
    b, metadata = imaging.load(path, metadata=True)
    assert np.array_equal(b, expected)
    assert set(metadata) == {"exif"}
    # Saved with its metadata, the upright picture states orientation 1.
    out = tmp_path / "upright.png"
    imaging.save(b, out, metadata=metadata)
    with Image.open(out) as im:
        assert im.getexif()[0x0112] == 1
        assert np.array_equal(np.asarray(im), expected)


def test_metadata_from_load_into_save_byte_for_byte(tmp_path):
    a = np.ascontiguousarray(source(20, 10, 3, 1))
    exif = Image.Exif()
    exif[0x010F] = "Camera"
    data = pillow_png(a, icc_profile=SRGB, exif=exif)
    b, metadata = imaging.load_from_memory(data, metadata=True)
    assert np.array_equal(a, b)
    assert metadata["icc"] == SRGB and metadata["exif"].startswith(b"MM\x00*")
    metadata["xmp"] = b"<x:xmpmeta xmlns:x='adobe:ns:meta/'/>"
    for fmt in ("png", "jpeg"):
        encoded = imaging.encode(b, fmt, metadata=metadata)
        assert imaging.load_from_memory(encoded, metadata=True)[1] == metadata
        assert imaging.load_from_memory(imaging.encode(b, fmt), metadata=True)[1] == {}
    with Image.open(io.BytesIO(imaging.encode(b, "png", metadata=metadata))) as im:
        assert im.info["icc_profile"] == SRGB and im.getexif()[0x010F] == "Camera"
    with pytest.raises(ValueError, match="metadata"):
        imaging.encode(b, "png", metadata={"colour": b""})
    with pytest.raises(ValueError, match="metadata"):
        imaging.encode(b, "png", metadata=b"not a dict")


def test_srgb_conversion_and_the_load_option():
    a = np.ascontiguousarray(source(32, 16, 4, 2))
    data = pillow_png(a, icc_profile=SRGB)
    loaded, metadata = imaging.load_from_memory(data, metadata=True)
    converted, after = imaging.srgb(loaded, metadata)
    # sRGB to sRGB: each sample within 1, alpha untouched; the profile is Little CMS's sRGB.
    assert np.abs(converted.astype(int) - a).max() <= 1
    assert np.array_equal(converted[..., 3], a[..., 3])
    assert "icc" in after and after["icc"] != SRGB
    from_bytes, _ = imaging.srgb(loaded, metadata["icc"])
    assert np.array_equal(from_bytes, converted)
    on_load = imaging.load_from_memory(data, to_srgb=True)
    assert np.array_equal(on_load, converted)
    unchanged, none = imaging.srgb(a, None)
    assert np.array_equal(unchanged, a) and unchanged is not a and none == {}
    with pytest.raises(ValueError, match="colour profile cannot be read"):
        imaging.srgb(a, {"icc": b"\x00" * 200})


def test_grey_saves_and_jpeg_subsampling():
    grey = np.repeat(source(24, 16, 1, 5), 3, axis=2)
    with Image.open(io.BytesIO(imaging.encode(grey, "png"))) as im:
        assert im.mode == "L" and np.array_equal(np.asarray(im), grey[..., 0])
    with Image.open(io.BytesIO(imaging.encode(grey, "png", keep_rgb=True))) as im:
        assert im.mode == "RGB"
    colour = np.ascontiguousarray(source(32, 32, 3, 6))
    expected = {"444": 0, "422": 1, "420": 2, None: 0}  # Pillow's get_sampling; None is 4:4:4 at 90
    for subsampling, sampling in expected.items():
        with Image.open(io.BytesIO(imaging.encode(colour, "jpeg", subsampling=subsampling))) as im:
            assert JpegImagePlugin.get_sampling(im) == sampling, subsampling
    with pytest.raises(ValueError, match="subsampling"):
        imaging.encode(colour, "jpeg", subsampling="411")
