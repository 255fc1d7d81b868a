"""pip install ./python (from a checkout; offline with Debian's setuptools and
pybind11: pip install --no-build-isolation ./python).

The extension is built by the project's CMake (the library's sources with
their exact floating-point settings, linked statically into it), for the
interpreter that runs this script."""

import os
import pathlib
import re
import shutil
import subprocess
import sys

import pybind11
from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent


def version():
    header = (ROOT / "include" / "whorlkit" / "wk.h").read_text()
    parts = [re.search(rf"#define WHORLKIT_VERSION_{part} (\d+)", header).group(1)
             for part in ("MAJOR", "MINOR", "PATCH")]
    return ".".join(parts)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = pathlib.Path(self.build_temp).resolve() / "cmake"
        subprocess.run([
            "cmake", "-S", str(ROOT), "-B", str(build), "-G", "Ninja" if shutil.which("ninja") else "Unix Makefiles",
            "-DCMAKE_BUILD_TYPE=Release", "-DWHORLVIEW_BUILD_APP=OFF", "-DWHORLVIEW_BUILD_TESTS=OFF",
            "-DWHORLVIEW_BUILD_BENCH=OFF", "-DWHORLKIT_PYTHON=ON", f"-DPython3_EXECUTABLE={sys.executable}",
            f"-Dpybind11_DIR={pybind11.get_cmake_dir()}",
        ], check=True)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", str(os.cpu_count() or 1))
        subprocess.run(["cmake", "--build", str(build), "--target", "_whorlkit", "-j", jobs], check=True)
        built = next((build / "python" / "whorlkit").glob("_whorlkit*.so"))
        target = pathlib.Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)


setup(
    name="whorlkit",
    version=version(),
    description="WSQ fingerprint images, ANSI/NIST-ITL transactions and raster formats as numpy arrays, "
                "with a WSQ plugin for Pillow",
    license="Apache-2.0",
    packages=["whorlkit"],
    ext_modules=[Extension("whorlkit._whorlkit", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    install_requires=["numpy"],
    python_requires=">=3.9",
    zip_safe=False,
)
