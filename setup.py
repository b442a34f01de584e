"""The build step of `pip install .` (see pyproject.toml): configures the project's CMake build for
the running interpreter, builds the target imaging_python (the toolkit, the file layer, the shared
vocabulary and the module, all static inside the one extension) and puts the extension into the
package. CMAKE_BUILD_PARALLEL_LEVEL sets the build jobs (one per processor otherwise)."""

import os
import pathlib
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = pathlib.Path(__file__).resolve().parent


def project_version():
    text = (ROOT / "CMakeLists.txt").read_text()
    match = re.search(r"project\(\s*\w+\s+VERSION\s+([0-9.]+)", text)
    if not match:
        raise RuntimeError("CMakeLists.txt names no project VERSION")
    return match.group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build_dir = pathlib.Path(self.build_temp).resolve() / "cmake"
        build_dir.mkdir(parents=True, exist_ok=True)
        subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build_dir),
                        "-DCMAKE_BUILD_TYPE=Release", "-DBUILD_SHARED_LIBS=OFF",
                        "-DPython3_EXECUTABLE=" + sys.executable],
                       check=True)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", str(os.cpu_count() or 2))
        subprocess.run(["cmake", "--build", str(build_dir), "--target", "imaging_python",
                        "--parallel", jobs], check=True)
        built = sorted((build_dir / "python" / "imaging").glob("_imaging*.so"))
        if not built:
            raise RuntimeError("the CMake build made no extension in " + str(build_dir))
        target = pathlib.Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built[-1], target)


# Everything the build makes goes under build/pip (beside a CMake build folder build/, if any).
BUILD_BASE = "build/pip"
os.makedirs(ROOT / BUILD_BASE, exist_ok=True)

setup(
    version=project_version(),
    options={"build": {"build_base": BUILD_BASE}, "egg_info": {"egg_base": BUILD_BASE}},
    ext_modules=[Extension("imaging._imaging", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
)
