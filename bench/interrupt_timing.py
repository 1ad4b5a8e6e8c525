"""Ctrl-C latency: the seconds from a SIGINT, sent by another process at a random moment of a
request, to the KeyboardInterrupt in the process that runs it. The machinery that
bench/shacl/interrupt_latency.py and bench/query/interrupt_latency.py share.

The measuring process starts a child (a command that ends in serve()), which runs the request
once to warm up and once timed, and prints the timed length. Then, per signal, the child runs
the request again, and the measuring process sends SIGINT at a moment drawn evenly from that
length. The child's SIGINT handler raises only while a request runs; a request that ended before
its signal is not counted (a missed one) and is drawn again. After each run the child checks
that no thread it started is left, lets the caller restore what a finished request changed, and
compares the caller's check of the store with the one taken before the first signal. Both
processes read the one monotonic clock."""
import argparse
import json
import os
import signal
import statistics
import subprocess
import sys
import time


def common_parser(doc):
    """The options both benchmarks take: the work folder, the signals per cell, the stores, the
    seed of the moments, --each; and the child's own."""
    parser = argparse.ArgumentParser(description=doc.split("\n\n")[0])
    parser.add_argument("--work", default=None)
    parser.add_argument("--signals", type=int, default=30)
    parser.add_argument("--stores", default="memory,rocks")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--each", action="store_true", help="every latency on stderr")
    parser.add_argument("--child", action="store_true", help=argparse.SUPPRESS)
    for hidden in ("--store", "--data", "--rocks"):
        parser.add_argument(hidden, help=argparse.SUPPRESS)
    return parser


def threads():
    return set(os.listdir("/proc/self/task"))


def serve(run, restore=lambda interrupted: None, check=lambda: None, first=None):
    """The child's side: run() is the request; restore(interrupted) puts back what a run that
    ended (or a part that an interrupted one keeps) changed; check() answers what must be equal
    after every run. `first` adds to the first line printed."""
    running = False

    def on_sigint(signum, frame):
        if running:
            raise KeyboardInterrupt

    signal.signal(signal.SIGINT, on_sigint)
    run()  # the first, longer than the next
    restore(False)
    start = time.monotonic()
    run()
    length = time.monotonic() - start
    restore(False)
    reference = check()
    print(json.dumps({"length": length, **(first or {})}), flush=True)
    before = threads()
    for line in sys.stdin:
        if line.strip() != "go":
            break
        answer = {}
        running = True
        try:
            # A signal sent as soon as the start is read may land while it is printed.
            print(json.dumps({"start": time.monotonic()}), flush=True)
            run()
        except KeyboardInterrupt:
            answer["caught"] = time.monotonic()
        finally:
            running = False
        # The threads a request starts are joined before it returns.
        answer["left"] = len(threads() - before)
        restore("caught" in answer)
        found = check()
        answer["wrong"] = found != reference
        if answer["wrong"]:
            print(f"wrong after a run ({'interrupted' if 'caught' in answer else 'ended'}): "
                  f"{found!r}, where the first run left {reference!r}", file=sys.stderr, flush=True)
        print(json.dumps(answer), flush=True)


def read_answer(process):
    line = process.stdout.readline()
    if not line:
        sys.exit("the child failed (its errors are above)")
    return json.loads(line)


def measure(command, signals, draw, each=False):
    """Starts `command` (a child that calls serve()) and interrupts it `signals` times; returns
    the first line's fields with the latencies and the counts of missed signals, threads left
    and wrong checks."""
    process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    first = read_answer(process)
    length = first["length"]
    latencies, missed, left, wrong = [], 0, 0, 0
    while len(latencies) < signals:
        process.stdin.write("go\n")
        process.stdin.flush()
        started = read_answer(process)["start"]
        wait = started + draw.uniform(0.0, length) - time.monotonic()
        if wait > 0:
            time.sleep(wait)
        sent = time.monotonic()
        os.kill(process.pid, signal.SIGINT)  # taskset runs the child in its own process
        answer = read_answer(process)
        left = max(left, answer["left"])
        wrong += answer["wrong"]
        if "caught" in answer:
            latencies.append(answer["caught"] - sent)
            if each:
                print(f"  signal {sent - started:.3f}s into the request: {latencies[-1]:.3f}s",
                      file=sys.stderr, flush=True)
        else:
            missed += 1
    process.stdin.close()
    process.wait()
    return {**first, "latencies": latencies, "missed": missed, "left": left, "wrong": wrong}


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(fraction * len(ordered)))]


def load_average():
    return " ".join(f"{x:.2f}" for x in os.getloadavg())


HEADER = f"{'length':>7} {'median':>7} {'p95':>7} {'max':>7} {'missed':>6} {'left':>4} {'wrong':>5}"


def row(result):
    """The figures of one measured cell, under HEADER."""
    lat = result["latencies"]
    return (f"{result['length']:6.2f}s {statistics.median(lat):6.3f}s "
            f"{percentile(lat, 0.95):6.3f}s {max(lat):6.3f}s {result['missed']:>6} "
            f"{result['left']:>4} {result['wrong']:>5}")
