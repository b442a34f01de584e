"""The README's batches in Python, run as written: every runner (process pools by spawn and fork,
concurrent.futures, dask threads and processes, dask.distributed on a LocalCluster) on a folder of
four pictures, one of them cut short, whose failure is reported while the others are written."""

import os
import pathlib
import re
import shlex
import signal
import subprocess
import sys

import numpy as np
import pytest

import imaging
from support import source

ROOT = pathlib.Path(__file__).resolve().parents[2]


def section():
    text = (ROOT / "README.md").read_text()
    match = re.search(r"\n### Batches in Python\n(.*?)\n##", text, re.S)
    assert match, "README.md has no section \"Batches in Python\""
    return match.group(1)


def scripts():
    files = {}
    for block in re.findall(r"```python\n(.*?)```", section(), re.S):
        name = re.match(r"# (\w+\.py)", block).group(1)
        files[name] = block
    return files


def commands():
    return [line.strip() for line in section().splitlines() if line.startswith("    python3 ")]


@pytest.fixture
def folder(tmp_path):
    for name, text in scripts().items():
        (tmp_path / name).write_text(text)
    photos = tmp_path / "photos"
    photos.mkdir()
    imaging.save(source(120, 80, 3, 601), photos / "a.png")
    imaging.save(source(90, 150, 3, 602), photos / "b.jpg")
    imaging.save(source(64, 64, 4, 603), photos / "c.bmp")
    png = imaging.encode(source(100, 70, 3, 604), "png")
    (photos / "broken.png").write_bytes(png[: len(png) // 2])
    return tmp_path


def run(folder, command, timeout=300):
    words = shlex.split(command)
    assert words[0] == "python3"
    (folder / "thumbs").mkdir(exist_ok=True)
    for old in (folder / "thumbs").iterdir():
        old.unlink()
    # A session of its own, so that a runner that hangs is ended with every worker it started.
    process = subprocess.Popen([sys.executable] + words[1:], cwd=folder, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True, start_new_session=True,
                               env=dict(os.environ, PYTHONDONTWRITEBYTECODE="1"))
    try:
        out, err = process.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.communicate()
        raise
    return subprocess.CompletedProcess(process.args, process.returncode, out, err)


def check_report(folder, result):
    assert result.returncode == 0, result.stdout + result.stderr
    lines = sorted(result.stdout.splitlines())
    assert [line.split()[:2] for line in lines] == [["photos/a.png", "ok"], ["photos/b.jpg", "ok"],
                                                    ["photos/broken.png", "failed:"],
                                                    ["photos/c.bmp", "ok"]], result.stdout
    assert lines[2].startswith("photos/broken.png failed: ImageFileError truncated"), lines[2]
    thumbs = sorted(p.name for p in (folder / "thumbs").iterdir())
    assert thumbs == ["a.png", "b.png", "c.png"]
    a = imaging.load(folder / "thumbs" / "a.png")
    expected = imaging.rescale(source(120, 80, 3, 601), 64, 43)
    assert np.array_equal(a, expected)


def test_the_readme_shows_every_runner():
    assert set(scripts()) == {"batch_work.py", "pool.py", "futures.py", "dask_batch.py",
                              "cluster.py"}
    assert len(commands()) == 6


@pytest.mark.parametrize("command", commands())
def test_each_runner_reports_the_damaged_file_and_writes_the_others(folder, command):
    check_report(folder, run(folder, command))


FORK_AFTER_WORK = """
import runpy, sys
import imaging
imaging.rescale(imaging.create_filled_image(1200, 900), 600, 450)  # parallel work before the fork
sys.argv = ["pool.py", "photos", "thumbs", "fork"]
runpy.run_path("pool.py", run_name="__main__")
"""


def test_a_fork_pool_after_parallel_work_in_the_parent(folder):
    (folder / "fork_after_work.py").write_text(FORK_AFTER_WORK)
    # A runner that hangs is ended with its workers (run's session), and the test fails.
    check_report(folder, run(folder, "python3 fork_after_work.py", timeout=120))
