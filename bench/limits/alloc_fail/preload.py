"""The allocation-failure library (alloc_fail.c): built once per source with the system C
compiler, preloaded into child processes, and armed from inside them."""
import ctypes
import hashlib
import os
import subprocess
import tempfile

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "alloc_fail.c")
NTH, FROM = 0, 1
MODES = {"nth": NTH, "from": FROM}
NEVER = 1 << 62  # an arm point that counts the allocations and fails none


def library():
    """The path of the built library, compiling it first if this source has not been."""
    with open(SOURCE, "rb") as source:
        digest = hashlib.sha256(source.read()).hexdigest()[:16]
    path = os.path.join(tempfile.gettempdir(), f"quarn-alloc-fail-{os.getuid()}-{digest}.so")
    if not os.path.exists(path):
        partial = f"{path}.{os.getpid()}"
        subprocess.run([os.environ.get("CC", "cc"), "-O2", "-shared", "-fPIC", "-o", partial,
                        SOURCE], check=True)
        os.replace(partial, path)
    return path


def environment(base=None):
    """`base` (the process's environment by default) with the library preloaded."""
    env = dict(os.environ if base is None else base)
    env["LD_PRELOAD"] = " ".join(filter(None, [library(), env.get("LD_PRELOAD")]))
    return env


class Arm:
    """The calls of the preloaded library, looked up before the arm point so that calling them
    allocates nothing that could fail."""

    def __init__(self):
        process = ctypes.CDLL(None)
        self._arm = process.alloc_fail_arm
        self._arm.argtypes = (ctypes.c_int, ctypes.c_long)
        self._arm.restype = None
        self._disarm = process.alloc_fail_disarm
        self._disarm.argtypes = ()
        self._disarm.restype = ctypes.c_long
        self._failed = process.alloc_fail_failed
        self._failed.argtypes = ()
        self._failed.restype = ctypes.c_long

    def arm(self, mode, n):
        """From here on fail the n-th allocation (mode "nth") or every one from the n-th
        (mode "from")."""
        self._arm(MODES[mode], n)

    def disarm(self):
        """Stops failing; returns the allocations counted and the ones failed since the arm."""
        while True:
            try:
                counted = self._disarm()
                break
            except MemoryError:  # the call's own Python objects, while every allocation fails
                continue
        return counted, self._failed()
