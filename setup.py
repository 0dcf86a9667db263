"""Builds the tolvane extension module through the project's own CMake build."""
import os
import pathlib
import re
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = pathlib.Path(__file__).resolve().parent
PLUGINS = ("tolvane_pdf", "tolvane_ocr", "tolvane_web", "tolvane_mail")


def project_version():
    text = (ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    return re.search(r"project\(tolvane VERSION ([0-9.]+)", text).group(1)


class CMakeBuild(build_ext):
    """Builds the module with CMake; TOLVANE_CMAKE_BUILD_DIR names a build folder that is
    already configured (with TOLVANE_PYTHON on), which is then only brought up to date."""

    def build_extension(self, ext):
        existing = os.environ.get("TOLVANE_CMAKE_BUILD_DIR")
        if existing:
            build_dir = pathlib.Path(existing).resolve()
        else:
            build_dir = pathlib.Path(self.build_temp).resolve() / "cmake"
            subprocess.check_call([
                "cmake", "-S", str(ROOT), "-B", str(build_dir), "-G", "Ninja",
                "-DCMAKE_BUILD_TYPE=Release", "-DTOLVANE_PYTHON=ON",
                f"-DPython_EXECUTABLE={sys.executable}",
                "-DTOLVANE_BUILD_APP=OFF", "-DTOLVANE_BUILD_TESTS=OFF", "-DTOLVANE_BUILD_BENCH=OFF",
            ])
        target = pathlib.Path(self.get_ext_fullpath(ext.name)).resolve()
        subprocess.check_call(["cmake", "--build", str(build_dir), "--target", "tolvane_python", *PLUGINS])
        built = next((build_dir / "python").glob("tolvane*.so"))
        target.parent.mkdir(parents=True, exist_ok=True)
        self.copy_file(str(built), str(target))
        # The engines that conversions load on first use go beside the module, where it
        # looks for them first.
        for plugin in PLUGINS:
            name = f"lib{plugin}.so"
            self.copy_file(str(build_dir / name), str(target.parent / name))


setup(
    version=project_version(),
    ext_modules=[Extension("tolvane", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    zip_safe=False,
)
