"""The allocation-failure sweep: each operation of operations.py, on a memory and a persistent
store, run in child processes that preload alloc_fail.c and fail the N-th allocation after the
operation's start (mode "nth") or every allocation from the N-th on (mode "from"), over N.
Every child must answer right, or raise MemoryError and leave the store sound (the seed quad
answers, a count agrees with its size, its quads are those before the operation or those after
it, and a persistent store reopens with them). Prints the outcomes counted per store and mode,
the operations of each outcome that is neither, and one example of each. Run by hand:

    python sweep.py [--stores memory,rocks] [--modes nth,from] [--ops REGEX]
                    [--every | --samples S | --budget SECONDS] [--cap N] [--jobs J]
                    [--timeout SECONDS] [--trace] [--only LIBRARY] [--json FILE]

A reference run of each operation counts its allocations, K; N then takes every value up to K
(--every), S values spread over 1..K (--samples, default 40), or as many as fit a wall-clock
budget at the reference runs' pace (--budget). --cap bounds N. --trace has each child write the
stack of its first failed allocation and of a fatal signal to its standard error (the death's
label then names the library that aborted or faulted); --only counts and fails only the
allocations made with a frame of the named library on the stack (librocksdb, say); --json
writes every child's outcome to FILE. Set PYTHONPATH to a directory holding another build's
quarndb package to measure that one.
"""
import argparse
import collections
import concurrent.futures
import json
import os
import re
import signal
import subprocess
import sys
import tempfile
import time

import operations
import preload

HERE = os.path.dirname(os.path.abspath(__file__))
CHILD = os.path.join(HERE, "operations.py")
GOOD = ("answered right", "answered right, nothing failed", "MemoryError, store sound")

# The deaths of a known class, out of the store's reach (the README says so): RocksDB uses
# blocks it allocated with malloc itself without a check (the entries of its cache of open table
# files, LZ4's states where the reserve is spent), and faults where malloc refused one.
# Named with --trace.
IN_ROCKSDB = ("death: SIGSEGV at librocksdb", "death: SIGSEGV at liblz4")
# The C runtime's own end of the process where it finds no memory for a thread's thread-local
# data: each thread the store starts takes it first, once malloc has given room for it, so only
# where the allocations right after that are refused all the same (the README says so).
IN_GLIBC = ("death: glibc: thread-local data",)


def run_child(work, env, kind, name, mode, n, timeout):
    """The child's two reports (None for each it did not make), its status, its standard error,
    and whether it ran out of time (a child near its time writes its Python stack)."""
    env = dict(env, ALLOC_FAIL_HANG=str(max(timeout - 5, 1)))
    return run_reporting([sys.executable, CHILD, work, kind, name, mode, str(n)], env, timeout)


def run_reporting(command, env, timeout):
    """Runs a child that prints up to two JSON reports, a line each: the reports (None for each
    it did not make), its status, its standard error, and whether it ran out of time."""
    try:
        done = subprocess.run(command, env=env, capture_output=True, text=True, timeout=timeout)
    except subprocess.TimeoutExpired as expired:
        out, err = (text.decode(errors="replace") if isinstance(text, bytes) else text or ""
                    for text in (expired.stdout, expired.stderr))
        return (*reports(out), None, err, True)
    return (*reports(done.stdout), done.returncode, done.stderr, False)


def reports(stdout):
    found = [None, None]
    for i, line in enumerate(stdout.splitlines()[:2]):
        try:
            found[i] = json.loads(line)
        except ValueError:
            pass
    return found


RUNTIME = ("quarn-alloc-fail", "libc.so", "libstdc++", "libgcc_s", "ld-linux")


def dying_library(stderr):
    """With --trace: the library of the innermost frame at the fatal signal that is not the C or
    C++ runtime's nor an operator new (the one that aborted or faulted), or None."""
    _, found, stack = stderr.partition("alloc_fail: the stack at the signal:\n")
    for line in stack.splitlines() if found else ():
        frame = re.match(r"(\S*?\.so[^(\s]*)\(", line)
        if not frame:
            break  # the end of the stack: another message follows
        library = os.path.basename(frame[1])
        # The module's operator new throws for the library that called it.
        if not library.startswith(RUNTIME) and not re.search(r"\(_Zn[wa]m", line):
            return library.split(".so")[0]
    return None


def death(status, stderr):
    """The class of a child's death, from its standard error and status."""
    where = dying_library(stderr)
    return death_kind(status, stderr) + (f" at {where}" if where else "")


def death_kind(status, stderr):
    """The kind of a death, from the runtime's message or the signal."""
    patterns = [
        (r"cannot allocate memory for thread-local data", lambda m: "glibc: thread-local data"),
        (r"failed to register TLS destructor", lambda m: "glibc: TLS destructor"),
        (r"([\w.+-]+):\d+: [^\n]*Assertion `(.*?)' failed",
         lambda m: f"assertion `{m[2]}` ({m[1]})"),
        (r"terminate called after throwing an instance of '(.*?)'",
         lambda m: f"std::terminate ({m[1]})"),
        (r"terminate called (without an active exception|recursively)",
         lambda m: f"std::terminate ({m[1]})"),
        (r"Fatal Python error: ([^\n]*)", lambda m: f"Python fatal error: {m[1][:60]}"),
    ]
    for pattern, name in patterns:
        match = re.search(pattern, stderr)
        if match:
            return "death: " + name(match)
    if status is not None and status < 0:
        return f"death: {signal.Signals(-status).name}"
    return f"death: exit {status}"


def outcome(reference, writes, result):
    first, second, status, stderr, hung = result
    if hung:
        return "hang" + (" in the operation" if first is None
                         else f" in the checks after {first['outcome'].split(':')[0]}")
    if first is None or second is None or status != 0:
        phase = "" if first is None else f" in the checks after {first['outcome'].split(':')[0]}"
        return death(status, stderr) + phase
    if first["outcome"] == "answer" and first["answer"] != reference["answer"]:
        return "wrong answer"
    allowed = {first["before"], reference["after"]} if first["outcome"] != "answer" or not writes \
        else {reference["after"]}
    steps = ("ask", "after", "consistent", "close", "reopened")
    failing = [step for step in steps if isinstance(second.get(step), str) and ": " in second[step]]
    # The first step that raised names the fault, and a reopen that raises too is one more.
    problems = [f"{step} raises {second[step][:90]}"
                for step in dict.fromkeys(failing[:1] + [s for s in failing if s == "reopened"])]
    problems = problems or [what for what, bad in (
        ("the seed does not answer", second["ask"] is not True),
        ("a count disagrees with the size", not second["consistent"]),
        ("its quads changed", second["after"] not in allowed),
        ("it reopens with other quads", second["reopened"] != second["after"]),
    ) if bad]
    if first["outcome"] == "answer":
        label = "answered right" if first["failed"] else "answered right, nothing failed"
    elif first["outcome"] == "MemoryError":
        label = "MemoryError" if problems else "MemoryError, store sound"
    else:
        label = "error " + re.sub(r"\d+", "N", first["outcome"])[:100]
    return f"{label} but {', '.join(problems)}" if problems else label


def reference(work, env, kind, name, timeout):
    """The outcome of a run that fails nothing, with the count of allocations it made; None
    when it did not answer."""
    first, second, *_ = run_child(work, env, kind, name, "nth", preload.NEVER, timeout)
    if first is None or second is None or first["outcome"] != "answer":
        return None
    return dict(first, after=second["after"])


def spread_outcomes(work, env, kind, name, mode, count, timeout):
    """The outcome of `count` children whose first failed allocations are spread over those of
    the operation, by that allocation; None when the reference run did not answer."""
    found = reference(work, env, kind, name, timeout)
    if found is None:
        return None
    return {n: outcome(found, operations.OPERATIONS[name][1],
                       run_child(work, env, kind, name, mode, n, timeout))
            for n in spread(count, found["counted"], found["counted"])}


def spread(count, k, cap):
    top = min(k, cap)
    if count >= top:
        return list(range(1, top + 1))
    return sorted({1 + round(i * (top - 1) / max(count - 1, 1)) for i in range(count)})


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--stores", default="memory,rocks")
    parser.add_argument("--modes", default="nth,from")
    parser.add_argument("--ops", default="")
    parser.add_argument("--every", action="store_true")
    parser.add_argument("--samples", type=int, default=40)
    parser.add_argument("--budget", type=float)
    parser.add_argument("--cap", type=int, default=1 << 40)
    parser.add_argument("--jobs", type=int, default=3)
    parser.add_argument("--timeout", type=float, default=60)
    parser.add_argument("--trace", action="store_true")
    parser.add_argument("--only")
    parser.add_argument("--json")
    args = parser.parse_args()
    stores = args.stores.split(",")
    modes = args.modes.split(",")
    names = [name for name in operations.OPERATIONS if re.search(args.ops, name)]
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    env = preload.environment(env)
    if args.trace:
        env["ALLOC_FAIL_TRACE"] = "1"
    if args.only:
        env["ALLOC_FAIL_ONLY"] = args.only
    started = time.monotonic()
    with tempfile.TemporaryDirectory() as work, \
            concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        operations.prepare(work)

        def run(kind, name, mode, n):
            return run_child(work, env, kind, name, mode, n, args.timeout)

        cells = [(kind, name) for kind in stores for name in names]
        references = {}
        for cell, found in zip(cells, pool.map(
                lambda cell: reference(work, env, *cell, args.timeout), cells)):
            if found is None:
                print(f"{cell}: the reference run did not answer")
                continue
            references[cell] = found
        pace = (time.monotonic() - started) * args.jobs / max(len(cells), 1)
        samples = args.samples
        if args.budget:
            samples = max(1, int(args.budget * args.jobs / pace / max(len(references) * len(modes), 1)))
        plan = [(kind, name, mode, n) for (kind, name), reference in references.items()
                for mode in modes
                for n in (range(1, min(reference["counted"], args.cap) + 1) if args.every
                          else spread(samples, reference["counted"], args.cap))]
        print(f"{len(plan)} children over {len(references)} store and operation pairs "
              f"(about {pace:.1f} s of a job each)", flush=True)
        results = list(pool.map(lambda task: (task, run(*task)), plan))
    counts = collections.Counter()
    bad = collections.defaultdict(set)
    examples = {}
    records = []
    for (kind, name, mode, n), result in results:
        label = outcome(references[(kind, name)], operations.OPERATIONS[name][1], result)
        counts[(kind, mode, label)] += 1
        records.append(dict(store=kind, operation=name, mode=mode, n=n, outcome=label))
        if label not in GOOD:
            bad[(kind, mode, label)].add(name)
            examples.setdefault(label, (kind, name, mode, n, result[3][-1500:]))
    for kind in stores:
        for mode in modes:
            total = sum(c for (k, m, _), c in counts.items() if (k, m) == (kind, mode))
            print(f"\n{kind} store, mode {mode}: {total} children")
            for (k, m, label), count in sorted(counts.items(), key=lambda item: -item[1]):
                if (k, m) == (kind, mode):
                    where = "" if label in GOOD else f"  [{', '.join(sorted(bad[(k, m, label)]))}]"
                    print(f"  {count:6d} {label}{where}")
    for label, (kind, name, mode, n, stderr) in sorted(examples.items()):
        print(f"\nexample of {label}: {kind} {name!r} {mode} {n}\n{stderr}")
    faults = sum(c for (_, _, label), c in counts.items() if label not in GOOD)
    print(f"\n{len(results) - faults} of {len(results)} children answered right or raised "
          f"MemoryError leaving the store sound; {faults} did not "
          f"({time.monotonic() - started:.0f} s)")
    if args.json:
        with open(args.json, "w") as out:
            json.dump(records, out, indent=0)


if __name__ == "__main__":
    main()
