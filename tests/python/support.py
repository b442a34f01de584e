"""Helpers of the Python tests: the C++ tests' seeded random images, reproduced byte for byte, and
the FNV-1a digests of tests/data/operation_digests.txt.

tests/test_support.h makes random bytes with std::mt19937 and std::uniform_int_distribution<int>
(0, 255); libstdc++ draws such a value by Lemire's method, which for a range of 256 is the top
byte of the generator's 32-bit output. numpy's legacy RandomState seeds the same Mersenne twister
the same way (init_genrand), so its raw outputs are std::mt19937's.
"""

import pathlib

import numpy as np

DATA_DIR = pathlib.Path(__file__).resolve().parent.parent / "data"
MASK32 = 0xFFFFFFFF
MASK64 = 0xFFFFFFFFFFFFFFFF


def random_bytes(n, seed):
    """test_support::random_bytes(n, seed) as a uint8 array."""
    raw = np.random.RandomState(seed & MASK32)._bit_generator.random_raw(n)
    return (raw >> 24).astype(np.uint8)


def source(w, h, d, salt=0):
    """The digest test's source(w, h, d, salt): a seeded random (h, w, d) image."""
    seed = 0x9E3779B9 ^ ((w * 73856093) & MASK32) ^ ((h * 19349663) & MASK32) \
        ^ ((d * 83492791) & MASK32) ^ ((salt * 2654435761) & MASK32)
    return random_bytes(w * h * d, seed).reshape(h, w, d)


class Mt19937:
    """std::mt19937 with std::uniform_int_distribution<int>(a, b) as libstdc++ draws it."""

    def __init__(self, seed):
        self._bits = np.random.RandomState(seed & MASK32)._bit_generator

    def __call__(self):
        return int(self._bits.random_raw())

    def uniform(self, a, b):
        span = b - a + 1  # below 2^32 here
        product = self() * span
        low = product & MASK32
        if low < span:
            threshold = ((1 << 32) - span) % span
            while low < threshold:
                product = self() * span
                low = product & MASK32
        return a + (product >> 32)


def fnv1a(data, h=0xCBF29CE484222325):
    for b in data:
        h = ((h ^ b) * 0x100000001B3) & MASK64
    return h


def _u32(v):
    return v.to_bytes(4, "little")


def digest_raw(present, w, h, d, data=b""):
    """The C++ digest(): presence, width, height, depth (little-endian u32) and bytes."""
    header = _u32(1 if present else 0) + _u32(w) + _u32(h) + _u32(d)
    return "%016x" % fnv1a(bytes(data), fnv1a(header))


def digest_image(a):
    """The digest of an image result: an (h, w, d) array."""
    h, w, d = a.shape
    return digest_raw(True, w, h, d, np.ascontiguousarray(a).tobytes())


ABSENT = digest_raw(False, 0, 0, 0)


def read_table():
    table = {}
    for line in (DATA_DIR / "operation_digests.txt").read_text().splitlines():
        if line and not line.startswith("#"):
            name, value = line.split()
            table[name] = value
    return table
