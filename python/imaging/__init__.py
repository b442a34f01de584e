"""imaging: the exactly defined raster toolkit over numpy arrays.

Images are numpy uint8 arrays of shape (height, width, 3) (RGB) or (height, width, 4) (RGBA), as
Pillow's np.asarray(image) and OpenCV (in RGB order) give them; grey (height, width) arrays are
read as R = G = B. C-contiguous inputs are used without copying; other inputs are copied once, and
so is a source that shares bytes with the array the same call writes. Results are new numpy
arrays that own the toolkit's pixel array (no copy). Functions named *_in_place, and the drawing functions, change a writeable
C-contiguous array in place and return None. Colours are 0xRRGGBBAA ints, the strings the
imaging command reads ("#RGB", "#RRGGBB", "#RRGGBBAA", "0xRRGGBBAA", names such as "white"), or
(r, g, b[, a]) sequences. The interpreter lock is released around every operation;
set_num_threads(n) sets the toolkit's parallel width for the whole process (every thread's calls
share one pool of threads). Results are byte-identical on any number of threads.

Errors: ValueError for refused arguments (naming the argument and why), TypeError for a wrong
dtype or shape, OSError subclasses for files (FileNotFoundError, IsADirectoryError,
PermissionError, ImageFileError for content that cannot be read), MemoryError when memory runs out.
"""

import enum as _enum
import os as _os
from typing import Literal as _Literal, Sequence as _Sequence, Union as _Union

import numpy as _np
import numpy.typing as _npt


class Filter(str, _enum.Enum):
    """Reconstruction filters of rescale (a member or its value may be passed)."""

    BOX = "box"
    BILINEAR = "bilinear"
    BICUBIC = "bicubic"  # Mitchell-Netravali, B = C = 1/3
    LANCZOS3 = "lanczos3"
    BSPLINE = "bspline"  # cubic B-spline

    def __str__(self) -> str:
        return self.value


class FileFormat(str, _enum.Enum):
    """Image file formats of load, save and encode (a member or its value may be passed)."""

    UNKNOWN = "unknown"
    PNG = "png"
    JPEG = "jpeg"
    BMP = "bmp"
    PNM = "pnm"
    WEBP = "webp"
    TIFF = "tiff"
    GIF = "gif"

    def __str__(self) -> str:
        return self.value


from ._imaging import *  # noqa: E402,F401,F403  (the operations, Kernel, ImageFileError)
from ._imaging import __version__  # noqa: E402,F401  (the project's version)
from ._imaging import _filled_with_address, _has_io, _pixel_address, _time_in_cpp  # noqa: E402,F401
from ._imaging import _vocabulary  # noqa: E402,F401

# The type aliases of the stub (__init__.pyi), for annotations in the caller's code.
Image = _npt.NDArray[_np.uint8]
ImageLike = _npt.ArrayLike
Colour = _Union[int, str, tuple[int, int, int], tuple[int, int, int, int], _Sequence[int]]
FilterName = _Union[Filter, _Literal["box", "bilinear", "triangle", "linear", "bicubic",
                                     "mitchell", "cubic", "lanczos3", "lanczos", "bspline",
                                     "b-spline"], int]
FormatName = _Union[FileFormat, _Literal["png", "jpeg", "jpg", "bmp", "pnm", "ppm", "pgm", "pam"]]
PresetName = _Literal["blur", "blurmore", "sharpen", "sharpenmore"]
KernelLike = _Union[Kernel, PresetName]  # noqa: F405
PathLike = _Union[str, bytes, _os.PathLike[str], _os.PathLike[bytes]]
BytesLike = _Union[bytes, bytearray, memoryview, _npt.NDArray[_np.uint8]]
Metadata = dict[str, bytes]  # load(..., metadata=True)'s "icc", "exif", "xmp": the keys a file has
from . import _imaging  # noqa: E402

# The C++ names of operations whose Python names differ: the same functions.
box_blur_buffer = box_blur  # noqa: F405
make_preset_kernel = Kernel.preset  # noqa: F405
load_image = load  # noqa: F405
load_image_from_memory = load_from_memory  # noqa: F405
save_image = save  # noqa: F405
encode_image = encode  # noqa: F405

__all__ = ["Filter", "FileFormat", "Image", "ImageLike", "Colour", "FilterName", "FormatName",
           "PresetName", "KernelLike", "PathLike", "BytesLike", "Metadata", "box_blur_buffer", "make_preset_kernel", "load_image",
           "load_image_from_memory", "save_image", "encode_image"] + \
    [n for n in dir(_imaging) if not n.startswith("_")]
del _imaging
