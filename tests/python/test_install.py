"""A fresh clone installed as a user would: `pip install <checkout>` into a new virtual
environment made from Debian's python3, then the README's first example run in that
environment, outside the checkout. It builds the extension once more, so it runs only where
QUARN_CHECK_INSTALL=1 is set (.ci/run sets it). The clone goes under build/ of this checkout,
so that a compiler cache whose base directory is the checkout (as .ci/run sets it up) serves
the clone's build from the first one's objects."""
import os
import shutil
import subprocess
import time
from pathlib import Path

import pytest

from test_readme import ROOT, blocks

DEBIAN_PYTHON = Path("/usr/bin/python3")

pytestmark = pytest.mark.skipif(os.environ.get("QUARN_CHECK_INSTALL") != "1",
                                reason="builds the extension again; set QUARN_CHECK_INSTALL=1")


def build_environment():
    env = dict(os.environ)
    if shutil.which("ccache"):
        # The compiler by the name the first build used: Debian's python3 would name it
        # x86_64-linux-gnu-g++, and a cached object is found by the compiler's name too.
        env.setdefault("CC", "gcc")
        env.setdefault("CXX", "g++")
        env.setdefault("CMAKE_C_COMPILER_LAUNCHER", "ccache")
        env.setdefault("CMAKE_CXX_COMPILER_LAUNCHER", "ccache")
        env.setdefault("CCACHE_BASEDIR", str(ROOT))
        env.setdefault("CCACHE_NOHASHDIR", "1")
    return env


@pytest.mark.timeout(3600)
def test_a_fresh_clone_installs_with_pip_and_runs_the_first_example(tmp_path):
    work = ROOT / "build" / "install-check"
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    clone, venv = work / "quarndb", work / "venv"
    head = subprocess.run(["git", "-C", str(ROOT), "rev-parse", "HEAD"], check=True,
                          capture_output=True, text=True).stdout.strip()
    subprocess.run(["git", "clone", "--quiet", "--no-checkout", str(ROOT), str(clone)], check=True)
    subprocess.run(["git", "-C", str(clone), "checkout", "--quiet", head], check=True)
    subprocess.run([str(DEBIAN_PYTHON), "-m", "venv", str(venv)], check=True)
    python = venv / "bin" / "python"

    start = time.monotonic()
    installed = subprocess.run(
        [str(python), "-m", "pip", "install", "--quiet", "--disable-pip-version-check", str(clone)],
        capture_output=True, text=True, env=build_environment())
    assert installed.returncode == 0, installed.stdout[-4000:] + installed.stderr[-4000:]
    print(f"pip install {clone}: {time.monotonic() - start:.0f} s")
    assert list(clone.glob("build/*/src/python/_quarndb*.so")), "no module in the clone's build"
    assert list(clone.glob("build/*/tests/cpp/*/*_tests")) == [], "pip built the C++ tests too"

    line, first = blocks()[0]
    example = tmp_path / "first_example.txt"
    example.write_text(first)
    ran = subprocess.run(
        [str(python), "-m", "doctest", "-o", "ELLIPSIS", "-o", "NORMALIZE_WHITESPACE", str(example)],
        capture_output=True, text=True, cwd=tmp_path)
    assert ran.returncode == 0, f"README.md:{line + 1}\n" + ran.stdout + ran.stderr
    where = subprocess.run([str(python), "-c", "import quarndb; print(quarndb.__file__)"],
                           capture_output=True, text=True, cwd=tmp_path, check=True).stdout
    assert where.startswith(str(venv)), where
    shutil.rmtree(work)
