"""A persistent store alone on a small ext4 file system (a loop-mounted image): it fills the disk
with its own writes and is killed, then opens again on the same disk with every acknowledged
write, readable at once and writable once the disk has room; its close raises nothing while the
disk has room for what it wrote; and a store that an older build, which had the file system
preallocate its logs, left killed on a full disk opens too."""
import ctypes
import errno
import json
import os
import shutil
import signal
import subprocess
import sys
import textwrap

import pytest

import quarndb
from conftest import EX

pytestmark = pytest.mark.skipif(not quarndb.has_rocksdb(), reason="needs RocksDB")


class Ext4Disk:
    """An ext4 file system in an image file of `mib` MiB, loop-mounted at `path`."""

    def __init__(self, where, mib):
        if os.getuid() != 0:
            pytest.skip("loop-mounts a file system: needs root")
        if any(shutil.which(tool) is None for tool in ("mkfs.ext4", "e2fsck", "resize2fs")):
            pytest.skip("needs mkfs.ext4, e2fsck and resize2fs")
        self.image = where / "disk.img"
        self.path = where / "disk"
        self.path.mkdir()
        with open(self.image, "wb") as image:
            image.truncate(mib << 20)
        # No blocks kept for root (the tests run as root): a full disk is full to the store.
        made = subprocess.run(["mkfs.ext4", "-q", "-F", "-m", "0", str(self.image)],
                              capture_output=True)
        mounted = made.returncode == 0 and subprocess.run(
            ["mount", "-o", "loop", str(self.image), str(self.path)],
            capture_output=True).returncode == 0
        if not mounted:
            pytest.skip("this machine cannot loop-mount an ext4 image")

    def free(self):
        stat = os.statvfs(self.path)
        return stat.f_bavail * stat.f_frsize

    def grow(self, mib):
        """Gives the file system `mib` MiB more (unmounted: this machine may refuse a resize
        of a mounted one)."""
        subprocess.run(["umount", str(self.path)], check=True)
        with open(self.image, "r+b") as image:
            image.truncate(os.path.getsize(self.image) + (mib << 20))
        subprocess.run(["e2fsck", "-f", "-y", str(self.image)], capture_output=True)
        subprocess.run(["resize2fs", str(self.image)], capture_output=True, check=True)
        subprocess.run(["mount", "-o", "loop", str(self.image), str(self.path)], check=True)

    def unmount(self):
        subprocess.run(["umount", "-l", str(self.path)], check=True)
        self.image.unlink()


@pytest.fixture
def ext4_disk(tmp_path):
    disks = []

    def make(mib):
        disks.append(Ext4Disk(tmp_path, mib))
        return disks[-1]

    yield make
    for disk in disks:
        disk.unmount()


def kill_when(code, path, done):
    """Runs `code` on the store at `path` in a child, reads the lines it prints until `done`
    of one is true, then kills it with SIGKILL; returns the lines."""
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    child = subprocess.Popen([sys.executable, "-c", code, str(path)], env=env, text=True,
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    lines = []
    try:
        for line in child.stdout:
            lines.append(line)
            if done(line):
                break
    finally:
        child.send_signal(signal.SIGKILL)
        child.wait(timeout=60)
        child.stdin.close()
        child.stdout.close()
    return lines


# The child: writes batches of quads to the store until one fails, printing the number of each
# batch that returned; then waits for the SIGKILL.
FILL = textwrap.dedent('''
    import json, sys
    import quarndb
    EX = "http://example.org/"
    store = quarndb.Store(sys.argv[1])
    batch = 0
    try:
        while True:
            store.update("INSERT DATA { " + " ".join(
                f'<{EX}b{batch}/s{i}> <{EX}p> "{"x" * 400} {batch} {i}" .' for i in range(200))
                + " }")
            print(json.dumps({"acknowledged": batch}), flush=True)
            batch += 1
    except Exception as error:
        print(json.dumps({"failed": [type(error).__name__, str(error)]}), flush=True)
    sys.stdin.read()
''')

# The child: opens the store, reads it, and tries a write and a close on the disk as it is,
# printing what each step gave.
REOPEN = textwrap.dedent('''
    import json, sys
    import quarndb
    EX = "http://example.org/"
    out = {}

    def outcome(action):
        try:
            return ["ok", action()]
        except Exception as error:
            return [type(error).__name__, getattr(error, "errno", None), str(error)]

    store = quarndb.Store(sys.argv[1])
    last = int(sys.argv[2])
    out["len"] = len(store)
    out["last batch"] = len(store.query(
        f"SELECT ?s {{ ?s ?p ?o FILTER(STRSTARTS(STR(?s), '{EX}b{last}/')) }}"))
    out["write"] = outcome(lambda: store.add(f"{EX}full", f"{EX}p", "o"))
    out["read after"] = outcome(lambda: len(store))
    out["close"] = outcome(store.close)
    print(json.dumps(out), flush=True)
''')

# The child: opens the store, writes a quad, closes it, opens it again and writes its quads out
# to a file (argv[2]) as N-Triples; prints their number.
WRITE_AND_CLOSE = textwrap.dedent('''
    import sys
    import quarndb
    with quarndb.Store(sys.argv[1]) as store:
        store.add("http://example.org/after", "http://example.org/p", "o")
    with quarndb.Store(sys.argv[1]) as store, open(sys.argv[2], "w") as out:
        for row in store.query("SELECT ?s ?p ?o { ?s ?p ?o }"):
            out.write(f'<{row["s"]}> <{row["p"]}> "{row["o"]}" .\\n')
        print(len(store))
''')


def bytes_on_disk(directory):
    return sum(file.stat().st_blocks * 512 for file in directory.iterdir()
               if not file.name.startswith("LOG"))


def run_child(code, *args):
    done = subprocess.run([sys.executable, "-c", code, *map(str, args)], text=True,
                          capture_output=True, timeout=300,
                          env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)))
    assert done.returncode == 0, done.stderr[-3000:]
    return done.stdout


@pytest.mark.parametrize("mib", [64, 80])
def test_a_store_killed_on_the_disk_it_filled_opens_there_with_every_acknowledged_write(
        ext4_disk, tmp_path, mib):
    disk = ext4_disk(mib)
    path = disk.path / "db"
    answers = [json.loads(line) for line in kill_when(FILL, path, lambda line: "failed" in line)]
    assert "No space left on device" in answers[-1]["failed"][1], answers[-1]
    acknowledged = answers[-2]["acknowledged"]
    assert acknowledged > 20  # the store's own writes filled the disk, not a preallocation
    out = json.loads(run_child(REOPEN, path, acknowledged))
    # Every acknowledged batch (and, of the batch that failed, none or all).
    assert out["len"] in (200 * (acknowledged + 1), 200 * (acknowledged + 2)), out
    assert out["last batch"] == 200
    assert out["read after"] == ["ok", out["len"]]
    for step in ("write", "close"):
        if out[step] != ["ok", None]:
            assert out[step][:2] == ["QuarnError", None], out
            assert "No space left on device" in out[step][2], out
    disk.grow(16)
    wrote = out["write"] == ["ok", None]
    quads = tmp_path / "quads.nt"
    assert int(run_child(WRITE_AND_CLOSE, path, quads)) == out["len"] + 1 + wrote
    # A life of a full disk and a kill leaves no files the store no longer needs: it takes
    # about what a fresh load of its quads takes (info logs aside).
    with quarndb.Store(str(tmp_path / "fresh")) as fresh:
        fresh.load(str(quads), bulk=True)
    assert bytes_on_disk(path) < 1.5 * bytes_on_disk(tmp_path / "fresh") + (1 << 20)


# The child: opens a new store on a disk with `free` MiB left, adds a quad and closes it.
ADD_AND_CLOSE = textwrap.dedent('''
    import sys
    import quarndb
    store = quarndb.Store(sys.argv[1])
    store.add("http://example.org/s", "http://example.org/p", "o")
    store.close()
''')


def test_a_store_holds_no_room_it_does_not_use_and_closes_on_a_nearly_full_disk(ext4_disk):
    disk = ext4_disk(80)
    leave = [9, 29, 59]  # each less than a write buffer's preallocation
    for n, mib in enumerate(leave):
        filler = disk.path / f"filler{n}"
        with open(filler, "wb") as out:
            os.posix_fallocate(out.fileno(), 0, disk.free() - (mib << 20))
        path = disk.path / f"db{n}"
        run_child(ADD_AND_CLOSE, path)
        filler.unlink()
        with quarndb.Store(str(path)) as store:
            assert len(store) == 1
        # The closed store takes far less than a write buffer.
        assert sum(f.stat().st_blocks * 512 for f in path.iterdir()) < 4 << 20


FALLOC_FL_KEEP_SIZE = 1


def preallocate_past_the_end(file, size):
    """What an older build had the file system do to a log: blocks past its end."""
    libc = ctypes.CDLL(None, use_errno=True)
    libc.fallocate.argtypes = [ctypes.c_int, ctypes.c_int, ctypes.c_int64, ctypes.c_int64]
    fd = os.open(file, os.O_WRONLY)
    try:
        if libc.fallocate(fd, FALLOC_FL_KEEP_SIZE, os.path.getsize(file), size) != 0:
            number = ctypes.get_errno()
            if number != errno.ENOSPC:  # ext4 keeps the blocks it did give
                raise OSError(number, os.strerror(number))
    finally:
        os.close(fd)


# The child: adds quads to a store and waits for the SIGKILL, its writes in its log alone.
ADD_AND_WAIT = textwrap.dedent('''
    import sys
    import quarndb
    store = quarndb.Store(sys.argv[1])
    for i in range(500):
        store.add(f"http://example.org/s{i}", "http://example.org/p", "o" * 100)
    print("added", flush=True)
    sys.stdin.read()
''')


def test_a_store_whose_log_holds_every_free_block_past_its_end_opens_and_writes(ext4_disk):
    disk = ext4_disk(64)
    path = disk.path / "db"
    assert kill_when(ADD_AND_WAIT, path, lambda line: True) == ["added\n"]
    (log,) = [f for f in path.iterdir() if f.suffix == ".log" and f.stat().st_size > 0]
    size = log.stat().st_size
    preallocate_past_the_end(log, 70 << 20)
    assert disk.free() < 1 << 20
    with quarndb.Store(str(path)) as store:
        assert len(store) == 500
        store.add(EX + "after", EX + "p", "o")
    with quarndb.Store(str(path)) as store:
        assert len(store) == 501
    assert disk.free() > 40 << 20
    # The log was cut to its own size, or flushed and removed.
    assert not log.exists() or log.stat().st_size == size
