"""A random campaign of writes on a persistent store whose small disk fills and frees while it
works. Each cycle draws a disk action (fill the disk now, fill it while the calls of the cycle
run, free it or part of it) and a few calls: `add`s, plain and `bulk=True` loads small and large,
updates (INSERT DATA, DELETE/INSERT WHERE, DROP, several operations in one request, SPARQL LOAD);
then now and then a `close()` or a SIGKILL, after which the store is opened again and checked.
The store lives in a child process, so that an abort, a segfault or a call that hangs is seen
from outside; the campaign keeps the ledger of what each call wrote. A call that returned is
acknowledged and must be kept; one that failed or was killed may keep what the README says it
keeps: nothing or all of an update, an `add` or a bulk load, whole batches of 8,192 quads from
the start of a plain load's file. Run by hand, as root (it mounts a file system of its own: a
tmpfs, or an ext4 image on a loop device, which keeps the blocks of a failed preallocation
where a tmpfs gives them back):

    python bench/limits/full_disk_campaign.py [--cycles 1000] [--seed 1] [--fs ext4] [--disk-mib 64]

It prints one line of counts (cycles, signals, hangs, stores that no longer open, stores that
open only on a disk grown by 256 MiB, lost acknowledged writes, half-applied requests), the
details of each failure (its cycle, the steps since the store was last found whole, the
message; for a hang the main thread's top frames), how the calls ended, and the size on disk of
each store it replaced and of the last one against a fresh load of the same quads; it exits
with status 1 when any count is not 0. Set PYTHONPATH to a
directory holding another build's quarndb package, or run another build's Python, to try that
one.
"""
import argparse
import collections
import errno
import json
import os
import random
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

EX = "http://campaign.example/"
P, Q = EX + "p", EX + "q"
GRAPHS = tuple(f"{EX}g{m}" for m in range(4))
LOAD_BATCH = 8192
# What a fill leaves free, in bytes.
LEAVES = (0, 16 << 10, 64 << 10, 256 << 10, 1 << 20, 4 << 20)

# The child: runs one order a line from its standard input on its one Store and answers each
# with a line of JSON, so that the parent sees its answers, its death or its silence.
CHILD = r'''
import json, os, sys
import quarndb
store = None

def failure(error):
    return [type(error).__name__, getattr(error, "errno", None), str(error)[:600]]

def run(order):
    global store
    do = order["do"]
    if do == "open":
        store = quarndb.Store(order["path"])
        return len(store)
    if do == "add":
        done = 0
        try:
            for g, s, p, o in order["quads"]:
                store.add(s, p, o, g)
                done += 1
        except BaseException as error:
            return {"done": done, "error": failure(error)}
        return {"done": done}
    if do == "load":
        return store.load(order["file"], graph=order["graph"], bulk=order["bulk"])
    if do == "update":
        return store.update(order["text"])
    if do == "close":
        closing, store = store, None
        if closing is not None:
            closing.close()
        return None
    if do == "dump":
        count = 0
        with open(order["file"], "w") as out:
            for row in store.query("SELECT ?g ?s ?p ?o WHERE { GRAPH ?g { ?s ?p ?o } }"):
                out.write("\t".join((row["g"], row["s"], row["p"], row["o"])) + "\n")
                count += 1
        return [count, len(store)]

print(json.dumps({"ready": os.getpid()}), flush=True)
for line in sys.stdin:
    order = json.loads(line)
    try:
        answer = {"ok": run(order)}
    except BaseException as error:
        answer = {"error": failure(error)}
    print(json.dumps(answer), flush=True)
'''


def kib(size):
    return f"{size >> 10} KiB"


def short(error):
    """An error as the steps show it: its type, errno and message, the paths left out."""
    kind, number, message = error
    message = re.sub(r"/\S*/", ".../", message)
    return f"{kind}{'' if number is None else f' errno {number}'}: {message[:160]}"


def error_class(error):
    """What errors of one kind share: their message without numbers and paths."""
    return re.sub(r"\d+", "N", short(error))[:140]


class Child:
    """A process holding the store; `ask` gives ("ok", value), ("error", error),
    ("timeout", None) or ("died", status)."""

    def __init__(self, env, stderr_path, hang_seconds):
        self.stderr_path = stderr_path
        with open(stderr_path, "w") as stderr:
            self.process = subprocess.Popen([sys.executable, "-c", CHILD], env=env,
                                            stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                            stderr=stderr)
        self.pending = b""
        status, value = self.answer(hang_seconds)
        if status != "reply":
            raise RuntimeError(f"the child did not start: {status} {value} {self.stderr_tail()}")

    def send(self, order):
        try:
            self.process.stdin.write((json.dumps(order) + "\n").encode())
            self.process.stdin.flush()
            return True
        except BrokenPipeError:
            return False

    def answer(self, timeout):
        deadline = time.monotonic() + timeout
        out = self.process.stdout.fileno()
        while b"\n" not in self.pending:
            left = deadline - time.monotonic()
            if left <= 0:
                return "timeout", None
            if select.select([out], [], [], left)[0]:
                chunk = os.read(out, 1 << 16)
                if not chunk:
                    return "died", self.process.wait()
                self.pending += chunk
        line, self.pending = self.pending.split(b"\n", 1)
        reply = json.loads(line)
        if "ok" in reply:
            return "ok", reply["ok"]
        if "error" in reply:
            return "error", reply["error"]
        return "reply", reply

    def ask(self, order, timeout):
        if not self.send(order):
            return "died", self.process.wait()
        return self.answer(timeout)

    def kill(self):
        self.process.kill()
        self.process.wait()
        self.process.stdin.close()
        self.process.stdout.close()

    def stderr_tail(self):
        with open(self.stderr_path, errors="replace") as stderr:
            lines = [line for line in stderr.read().splitlines() if line.strip()]
        return " | ".join(lines[-3:])[-400:]


def main_thread_frames(pid, keep):
    """The top frames of the main thread of a process that hangs, from gdb."""
    try:
        done = subprocess.run(["gdb", "-p", str(pid), "-batch", "-ex", "thread apply all bt"],
                              capture_output=True, text=True, timeout=300)
    except (OSError, subprocess.TimeoutExpired) as error:
        return [f"(gdb gave no stacks: {error})"]
    if keep:
        with open(os.path.join(keep, f"stacks-{pid}.txt"), "w") as out:
            out.write(done.stdout)
    for block in re.split(r"\n(?=Thread \d+ )", done.stdout):
        if block.startswith("Thread ") and f"(LWP {pid})" in block.splitlines()[0]:
            frames = [re.sub(r" 0x[0-9a-f]+ in ", " ", line) for line in block.splitlines()
                      if line.startswith("#")]
            return [frame[:200] for frame in frames[:14]]
    return ["(gdb found no main thread)"] + done.stderr.splitlines()[-3:]


class Disk:
    """The small file system the store lives on: a tmpfs, or an ext4 file system in an image
    file on a loop device."""

    def __init__(self, kind, mib, work):
        self.kind, self.work = kind, work
        self.path = os.path.join(work, "disk")
        self.image = os.path.join(work, "disk.img")
        os.mkdir(self.path)
        self.mount(mib)

    def run(self, *command):
        done = subprocess.run(command, capture_output=True, text=True)
        if done.returncode:
            raise SystemExit(f"{' '.join(command)} failed (run as root): {done.stderr.strip()}")
        return done.stdout

    def mount(self, mib):
        if self.kind == "tmpfs":
            self.run("mount", "-t", "tmpfs", "-o", f"size={mib}m", "tmpfs", self.path)
        else:
            with open(self.image, "wb") as image:
                image.truncate(mib << 20)
            # No blocks kept for root, whom the campaign runs as: a full disk is full to the store.
            self.run("mkfs.ext4", "-q", "-F", "-m", "0", self.image)
            self.run("mount", "-o", "loop", self.image, self.path)
        self.mib = mib

    def grow(self, mib):
        """Gives the mounted file system `mib` MiB in all, keeping its files."""
        if self.kind == "tmpfs":
            self.run("mount", "-o", f"remount,size={mib}m", self.path)
        else:
            device = self.run("findmnt", "-n", "-o", "SOURCE", self.path).strip()
            with open(self.image, "r+b") as image:
                image.truncate(mib << 20)
            self.run("losetup", "-c", device)
            self.run("resize2fs", device)
        self.mib = mib

    def reset(self, mib):
        """Back to `mib` MiB, once the store on it is gone (an ext4 file system is made anew)."""
        if self.mib == mib:
            return
        if self.kind == "tmpfs":
            self.grow(mib)
        else:
            self.unmount()
            self.mount(mib)

    def unmount(self):
        subprocess.run(["umount", "-l", self.path], check=True)
        if os.path.exists(self.image):
            os.remove(self.image)


def file_kind(name):
    if name.startswith("LOG"):
        return "info logs"
    if name.startswith(("MANIFEST-", "OPTIONS-")):
        return name.split("-")[0].lower()
    return name.rsplit(".", 1)[-1] if "." in name else "other"


def bytes_on_disk(path, kinds=None):
    """The blocks the files below `path` take; `kinds` counts them by kind of file."""
    total = 0
    for folder, _, names in os.walk(path):
        for name in names:
            try:
                size = os.lstat(os.path.join(folder, name)).st_blocks * 512
            except FileNotFoundError:
                continue
            total += size
            if kinds is not None:
                kinds[file_kind(name)] += size
    return total


class Filler:
    """Fills the disk with files of its own and frees it: at once, or on a thread of its own
    while the store's calls run."""

    def __init__(self, disk, log):
        self.disk, self.log = disk, log
        self.files = []
        self.thread = None
        self.stopping = threading.Event()

    def free_bytes(self):
        stat = os.statvfs(self.disk)
        return stat.f_bavail * stat.f_frsize

    def fill(self, leave, pause=0.0):
        chunk = b"\0" * (64 << 10)
        written = 1 << 20
        while not self.stopping.is_set():
            room = self.free_bytes() - leave
            if room < 4096:
                break
            if written >= 1 << 20:
                self.files.append(os.path.join(self.disk, f"filler{len(self.files)}"))
                written = 0
            try:
                with open(self.files[-1], "ab", buffering=0) as filler:
                    filler.write(chunk[:min(len(chunk), room // 4096 * 4096)])
            except OSError:
                break
            written += len(chunk)
            if pause:
                time.sleep(pause)

    def free(self, count=None):
        count = len(self.files) if count is None else min(count, len(self.files))
        for _ in range(count):
            try:
                os.remove(self.files.pop())
            except FileNotFoundError:
                pass

    def during(self, leave, pause, hold, then_free):
        """Fills on a thread, holds the disk full a while, then frees it or part of it."""
        def work():
            self.fill(leave, pause)
            self.log(f"disk: full during the calls, {kib(self.free_bytes())} free")
            if self.stopping.wait(hold) or then_free == 0:
                return
            self.free(None if then_free < 0 else then_free)
            self.log(f"disk: freed during the calls, {kib(self.free_bytes())} free")

        self.stop()
        self.thread = threading.Thread(target=work, daemon=True)
        self.thread.start()

    def stop(self):
        if self.thread:
            self.stopping.set()
            self.thread.join()
            self.stopping.clear()
            self.thread = None


class Op:
    """One call and what it may leave: `touched` holds the quads it may change, `acked` those of
    them present once it returned, `allowed` the sets of them a failed or killed call may leave
    (each a frozenset of the touched quads present)."""

    def __init__(self, kind, desc, order, touched, acked, allowed, graphs):
        self.kind, self.desc, self.order = kind, desc, order
        self.touched, self.acked, self.allowed = touched, acked, allowed
        self.graphs = graphs


def literal(op, j):
    return f"value {j} of write {op}, long enough to fill the disk a little faster"


def prefixes(quads, batch):
    """What a failed call writing `quads` in batches of `batch` may keep: whole batches from
    the start."""
    return [frozenset(quads[:end]) for end in list(range(0, len(quads), batch)) + [len(quads)]]


class Campaign:
    def __init__(self, args, disk, work):
        self.args, self.work = args, work
        self.mounted = disk
        disk = disk.path
        self.disk = disk
        self.rng = random.Random(args.seed)
        self.env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
        self.lock = threading.Lock()
        self.filler = Filler(disk, self.log)
        self.cycle = 0
        self.op_number = 0
        self.stores = 0
        self.child = None
        self.counts = collections.Counter()
        self.info = collections.Counter()
        self.errors = collections.Counter()
        self.seconds = collections.Counter()
        self.failures = []
        # Per store measured: its number, quads, bytes on disk, and those of a fresh load.
        self.sizes = []
        self.new_store()

    # The ledger: per graph, the (s, p, o) present; the writes whose outcome is open.

    def new_store(self):
        self.stores += 1
        self.path = os.path.join(self.disk, f"store{self.stores}")
        self.model = {g: set() for g in GRAPHS}
        self.touched_by = {}
        self.open_ops = []
        self.steps = []

    def log(self, text):
        with self.lock:
            self.steps.append(f"c{self.cycle} {text}")

    def fail(self, kind, message, extra=()):
        self.counts[kind] += 1
        with self.lock:
            steps = list(self.steps)
        self.failures.append((kind, self.cycle, self.stores, message, list(extra), steps))
        if self.args.progress:
            print(f"{kind}: cycle {self.cycle}, store {self.stores}: {message}", flush=True)

    def present(self, quad):
        g, s, p, o = quad
        return (s, p, o) in self.model[g]

    def set_present(self, quads, present, op):
        for quad in quads:
            g, s, p, o = quad
            if quad in present:
                self.model[g].add((s, p, o))
            else:
                self.model[g].discard((s, p, o))
            self.touched_by[quad] = op

    def busy_graphs(self):
        return {g for op in self.open_ops for g in op.graphs}

    # The calls.

    def fresh(self, count, graph):
        self.op_number += 1
        k = self.op_number
        return k, [(graph, f"{EX}k{k}/s{j}", P, literal(k, j)) for j in range(count)]

    def data_file(self, k, quads):
        path = os.path.join(self.work, f"data{k}.nt")
        with open(path, "w") as out:
            for _, s, p, o in quads:
                out.write(f'<{s}> <{p}> "{o}" .\n')
        return path

    def insert_op(self, kind, count):
        graph = self.rng.choice(GRAPHS)
        k, quads = self.fresh(count, graph)
        touched, every = frozenset(quads), [frozenset(), frozenset(quads)]
        if kind == "add":
            order = {"do": "add", "quads": quads}
            return Op(kind, f"add x{count}", order, touched, touched, prefixes(quads, 1), {graph})
        if kind == "insert data":
            body = " ".join(f'<{s}> <{p}> "{o}" .' for _, s, p, o in quads)
            order = {"do": "update", "text": f"INSERT DATA {{ GRAPH <{graph}> {{ {body} }} }}"}
            return Op(kind, f"INSERT DATA x{count}", order, touched, touched, every, {graph})
        file = self.data_file(k, quads)
        if kind == "sparql load":
            order = {"do": "update", "text": f"LOAD <file://{file}> INTO GRAPH <{graph}>"}
            return Op(kind, f"LOAD x{count}", order, touched, touched, every, {graph})
        bulk = kind.endswith("bulk")
        order = {"do": "load", "file": file, "graph": graph, "bulk": bulk}
        allowed = every if bulk else prefixes(quads, LOAD_BATCH)
        return Op(kind, f"{kind} x{count}", order, touched, touched, allowed, {graph})

    def modify_text(self, graph, before, after):
        """A DELETE/INSERT WHERE on `graph` moving the quads of one earlier write (or all of
        the graph's) from one predicate to the other, applied to `before` into `after`."""
        writes = sorted({int(s[len(EX) + 1:].split("/")[0]) for s, _, _ in self.model[graph]})
        prefix = f"{EX}k{self.rng.choice(writes)}/" if writes and self.rng.random() < 0.85 else EX
        old, new = self.rng.choice(((P, Q), (Q, P)))
        for g, s, p, o in list(after):
            if g == graph and p == old and s.startswith(prefix):
                after.discard((g, s, p, o))
                after.add((g, s, new, o))
                before.add((g, s, p, o))
                before.add((g, s, new, o))
        return (f"DELETE {{ GRAPH <{graph}> {{ ?s <{old}> ?o }} }} "
                f"INSERT {{ GRAPH <{graph}> {{ ?s <{new}> ?o }} }} "
                f"WHERE {{ GRAPH <{graph}> {{ ?s <{old}> ?o "
                f'FILTER(STRSTARTS(STR(?s), "{prefix}")) }} }}')

    def update_op(self, kind):
        """A DELETE/INSERT WHERE, a DROP, or both after an INSERT DATA in one request, on
        graphs no open write touched."""
        free = [g for g in GRAPHS if g not in self.busy_graphs()]
        self.rng.shuffle(free)
        if not free or (kind == "several" and len(free) < 3):
            return self.insert_op("insert data", self.rng.randint(1, 300))
        state = {(g, s, p, o) for g in GRAPHS for s, p, o in self.model[g]}
        touched = set()
        parts, graphs = [], set()
        if kind == "several":
            k, quads = self.fresh(self.rng.randint(1, 200), free.pop())
            body = " ".join(f'<{s}> <{p}> "{o}" .' for _, s, p, o in quads)
            parts.append(f"INSERT DATA {{ GRAPH <{quads[0][0]}> {{ {body} }} }}")
            state.update(quads)
            touched.update(quads)
            graphs.add(quads[0][0])
        if kind in ("modify", "several"):
            graph = free.pop()
            parts.append(self.modify_text(graph, touched, state))
            graphs.add(graph)
        if kind in ("drop", "several"):
            graph = free.pop()
            dropped = {quad for quad in state if quad[0] == graph}
            touched.update(dropped)
            state -= dropped
            parts.append(f"DROP SILENT GRAPH <{graph}>")
            graphs.add(graph)
        touched = frozenset(touched)
        before = frozenset(quad for quad in touched if self.present(quad))
        after = frozenset(touched & state)
        order = {"do": "update", "text": " ;\n".join(parts)}
        desc = f"{kind} update ({len(touched)} quads touched)"
        return Op(kind, desc, order, touched, after, [before, after], graphs)

    def draw_op(self):
        kind = self.rng.choices(
            ["add", "load", "sparql load", "insert data", "modify", "drop", "several",
             "bulk", "large bulk"], weights=[3, 3, 1.5, 2, 1.5, 0.6, 1, 2, 0.7])[0]
        if kind in ("modify", "drop", "several"):
            return self.update_op(kind)
        count = {"add": lambda: self.rng.randint(1, 20),
                 "load": lambda: (self.rng.randint(8500, 12000) if self.rng.random() < 0.2
                                  else self.rng.randint(100, 3000)),
                 "sparql load": lambda: self.rng.randint(100, 4000),
                 "insert data": lambda: self.rng.randint(1, 300),
                 "bulk": lambda: self.rng.randint(20, 400),
                 "large bulk": lambda: self.rng.randint(10000, 20000)}[kind]()
        return self.insert_op(kind, count)

    # The child process.

    def spawn(self):
        stderr_path = os.path.join(self.work, f"stderr{self.stores}-{self.cycle}.txt")
        self.child = Child(self.env, stderr_path, self.args.hang_seconds)

    def gone(self):
        self.child.kill()
        self.child = None

    def ask(self, order, what, kill_after=None):
        """Runs an order in the child. A child that dies or hangs is counted and ended: the
        answer is then ("gone", None); one killed by the campaign gives ("killed", None)."""
        started = time.monotonic()
        status, value = self.child.ask(order, self.args.hang_seconds if kill_after is None
                                       else kill_after)
        self.seconds[what.split(" x")[0].split(" (")[0]] += time.monotonic() - started
        if status == "timeout" and kill_after is not None:
            self.log(f"{what}: SIGKILL")
            self.info["SIGKILLs"] += 1
            self.gone()
            return "killed", None
        if status == "timeout":
            self.log(f"{what}: no answer in {self.args.hang_seconds} s")
            frames = main_thread_frames(self.child.process.pid, self.args.stacks)
            self.fail("hangs", f"{what} hung", frames)
            self.gone()
            return "gone", None
        if status == "died":
            try:
                name = signal.Signals(-value).name
            except ValueError:
                name = f"status {value}"
            self.log(f"{what}: died of {name}")
            self.fail("signals", f"{what}: {name}: {self.child.stderr_tail()}")
            self.gone()
            return "gone", None
        return status, value

    # One call, with its place in the ledger.

    def call(self, op, kill_after):
        self.info[f"calls: {op.kind}"] += 1
        status, value = self.ask(op.order, op.desc, kill_after)
        if kill_after is not None and status in ("ok", "error"):
            # Killed after its answer: between two calls.
            self.log(f"{op.desc} -> {'ok' if status == 'ok' else short(value)}; then SIGKILL")
            self.info["SIGKILLs"] += 1
            self.gone()
        elif status in ("ok", "error"):
            self.log(f"{op.desc} -> {'ok' if status == 'ok' else short(value)}")
        if op.kind == "add" and status == "ok":
            # Each add is a call of its own: those that returned are kept, the one that failed
            # may have written its quad or not, and the rest were not made.
            done, error = value["done"], value.get("error")
            quads = op.order["quads"]
            kept = [tuple(quad) for quad in quads[:done]]
            self.set_present(kept, frozenset(kept), op)
            if error:
                self.count_error("add", error)
                failed = frozenset([tuple(quads[done])])
                self.open(Op("add", op.desc, None, failed, None, [frozenset(), failed],
                             op.graphs))
            return
        if status == "ok":
            self.set_present(op.touched, op.acked, op)
            return
        if status == "error":
            self.count_error(op.kind, value)
        self.open(op)

    def count_error(self, kind, error):
        self.errors[f"{kind}: {error_class(error)}"] += 1

    def open(self, op):
        self.open_ops.append(op)
        for quad in op.touched:
            self.touched_by[quad] = op

    # Reopening and checking.

    def open_store(self):
        """Opens the store: on the disk as it is, then with the fillers gone, then in a new
        process on a disk grown by 256 MiB. A store that opens in none of these no longer
        opens; one that opens only on the grown disk has filled its disk with files of its
        own."""
        messages = []
        for attempt in range(3):
            if attempt == 2:
                messages.append(self.store_files())
                self.resize(self.args.disk_mib + 256)
                if self.child:
                    self.gone()
            if self.child is None:
                self.spawn()
            status, value = self.ask({"do": "open", "path": self.path}, "open")
            if status == "ok":
                self.log(f"open -> ok ({value} quads)"
                         + ("", " with the fillers gone", " on the grown disk")[attempt])
                if attempt == 2:
                    self.fail("stores that filled their disk", messages[-1], messages[:-1])
                return True
            if status == "error":
                self.log(f"open -> {short(value)}")
                if attempt:
                    messages.append(short(value))
                elif value[1] != errno.ENOSPC:
                    self.errors[f"open on the disk as it was: {error_class(value)}"] += 1
            self.filler.stop()
            self.filler.free()
        self.fail("stores that no longer open", messages[-1] if messages else "the open died",
                  messages[:-1])
        return False

    def store_files(self):
        names = os.listdir(self.path) if os.path.isdir(self.path) else []
        size = sum(os.path.getsize(os.path.join(self.path, name)) for name in names)
        kinds = collections.Counter(name.rsplit(".", 1)[-1] if "." in name else name
                                    for name in names)
        return (f"the store holds {len(names)} files of {size >> 10} KiB "
                f"({', '.join(f'{count} {kind}' for kind, count in kinds.most_common(6))}); "
                f"{kib(self.filler.free_bytes())} free")

    def resize(self, mib):
        self.filler.stop()
        self.mounted.grow(mib)

    def reopen(self):
        """Opens the store again and checks it against the ledger; a store lost, or grown past
        its disk, is replaced by a new one."""
        if not self.open_store() or not self.check():
            self.replace_store(measure=False)
        elif self.mounted.mib != self.args.disk_mib:
            self.replace_store()

    def measure(self):
        """The closed store's size on disk against that of a fresh store loaded with its quads
        (on the work folder's disk, in a process of its own)."""
        quads = sum(map(len, self.model.values()))
        if quads == 0:
            return
        data = os.path.join(self.work, "fresh.nq")
        with open(data, "w") as out:
            for g, triples in self.model.items():
                for s, p, o in triples:
                    out.write(f'<{s}> <{p}> "{o}" <{g}> .\n')
        fresh = os.path.join(self.work, "fresh")
        shutil.rmtree(fresh, ignore_errors=True)
        code = ("import sys, quarndb\n"
                "with quarndb.Store(sys.argv[1]) as store:\n"
                "    store.load(sys.argv[2], bulk=True)\n")
        done = subprocess.run([sys.executable, "-c", code, fresh, data], env=self.env,
                              capture_output=True, text=True)
        fresh_bytes = bytes_on_disk(fresh) if done.returncode == 0 else None
        kinds = collections.Counter()
        size = bytes_on_disk(self.path, kinds)
        self.sizes.append((self.stores, quads, size, fresh_bytes, kinds))
        shutil.rmtree(fresh, ignore_errors=True)
        os.remove(data)

    def replace_store(self, measure=True):
        # The store is measured after a close with room on the disk.
        self.filler.stop()
        self.filler.free()
        if self.child is not None:
            self.close()
        if self.child is not None:
            self.gone()
        if measure:
            self.measure()
        shutil.rmtree(self.path, ignore_errors=True)
        self.mounted.reset(self.args.disk_mib)
        self.new_store()
        if not self.open_store():
            raise SystemExit("a new store does not open: is the disk usable?")

    def check(self):
        dump = os.path.join(self.work, "dump.tsv")
        status, value = self.ask({"do": "dump", "file": dump}, "reading the store")
        if status != "ok":
            if status == "error":
                self.fail("stores that no longer open", f"it opens but cannot be read: "
                                                        f"{short(value)}")
            return False
        actual = {g: set() for g in GRAPHS}
        with open(dump) as lines:
            for line in lines:
                g, s, p, o = line.rstrip("\n").split("\t")
                actual.setdefault(g, set()).add((s, p, o))
        if value[0] != value[1]:
            self.info["stores whose len() differs from their quads"] += 1
        self.info["checks"] += 1
        found = {(g, s, p, o) for g, quads in actual.items() for s, p, o in quads}
        for op in self.open_ops:
            kept = frozenset(op.touched & found)
            if kept not in op.allowed:
                self.fail("half-applied requests",
                          f"{op.desc} failed or was killed and kept {len(kept)} of the "
                          f"{len(op.touched)} quads it touched; it may keep "
                          + " or ".join(sorted({str(len(a)) for a in op.allowed})))
            elif len(op.allowed) > 1 and kept == op.allowed[-1] and kept != op.allowed[0]:
                self.info[f"failed or killed calls kept whole: {op.kind}"] += 1
            self.set_present(op.touched, kept, op)
        self.open_ops = []
        expected = {(g, s, p, o) for g, quads in self.model.items() for s, p, o in quads}
        lost = collections.defaultdict(lambda: [0, 0])
        for quad in expected - found:
            lost[self.touched_by.get(quad)][0] += 1
        for quad in found - expected:
            lost[self.touched_by.get(quad)][1] += 1
        for op, (missing, extra) in lost.items():
            what = op.desc if op else "no write of the campaign"
            self.fail("lost acknowledged writes",
                      f"{what}: {missing} quads missing, {extra} quads there that it deleted "
                      f"or never wrote")
        self.model = actual
        for op_file in os.listdir(self.work):
            if op_file.startswith("data"):
                os.remove(os.path.join(self.work, op_file))
        with self.lock:
            self.steps = [f"c{self.cycle} store {self.stores} found whole "
                          f"({len(found)} quads)"]
        return True

    # The campaign.

    def disk_action(self):
        rng = self.rng
        action = rng.choices(["none", "fill", "fill during", "free", "free some"],
                             weights=[3, 1.5, 2, 2, 1.5])[0]
        leave = rng.choice(LEAVES)
        if action == "fill":
            self.filler.stop()
            self.filler.fill(leave)
            self.log(f"disk: filled, {kib(self.filler.free_bytes())} free")
        elif action == "fill during":
            pause, hold = rng.uniform(0, 0.004), rng.uniform(0, 0.4)
            then_free = rng.choice([0, -1, 1, 3])
            self.log(f"disk: filling during the calls to leave {kib(leave)}")
            self.filler.during(leave, pause, hold, then_free)
        elif action in ("free", "free some"):
            self.filler.stop()
            self.filler.free(None if action == "free" else rng.randint(1, 3))
            self.log(f"disk: {action}, {kib(self.filler.free_bytes())} free")

    def run_cycle(self):
        self.disk_action()
        calls = self.rng.randint(1, 4)
        kill_at = self.rng.randrange(calls) if self.rng.random() < self.args.kill_rate else None
        for at in range(calls):
            op = self.draw_op()
            kill_after = self.rng.uniform(0.0, 0.3) if at == kill_at else None
            self.call(op, kill_after)
            if self.child is None:
                break
        closed = self.child is None
        # A close now and then, and before the store outgrows its disk.
        if not closed and (self.rng.random() < self.args.close_rate
                           or sum(map(len, self.model.values())) > self.args.max_quads):
            self.close()
            closed = True
        if closed:
            self.reopen()
            if sum(map(len, self.model.values())) > self.args.max_quads:
                self.replace_store()

    def close(self):
        status, value = self.ask({"do": "close"}, "close")
        if status == "error":
            self.count_error("close", value)
        if status in ("ok", "error"):
            self.log(f"close -> {'ok' if status == 'ok' else short(value)}")
            self.info["closes"] += 1

    def run(self):
        self.spawn()
        self.open_store()
        started = time.monotonic()
        for self.cycle in range(1, self.args.cycles + 1):
            self.run_cycle()
            if self.args.progress and self.cycle % self.args.progress == 0:
                print(f"cycle {self.cycle}, {time.monotonic() - started:.0f} s: "
                      f"{self.summary()}", flush=True)
        self.filler.stop()
        if self.child is not None:
            self.close()
        self.reopen()
        self.close()
        if self.child is not None:
            self.gone()
        self.filler.free()
        self.measure()
        return time.monotonic() - started

    def summary(self):
        return (f"cycles {self.cycle}, signals {self.counts['signals']}, "
                f"hangs {self.counts['hangs']}, "
                f"stores that no longer open {self.counts['stores that no longer open']}, "
                f"stores that filled their disk {self.counts['stores that filled their disk']}, "
                f"lost acknowledged writes {self.counts['lost acknowledged writes']}, "
                f"half-applied requests {self.counts['half-applied requests']}")

    def report(self, seconds):
        for kind, cycle, store, message, extra, steps in self.failures:
            print(f"\n{kind}: cycle {cycle}, store {store}: {message}")
            for line in extra:
                print(f"    {line}")
            print(f"  steps since the store was last found whole ({len(steps)}):")
            for step in steps[-self.args.steps:]:
                print(f"    {step}")
        print(f"\nin {seconds:.0f} s, {self.stores} stores, seed {self.args.seed}:")
        for name, count in sorted(self.info.items()):
            print(f"  {count:6d}  {name}")
        print("seconds in the child:", ", ".join(f"{name} {seconds:.1f}" for name, seconds
                                                 in self.seconds.most_common()))
        print("errors of the calls:")
        for name, count in self.errors.most_common():
            print(f"  {count:6d}  {name}")
        print("size on disk of each store measured (the last one is the store at the end):")
        for store, quads, size, fresh, kinds in self.sizes:
            against = f"{fresh >> 10} KiB" if fresh is not None else "no fresh load"
            print(f"  store {store}: {quads} quads in {size >> 10} KiB ("
                  + ", ".join(f"{kind} {kib(n)}" for kind, n in kinds.most_common(5))
                  + f"); a fresh load of them: {against}")
        print(self.summary())


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--cycles", type=int, default=1000)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--fs", choices=["tmpfs", "ext4"], default="tmpfs",
                        help="the small disk's file system (ext4: an image on a loop device)")
    parser.add_argument("--disk-mib", type=int, default=32, help="the size of the small disk")
    parser.add_argument("--max-quads", type=int, default=15000,
                        help="a store with more quads is closed, checked and replaced")
    parser.add_argument("--close-rate", type=float, default=0.3,
                        help="the share of cycles ending with close() and a reopen")
    parser.add_argument("--kill-rate", type=float, default=0.06,
                        help="the share of cycles in which a call is killed")
    parser.add_argument("--hang-seconds", type=float, default=60)
    parser.add_argument("--steps", type=int, default=30, help="steps shown per failure")
    parser.add_argument("--progress", type=int, default=0,
                        help="print the counts every N cycles, and each failure when it happens")
    parser.add_argument("--stacks", help="a directory for the full stacks of each hang")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="full-disk-campaign-") as work:
        disk = Disk(args.fs, args.disk_mib, work)
        campaign = Campaign(args, disk, work)
        try:
            seconds = campaign.run()
        finally:
            if campaign.child is not None:
                campaign.gone()
            campaign.filler.stop()
            disk.unmount()
        campaign.report(seconds)
    sys.exit(1 if any(campaign.counts.values()) else 0)


if __name__ == "__main__":
    main()
