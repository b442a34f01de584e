"""One vocabulary for both front ends: every colour word, filter, preset and format name of the
shared table (frontend/vocabulary.cpp) gives the same result in the Python module as in the
imaging command, and both resize with the same default filter."""

import os
import pathlib
import subprocess

import numpy as np
import pytest

import imaging
from support import source

CLI = os.environ.get("IMAGING_CLI")
VOCABULARY = imaging._vocabulary()
A = source(19, 13, 3, 501)
needs_cli = pytest.mark.skipif(not CLI, reason="the imaging command was not built")


def cli(*args):
    result = subprocess.run([CLI, *map(str, args)], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    assert result.returncode == 0, result.stderr.decode()
    return result.stdout


@pytest.fixture
def photo(tmp_path):
    path = tmp_path / "in.png"
    imaging.save(A, path)
    return path


@needs_cli
def test_colour_words(tmp_path):
    words = [name for name, _ in VOCABULARY["colours"]]
    words += ["#fff", "#FFF", "#1a2", "#102030", "#10203040", "0x10203040", "0XA0B0C0D0", "WHITE"]
    for word in words:
        out = tmp_path / "c.pam"
        cli("new", "2x1", word, "rgba", out)
        assert np.array_equal(imaging.create_filled_image(2, 1, 4, word), imaging.load(out)), word
    rgba = dict(VOCABULARY["colours"])
    assert rgba["grey"] == rgba["gray"] == 0x808080FF and rgba["transparent"] == 0


@needs_cli
def test_filter_words_and_the_default(tmp_path, photo):
    assert {w for w, _, _ in VOCABULARY["filters"]} >= {f.value for f in imaging.Filter}
    for word, name, _ in VOCABULARY["filters"]:
        out = tmp_path / "r.png"
        cli(photo, "rescale", "31x7", word, out)
        ours = imaging.rescale(A, 31, 7, filter=word)
        assert np.array_equal(ours, imaging.load(out)), word
        assert np.array_equal(ours, imaging.rescale(A, 31, 7, filter=imaging.Filter(name)))
    cli(photo, "rescale", "31x7", tmp_path / "default.png")
    assert VOCABULARY["default_filter"] == "lanczos3"
    assert np.array_equal(imaging.rescale(A, 31, 7), imaging.load(tmp_path / "default.png"))
    assert np.array_equal(imaging.rescale(A, 31, 7), imaging.rescale(A, 31, 7, "lanczos3"))


@needs_cli
def test_preset_names(tmp_path, photo):
    for word in VOCABULARY["presets"]:
        out = tmp_path / "k.png"
        cli(photo, "convolve", word, out)
        assert np.array_equal(imaging.convolve(A, word), imaging.load(out)), word


@needs_cli
def test_format_names(photo):
    for word, name, _ in VOCABULARY["formats"]:
        for written in (word, word.upper()):
            if name == "gif":  # loaded, never saved: both refuse it, naming PNG
                with pytest.raises(ValueError, match="PNG"):
                    imaging.encode(A, written)
                result = subprocess.run([CLI, "--format", written, photo, "-"], stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE)
                assert result.returncode == 1 and b"PNG" in result.stderr and not result.stdout
                continue
            assert cli("--format", written, photo, "-") == imaging.encode(A, written), written
            assert imaging.encode(A, written) == imaging.encode(A, imaging.FileFormat(name))
    assert {"pgm", "ppm", "pam", "jpg"} <= {w for w, _, _ in VOCABULARY["formats"]}


def test_words_outside_the_vocabulary_are_refused_by_both(tmp_path, photo):
    with pytest.raises(ValueError, match="^filter:"):
        imaging.rescale(A, 5, 5, filter="nearest")
    with pytest.raises(ValueError, match="^format:"):
        imaging.encode(A, "xcf")
    with pytest.raises(ValueError, match="^color:"):
        imaging.create_filled_image(2, 2, color="octarine")
    if CLI:
        for args in (["rescale", "5x5", "nearest"], ["--format", "xcf"]):
            result = subprocess.run([CLI, photo, *args, tmp_path / "x.png"], capture_output=True)
            assert result.returncode == 2, args
