"""`pip install .` as the README shows it, offline: a fresh virtual environment that sees Debian's
packages (numpy), the project folder installed into it without build isolation or an index, and
the package imported from outside the source tree with its version, metadata, stub and py.typed;
pip lists and removes it. Then `python3 -m build --wheel --no-isolation` makes a wheel holding the
same files. Arguments: the project folder, a scratch folder, the CMake project's version."""

import os
import pathlib
import shutil
import subprocess
import sys
import zipfile

root, scratch, version = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2]), sys.argv[3]
shutil.rmtree(scratch, ignore_errors=True)
scratch.mkdir(parents=True)
env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "PIP_INDEX_URL")}
env.setdefault("CMAKE_BUILD_PARALLEL_LEVEL", "4")


def run(*command, cwd=scratch):
    print("+", " ".join(map(str, command)), flush=True)
    return subprocess.run(list(map(str, command)), cwd=cwd, env=env, check=True,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True).stdout


def untracked():
    if not (root / ".git").exists() or not shutil.which("git"):
        return set()
    out = run("git", "status", "--porcelain", "--untracked-files=all", cwd=root)
    return {line for line in out.splitlines() if line.startswith("??")}


before = untracked()
venv = scratch / "venv"
run(sys.executable, "-m", "venv", "--system-site-packages", venv)
python = venv / "bin" / "python"
pip = venv / "bin" / "pip"
run(pip, "install", "--no-build-isolation", "--no-index", root, cwd=root)

check = r"""
import importlib.metadata, pathlib, sys
import numpy as np
import imaging
package = pathlib.Path(imaging.__file__).resolve().parent
assert package.is_relative_to(pathlib.Path(sys.prefix).resolve()), package
assert imaging.__version__ == importlib.metadata.version("imaging") == sys.argv[1], imaging.__version__
for name in ("__init__.pyi", "py.typed"):
    assert (package / name).exists(), name
a = imaging.create_filled_image(4, 3, 3, "#102030")
assert imaging.invert(a)[0, 0].tolist() == [0xEF, 0xDF, 0xCF]
print("imported", package, imaging.__version__)
"""
print(run(python, "-c", check, version))
listed = run(pip, "list", "--format=freeze")
assert "imaging==" + version in listed.split(), listed
run(pip, "uninstall", "--yes", "imaging")
gone = subprocess.run([str(python), "-c", "import imaging"], cwd=scratch, env=env,
                      stderr=subprocess.DEVNULL)
assert gone.returncode != 0, "imaging still imports after pip uninstall"

wheels = scratch / "wheels"
run(sys.executable, "-m", "build", "--wheel", "--no-isolation", "--outdir", wheels, root, cwd=root)
[wheel] = list(wheels.glob("imaging-%s-*.whl" % version))
names = zipfile.ZipFile(wheel).namelist()
for expected in ("imaging/__init__.py", "imaging/__init__.pyi", "imaging/py.typed",
                 "imaging-%s.dist-info/METADATA" % version):
    assert expected in names, (expected, names)
assert any(n.startswith("imaging/_imaging") and n.endswith(".so") for n in names), names

# Everything the builds made stays in build/pip (ignored): no new files in the source tree.
after = untracked()
assert after == before, sorted(after - before)
print("pip install, uninstall and the wheel:", wheel.name)
