"""Kernel and ImageFileError cross process boundaries (pickle) and copy with every field."""

import copy
import pickle

import numpy as np
import pytest

import imaging
from support import source

A = source(20, 14, 3)


def kernels():
    return [imaging.Kernel([[1, 2, 1], [2, 4, 2], [1, 2, 1]], 1 / 16, 3.5),
            imaging.Kernel(np.array([[0.1, -0.7, 1e-8, 3e20, -0.0]], np.float32), -2.25, -1e30),
            imaging.Kernel.preset("sharpenmore")]


def round_trips(value):
    return [pickle.loads(pickle.dumps(value, protocol)) for protocol in
            range(pickle.HIGHEST_PROTOCOL + 1)] + [copy.copy(value), copy.deepcopy(value)]


@pytest.mark.parametrize("index", range(3))
def test_kernels_keep_every_field_and_filter_the_same(index):
    kernel = kernels()[index]
    for again in round_trips(kernel):
        assert again is not kernel
        assert again == kernel
        assert (again.width, again.height) == (kernel.width, kernel.height)
        assert again.factor == kernel.factor and again.bias == kernel.bias
        assert again.weights.tobytes() == kernel.weights.tobytes()
        assert np.array_equal(imaging.convolve(A, again), imaging.convolve(A, kernel))


def test_kernels_of_other_fields_differ():
    a, b, _ = kernels()
    assert a != b and a != imaging.Kernel([[1, 2, 1], [2, 4, 2], [1, 2, 1]], 1 / 16, 3.0)
    assert a != "blur"


def damaged_error():
    with pytest.raises(imaging.ImageFileError) as caught:
        imaging.load_from_memory(b"\x89PNG\r\n\x1a\n" + bytes(40))
    return caught.value


def test_image_file_errors_keep_code_filename_strerror_and_message(tmp_path):
    path = tmp_path / "damaged.png"
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + bytes(40))
    with pytest.raises(imaging.ImageFileError) as caught:
        imaging.load(path)
    for error in (caught.value, damaged_error()):
        assert error.code == "corrupt" and error.strerror
        for again in round_trips(error):
            assert type(again) is imaging.ImageFileError and isinstance(again, OSError)
            assert (again.code, again.strerror, again.filename, str(again), again.args) == \
                (error.code, error.strerror, error.filename, str(error), error.args)
    assert caught.value.filename == path
