"""The README's Python example runs as written, and its build line names the module's target."""

import pathlib
import re

ROOT = pathlib.Path(__file__).resolve().parents[2]


def python_section():
    text = (ROOT / "README.md").read_text()
    match = re.search(r"\n## Python\n(.*?)\n## ", text, re.S)
    assert match, "README.md has no section \"Python\""
    return match.group(1)


def test_the_readme_example_runs_as_written(tmp_path, monkeypatch):
    blocks = re.findall(r"```python\n(.*?)```", python_section(), re.S)
    assert blocks
    monkeypatch.chdir(tmp_path)
    exec(compile(blocks[0], "README.md", "exec"), {"__name__": "readme"})
    assert (tmp_path / "small.png").exists()


def test_the_readme_names_the_build_target_and_the_pythonpath():
    section = python_section()
    assert "--target imaging_python" in section
    assert "PYTHONPATH=build/python" in section


def test_the_readme_shows_the_one_line_install_before_the_cmake_route():
    section = python_section()
    assert "\n    pip install .\n" in section
    assert section.index("pip install .") < section.index("cmake -S . -B build")
    assert "pip install --no-build-isolation" in section
    assert "python3 -m build --wheel --no-isolation" in section
