"""The stub (__init__.pyi) says what the module takes: filters and formats as Literal names of the
shared vocabulary, so that mypy --strict refuses a name the module refuses; and every name the stub
declares exists at run time."""

import ast
import os
import pathlib
import shutil
import subprocess
import sys

import pytest

import imaging

STUB = pathlib.Path(imaging.__file__).parent / "__init__.pyi"
TREE = ast.parse(STUB.read_text())
VOCABULARY = imaging._vocabulary()


def literal_words(alias):
    [node] = [n for n in TREE.body if isinstance(n, ast.Assign) and n.targets[0].id == alias]
    return {c.value for c in ast.walk(node.value)
            if isinstance(c, ast.Constant) and isinstance(c.value, str)} - {"Filter", "FileFormat"}


def test_the_literal_names_are_the_vocabularys():
    assert literal_words("FilterName") == {w for w, _, _ in VOCABULARY["filters"]}
    assert literal_words("FormatName") == {w for w, _, _ in VOCABULARY["formats"]}
    assert literal_words("PresetName") == set(VOCABULARY["presets"])


def test_every_name_the_stub_declares_exists_at_run_time():
    names = set()
    for node in TREE.body:
        if isinstance(node, (ast.FunctionDef, ast.ClassDef)):
            names.add(node.name)
        elif isinstance(node, ast.Assign):
            names.update(t.id for t in node.targets)
        elif isinstance(node, ast.AnnAssign):
            names.add(node.target.id)
    missing = sorted(n for n in names if not hasattr(imaging, n))
    assert not missing


GOOD = '''
import numpy as np
import imaging

a: imaging.Image = imaging.create_filled_image(8, 8, 3, "white")
colour: imaging.Colour = (1, 2, 3)
imaging.draw_line_aa(a, 0, 0, 7, 7, colour)
small = imaging.rescale(a, 4, 4, filter="lanczos3")
small = imaging.rescale(a, 4, 4, filter=imaging.Filter.BOX)
small = imaging.rescale(a, 4, 4, "mitchell")
data: bytes = imaging.encode(small, "pgm")
data = imaging.encode(small, imaging.FileFormat.PNG)
kernel = imaging.Kernel.preset("sharpen")
imaging.convolve_in_place(a, kernel)
version: str = imaging.__version__
'''
BAD = '''
import imaging

a = imaging.create_filled_image(8, 8)
imaging.rescale(a, 4, 4, filter="nearest")
imaging.encode(a, "xcf")
imaging.convolve(a, "emboss")
'''


@pytest.mark.skipif(not shutil.which("mypy"), reason="mypy is not installed")
def test_mypy_strict_accepts_the_names_the_module_takes_and_refuses_the_others(tmp_path):
    env = dict(os.environ, MYPYPATH=str(STUB.parent.parent))

    def mypy(text):
        (tmp_path / "sample.py").write_text(text)
        return subprocess.run(["mypy", "--strict", "--no-incremental", "--cache-dir",
                               str(tmp_path / "cache"), "--python-executable", sys.executable,
                               "sample.py"], cwd=tmp_path, env=env, capture_output=True, text=True)

    good = mypy(GOOD)
    assert good.returncode == 0, good.stdout + good.stderr
    bad = mypy(BAD)
    errors = [line for line in bad.stdout.splitlines() if ": error:" in line]
    assert [int(line.split(":")[1]) for line in errors] == [5, 6, 7], bad.stdout
    exec(compile(GOOD, "good", "exec"), {})
    for line in BAD.strip().splitlines()[3:]:
        with pytest.raises(ValueError):
            exec(compile(BAD.strip().splitlines()[0] + "\na = imaging.create_filled_image(8, 8)\n" + line, "bad", "exec"), {})
