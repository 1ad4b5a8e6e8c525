"""A persistent store at the disk's limits: a full disk under each call (a clean error naming
ENOSPC, never an abort, and writes again once there is room, without a reopen), opens killed
part-way, and the errno of every refused open."""
import errno
import json
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import textwrap
import time

import pytest

import quarndb
from conftest import EX

pytestmark = pytest.mark.skipif(not quarndb.has_rocksdb(), reason="needs RocksDB")


def run_child(code, *args, timeout=120):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    return subprocess.run([sys.executable, "-c", code, *map(str, args)], env=env, text=True,
                          capture_output=True, timeout=timeout)


def mount_tmpfs(where, options):
    where.mkdir()
    done = subprocess.run(["mount", "-t", "tmpfs", "-o", options, "tmpfs", str(where)],
                          capture_output=True)
    if done.returncode:
        pytest.skip("this machine refuses to mount a file system here")


@pytest.fixture
def small_disk(tmp_path):
    """An 8 MiB file system of its own, which a test can fill."""
    disk = tmp_path / "disk"
    mount_tmpfs(disk, "size=8m")
    yield disk
    subprocess.run(["umount", "-l", str(disk)], check=True)


# The child: makes a store of some quads on the small disk, fills the disk with a file, runs
# one call, frees the disk and writes once more on the same Store; then closes it and reopens
# it. It prints what each step gave, so that an abort shows as the child's status.
ON_A_FULL_DISK = textwrap.dedent('''
    import json, os, sys
    import quarndb
    disk, call = sys.argv[1], sys.argv[2]
    EX = "http://example.org/"
    path = os.path.join(disk, "db")
    out = {}

    def outcome(step, action):
        try:
            action()
            out[step] = "ok"
        except Exception as error:
            out[step] = [type(error).__name__, getattr(error, "errno", None), str(error)]

    def fill():
        with open(os.path.join(disk, "filler"), "wb", buffering=0) as filler:
            try:
                while True:
                    filler.write(b"\\0" * 4096)
            except OSError:
                pass

    data = os.path.join(disk, "..", "data.nt")
    with open(data, "w") as lines:
        for i in range(20000):
            lines.write(f'<{EX}s{i}> <{EX}p> "a literal long enough for the dictionary {i}" .\\n')
    with quarndb.Store(path) as store:
        for i in range(50):
            store.add(f"{EX}before{i}", f"{EX}p", f"kept {i}")
    if call == "open":
        fill()
        opened = []
        outcome("call", lambda: opened.append(quarndb.Store(path)))
        store = opened[0]
        outcome("read", lambda: len(store))
        outcome("write", lambda: store.add(f"{EX}full", f"{EX}p", "while the disk is full"))
        os.remove(os.path.join(disk, "filler"))
    else:
        store = quarndb.Store(path)
        # Writes in the log alone, which the close's flush is to write out.
        for i in range(50):
            store.add(f"{EX}logged{i}", f"{EX}p", f"logged {i}")
        fill()
        calls = {
            "add": lambda: [store.add(f"{EX}added{i}", f"{EX}p", "x" * 200) for i in range(100000)],
            "load": lambda: store.load(data),
            "bulk load": lambda: store.load(data, bulk=True),
            "update": lambda: [store.update(f'INSERT DATA {{ <{EX}u{i}> <{EX}p> "{"y" * 200}" }}')
                               for i in range(100000)],
            "close": store.close,
        }
        outcome("call", calls[call])
        outcome("read", lambda: len(store))
        if call == "close":
            outcome("close again", store.close)
            os.remove(os.path.join(disk, "filler"))
            store = quarndb.Store(path)
        else:
            os.remove(os.path.join(disk, "filler"))
    acknowledged = len(store)
    outcome("write after", lambda: store.add(f"{EX}after", f"{EX}p", "once there was room"))
    outcome("close", store.close)
    with quarndb.Store(path) as store:
        out["reopened"] = len(store) - acknowledged
        out["after"] = store.query(f'ASK {{ <{EX}after> <{EX}p> "once there was room" }}')
        out["before"] = store.query(f'ASK {{ <{EX}before49> <{EX}p> "kept 49" }}')
        out["logged"] = store.query(f'ASK {{ <{EX}logged49> <{EX}p> "logged 49" }}')
    print(json.dumps(out))
''')


@pytest.mark.parametrize("call", ["open", "add", "load", "bulk load", "update", "close"])
def test_a_full_disk_ends_a_call_with_enospc_and_writes_go_on_once_there_is_room(small_disk,
                                                                                 call):
    done = run_child(ON_A_FULL_DISK, small_disk, call)
    assert done.returncode == 0, done.stderr[-2000:]
    out = json.loads(done.stdout)
    failed = out["call"]
    if call == "open":
        # The store opens for reading; its writes fail as the disk is full.
        assert failed == "ok" and out["read"] == "ok"
        failed = out["write"]
    if call == "close":
        # The close fails to write out what the log holds, and is closed all the same.
        assert failed[0] == "QuarnError" and "No space left on device" in failed[2], failed
        assert out["read"][0] == "QuarnError" and "has been closed" in out["read"][2]
        assert out["close again"] == "ok"
    else:
        assert failed != "ok" and "No space left on device" in failed[2], failed
        assert failed[:2] == ["QuarnError", None], failed
        assert out["read"] == "ok"
    assert out["write after"] == "ok"
    assert out["close"] == "ok"
    assert out["reopened"] == 1 and out["after"] is True and out["before"] is True
    assert out["logged"] is (call != "open")


# The child: tries to open the store and prints what it raised.
TRY_OPEN = textwrap.dedent('''
    import sys, quarndb
    try:
        quarndb.Store(sys.argv[1]).close()
        print("opened")
    except OSError as error:
        print(error.errno)
''')


def test_a_store_open_for_reading_on_a_full_disk_keeps_other_processes_out(small_disk):
    path = str(small_disk / "db")
    with quarndb.Store(path) as store:
        store.add(EX + "s", EX + "p", "o")
    filler = small_disk / "filler"
    with open(filler, "wb", buffering=0) as out:
        try:
            while True:
                out.write(b"\0" * 65536)
        except OSError:
            pass
    store = quarndb.Store(path)
    try:
        with pytest.raises(quarndb.QuarnError, match="No space left on device"):
            store.add(EX + "s2", EX + "p", "o")
        assert run_child(TRY_OPEN, path).stdout == f"{errno.EBUSY}\n"
        filler.unlink()
        store.add(EX + "s2", EX + "p", "o")  # opened for writing again, still held
        assert run_child(TRY_OPEN, path).stdout == f"{errno.EBUSY}\n"
    finally:
        store.close()
    assert run_child(TRY_OPEN, path).stdout == "opened\n"


# The child: opens and closes the store until it is killed.
OPEN_FOREVER = textwrap.dedent('''
    import sys, quarndb
    print("ready", flush=True)
    while True:
        quarndb.Store(sys.argv[1]).close()
''')


def test_opens_killed_part_way_leave_no_unfinished_options_file(tmp_path):
    path = tmp_path / "db"
    with quarndb.Store(str(path)) as store:
        store.add(EX + "s", EX + "p", "o")
    # What an open killed while it wrote its options leaves, as found after many kills.
    (path / "OPTIONS-000099.dbtmp").write_text("an options file cut short")
    rng = random.Random(58)
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    for _ in range(15):
        child = subprocess.Popen([sys.executable, "-c", OPEN_FOREVER, str(path)], env=env,
                                 stdout=subprocess.PIPE, text=True)
        assert child.stdout.readline() == "ready\n"
        time.sleep(rng.uniform(0.0, 0.3))
        child.send_signal(signal.SIGKILL)
        child.wait(timeout=60)
        child.stdout.close()
    with quarndb.Store(str(path)) as store:
        assert len(store) == 1
        assert [name for name in os.listdir(path) if name.endswith(".dbtmp")] == []


def read_only_directory(tmp_path):
    where = tmp_path / "read-only"
    mount_tmpfs(where, "ro,size=1m")
    return str(where), lambda: subprocess.run(["umount", "-l", str(where)], check=True)


def held_by_this_process(tmp_path):
    path = str(tmp_path / "held")
    store = quarndb.Store(path)
    return path, store.close


def directory_of_other_files(tmp_path):
    (tmp_path / "mine").mkdir()
    (tmp_path / "mine" / "notes.txt").write_text("mine")
    return str(tmp_path / "mine"), lambda: None


def a_file(tmp_path):
    (tmp_path / "file").write_text("x")
    return str(tmp_path / "file"), lambda: None


def below_a_file(tmp_path):
    (tmp_path / "file").write_text("x")
    return str(tmp_path / "file" / "db"), lambda: None


def a_written_store(tmp_path):
    path = tmp_path / "store"
    with quarndb.Store(str(path)) as store:
        store.add(EX + "s", EX + "p", "o")
    return path


def store_without_its_current_file(tmp_path):
    path = a_written_store(tmp_path)
    (path / "CURRENT").unlink()
    return str(path), lambda: None


def store_data_files_alone(tmp_path):
    """A table file, a log with records and a manifest of a store, without the rest."""
    path = a_written_store(tmp_path)
    with quarndb.Store(str(path)) as store:
        store.add(EX + "s2", EX + "p", "o")
        kept = {name for name in os.listdir(path)
                if name.endswith(".sst") or name.startswith("MANIFEST-")}
        kept.add(max((name for name in os.listdir(path) if name.endswith(".log")),
                     key=lambda name: os.path.getsize(path / name)))
        for name in kept:
            shutil.copy(path / name, tmp_path / name)
    shutil.rmtree(path)
    path.mkdir()
    for name in kept:
        shutil.move(tmp_path / name, path / name)
    return str(path), lambda: None


def store_whose_manifest_is_missing(tmp_path):
    path = a_written_store(tmp_path)
    (path / (path / "CURRENT").read_text().strip()).unlink()
    return str(path), lambda: None


# Each refused open, with the OSError subclass and errno it raises; a corrupt store has none.
REFUSED_OPENS = [
    (a_file, NotADirectoryError, errno.ENOTDIR),
    (below_a_file, NotADirectoryError, errno.ENOTDIR),
    (read_only_directory, OSError, errno.EROFS),
    (held_by_this_process, OSError, errno.EBUSY),
    (directory_of_other_files, OSError, errno.ENOTEMPTY),
    (store_without_its_current_file, OSError, None),
    (store_data_files_alone, OSError, None),
    (store_whose_manifest_is_missing, OSError, None),
]


@pytest.mark.parametrize("situation, kind, number", REFUSED_OPENS,
                         ids=[case[0].__name__ for case in REFUSED_OPENS])
def test_a_refused_open_is_the_oserror_of_its_errno(tmp_path, situation, kind, number):
    path, undo = situation(tmp_path)
    try:
        with pytest.raises(OSError) as refused:
            quarndb.Store(path)
    finally:
        undo()
    assert type(refused.value) is kind and refused.value.errno == number
    assert str(refused.value).startswith(f"opening the store at {path}: ")


# Files of a user's, each alone in a directory, that bear the names of a store's files but not
# the forms a store writes them in: none is taken for a store, and none is touched.
USER_FILES = ["LOG", "IDENTITY", "LOCK", "OPTIONS-000001", "MANIFEST-000001", "a.dbtmp",
              "server.log", "x.sst", "000001.log", "CURRENT", "LOG.old.1700000000000000",
              "000002.dbtmp", "OPTIONS-000003.dbtmp"]


@pytest.mark.parametrize("name", USER_FILES)
def test_a_users_file_with_a_store_like_name_is_never_taken_for_a_store(tmp_path, name):
    mine = tmp_path / "mine"
    mine.mkdir()
    (mine / name).write_text("my own notes, not a store's\n")
    with pytest.raises(OSError) as refused:
        quarndb.Store(str(mine))
    assert type(refused.value) is OSError and refused.value.errno == errno.ENOTEMPTY
    assert f"holds files that are not a store (\"{name}\")" in str(refused.value)
    assert os.listdir(mine) == [name]
    assert (mine / name).read_text() == "my own notes, not a store's\n"


def test_what_an_open_killed_before_the_store_was_made_leaves_makes_a_store(tmp_path):
    path = tmp_path / "db"
    path.mkdir()
    (path / "LOCK").write_bytes(b"")
    (path / "LOG").write_text("2026/01/31-12:00:00.123456 7f0c2a7fe6c0 RocksDB version: 7.8.3\n")
    (path / "IDENTITY").write_text("0f4c7e8a-1b2c-4d3e-9f00-112233445566\n")
    (path / "000001.dbtmp").write_text("MANIFEST-000001\n")
    with quarndb.Store(str(path)) as store:
        store.add(EX + "s", EX + "p", "o")
    with quarndb.Store(str(path)) as store:
        assert len(store) == 1


# The child: as the user nobody, opens a store in a directory only root may write.
AS_NOBODY = textwrap.dedent('''
    import os, sys, quarndb
    os.setgid(65534)
    os.setuid(65534)
    try:
        quarndb.Store(sys.argv[1])
    except OSError as error:
        print(type(error).__name__, error.errno, error)
''')


@pytest.mark.skipif(os.getuid() != 0, reason="opens as the user nobody: needs root")
def test_a_directory_the_user_may_not_write_is_a_permission_error(as_nobody):
    # Outside pytest's own temporary directory, which only its owner may enter.
    work = tempfile.mkdtemp()
    try:
        os.chmod(work, 0o755)
        theirs = os.path.join(work, "theirs")
        os.mkdir(theirs, 0o755)
        done = run_child(AS_NOBODY, theirs)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    assert done.returncode == 0, done.stderr
    assert done.stdout.startswith(f"PermissionError {errno.EACCES} opening the store at "), \
        done.stdout


# The child: on a disk of its own, runs a fault (a run of calls that meets the full disk), then
# frees the disk, makes every kind of call once (add, load, bulk load, update), closes the store
# and opens it again. Every call writes quads of its own tag; the child prints, per tag, how many
# quads the call wrote and whether it returned, how many the reopened store holds, and the
# errors the calls raised.
FAULT_THEN_RECOVERY = textwrap.dedent('''
    import json, os, sys
    import quarndb
    disk, fault = sys.argv[1], sys.argv[2]
    EX = "http://example.org/"
    path = os.path.join(disk, "db")
    calls, errors = {}, []

    def data(tag, n):
        name = os.path.join(disk, "..", tag + ".nt")
        with open(name, "w") as lines:
            for i in range(n):
                lines.write(f'<{EX}{tag}/{i}> <{EX}p> "a literal long enough for the dictionary {i}" .\\n')
        return name

    def call(tag, n, action):
        try:
            action()
            calls[tag] = [n, True]
        except Exception as error:
            calls[tag] = [n, False]
            errors.append([tag, type(error).__name__, getattr(error, "errno", None), str(error)])

    def fill(name, leave=0):
        """A file that leaves `leave` bytes free (about: the disk's pages are 4 KiB)."""
        free = os.statvfs(disk).f_bavail * os.statvfs(disk).f_frsize
        with open(os.path.join(disk, name), "wb", buffering=0) as filler:
            try:
                while free > leave:
                    filler.write(b"\\0" * 4096)
                    free -= 4096
            except OSError:
                pass

    def room(name):
        os.remove(os.path.join(disk, name))

    store = quarndb.Store(path)
    call("before", 100, lambda: store.load(data("before", 100)))
    if fault == "plain loads, then a close with little room":
        fill("space", leave=10 << 20)
        fill("last 2 MiB", leave=8 << 20)
        for k in range(100):
            tag = f"plain{k}"
            call(tag, 20000, lambda: store.load(data(tag, 20000)))
            if not calls[tag][1]:
                break
        room("last 2 MiB")
        call("close with little room", 0, store.close)
        room("space")
        store = quarndb.Store(path)
    elif fault == "a bulk load after a failed write":
        fill("space")
        call("failed", 20000, lambda: store.load(data("failed", 20000)))
        room("space")
        call("plain", 10, lambda: store.load(data("plain", 10)))
        call("bulk", 2000, lambda: store.load(data("bulk", 2000), bulk=True))
    elif fault == "a failed bulk load, then a SPARQL LOAD":
        sparql = data("failed_sparql", 20000)
        fill("space")
        call("failed_bulk", 20000, lambda: store.load(data("failed_bulk", 20000), bulk=True))
        call("failed_sparql", 20000, lambda: store.update(f"LOAD <file://{sparql}>"))
        room("space")
    elif fault == "a small bulk load with little room":
        fill("space", leave=64 << 10)
        call("small", 200, lambda: store.load(data("small", 200), bulk=True))
        room("space")
    call("add", 1, lambda: store.add(f"{EX}add/0", f"{EX}p", "added once there was room"))
    call("load", 300, lambda: store.load(data("load", 300)))
    call("bulk_load", 300, lambda: store.load(data("bulk_load", 300), bulk=True))
    call("update", 1, lambda: store.update(f'INSERT DATA {{ <{EX}update/0> <{EX}p> "u" }}'))
    call("close", 0, store.close)
    with quarndb.Store(path) as store:
        held = {tag: len(store.query(
                    f'SELECT ?s {{ ?s ?p ?o FILTER(STRSTARTS(STR(?s), "{EX}{tag}/")) }}'))
                for tag in calls if not tag.startswith("close")}
        total = len(store)
    print(json.dumps({"calls": calls, "held": held, "len": total, "errors": errors}))
''')

# Each fault, with the calls of it that must fail and those that may.
FAULTS = {
    # The close's flush finds room for some families only; the store never opened again ("SST
    # file is ahead of WALs") once.
    "plain loads, then a close with little room": ({"plain"}, {"close with little room"}),
    # A bulk load after a failed write and a successful one (it ended the process once).
    "a bulk load after a failed write": ({"failed"}, set()),
    # The next write's recovery once waited for good for a flush that never ran.
    "a failed bulk load, then a SPARQL LOAD": ({"failed_bulk", "failed_sparql"}, set()),
    # It raised ENOSPC yet kept every quad once.
    "a small bulk load with little room": (set(), {"small"}),
}


@pytest.mark.parametrize("fault", FAULTS)
def test_a_store_that_met_a_full_disk_opens_with_every_acknowledged_write(tmp_path, fault):
    disk = tmp_path / "disk"
    mount_tmpfs(disk, "size=16m")
    try:
        done = run_child(FAULT_THEN_RECOVERY, disk, fault)
    finally:
        subprocess.run(["umount", "-l", str(disk)], check=True)
    assert done.returncode == 0, done.stderr[-3000:]
    out = json.loads(done.stdout)
    calls, held = out["calls"], out["held"]
    for tag, (wrote, returned) in calls.items():
        if tag.startswith("close"):
            continue
        if returned:
            assert held[tag] == wrote, (tag, out)
        elif tag in ("small", "bulk load", "failed_bulk", "failed_sparql"):
            # A bulk load, and an update, keeps none of its quads or all of them.
            assert held[tag] in (0, wrote), (tag, out)
    must, may = FAULTS[fault]
    failed = {tag.rstrip("0123456789") for tag, (_, returned) in calls.items() if not returned}
    assert must <= failed <= must | may, out
    for tag, kind, number, message in out["errors"]:
        assert kind == "QuarnError" and "No space left on device" in message, out["errors"]
    assert out["len"] == sum(held.values())
