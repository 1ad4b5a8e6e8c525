"""REGEX and REPLACE over long texts (1-4 MB literals) on the main thread, where a match must
answer Ctrl-C within 0.1 s and so runs in pieces that read the cancel flag, against the same
query on a worker thread, where no signal arrives: both run the same matchers, and only the
main thread reads the flag. Prints per case the answer's agreement, the best wall time of RUNS
runs on each thread, their ratio and, for the cases that run long enough on the main thread,
the seconds from a SIGINT sent half-way to the KeyboardInterrupt; then the worst ratio either
way and the worst latency, and REPLACE with a counted group over the same call without it at
100 kB and 400 kB. The HUGE rows prepare a huge pattern ("(a|b)" 100,000 times, which RE2
compiles in a good part of a second) over a 100 kB text and a one-letter one: their latency is
that of a signal during the preparation.

    python3 bench/query/regex_threads.py [RUNS] [--only SUBSTRING] [--issue] [--baseline PYTHON]

--issue keeps the counted repetitions of a group and of Unicode classes, REPLACE with and
without a counted group, and the replacement of a million one-letter matches (a few minutes).
--baseline runs the same rows with the interpreter of another build (its own venv's python, or
one whose PYTHONPATH finds that build's quarndb) in a child process, each row there just before
here, so that the two builds are compared in one run, interleaved.
"""
import json
import os
import random
import signal
import subprocess
import sys
import threading
import time

import quarndb

EX = "http://example.org/"


def texts():
    letters = random.Random(5)
    words = ["alpha", "beta", "gamma", "delta", "word", "query", "store", "quad", "graph",
             "Zeta", "OMEGA", "été", "straße", "über", "λόγος", "123", "4567", "a_b"]

    def prose(size):
        out, length = [], 0
        while length < size:
            w = letters.choice(words)
            sep = "\n" if letters.random() < 0.08 else " "
            out.append(w + sep)
            length += len(w) + 1
        return "".join(out)

    ab = "".join("x" if i % 1000 == 0 else letters.choice("ab") for i in range(2_000_000))
    return {
        # a and b at random, an x every 1000 letters
        "ab": ab,
        # ab over and over, 2 MB and 200 kB; 200 kB of it with a c every 10,000 letters
        "abab": "ab" * 1_000_000,
        "ab200k": "ab" * 100_000,
        "abc200k": "".join("c" if i % 10_000 == 9_999 else "ab"[i % 2] for i in range(200_000)),
        # a and b at random with a c every 10,000 letters, 100 kB and 400 kB
        "abc100k": "".join("c" if i % 10_000 == 9_999 else letters.choice("ab")
                           for i in range(100_000)),
        "abc400k": "".join("c" if i % 10_000 == 9_999 else letters.choice("ab")
                           for i in range(400_000)),
        # lines of lowercase letters without z
        "lines": "".join(letters.choice("abcdefghijklmnopqrstuvwxy") if i % 81 else "\n"
                         for i in range(1, 4_000_001)),
        # words of several scripts, spaces and line ends
        "prose": prose(3_000_000),
        # one letter over and over
        "same": "a" * 1_000_000,
        # for a huge pattern: a, b and c at random, and one letter
        "abc": "".join(letters.choice("abc") for _ in range(100_000)),
        "letter": "a",
    }


# A pattern whose preparation (RE2's compile, our program's) takes a good part of a second.
HUGE = '"' + "(a|b)" * 100_000 + '"'


# (text, call): the call's pattern and replacement are SPARQL strings (a backslash doubled).
CASES = [
    ("lines", 'REGEX(?o, "q.*z")'),
    ("lines", 'REGEX(?o, "x(ab|cd)+y")'),
    ("lines", 'REGEX(?o, "(?i)k\\\\p{Lu}+é")'),
    ("lines", 'REGEX(?o, "^[a-y]{80}z$", "m")'),
    ("lines", 'REGEX(?o, "[a-y]{200}")'),
    ("lines", 'REGEX(?o, "(a|b|c|d){40}z")'),
    ("lines", 'REGEX(?o, "z", "i")'),
    ("lines", 'REGEX(?o, "a.b.c.d", "s")'),
    ("lines", 'REGEX(?o, "a b c", "x")'),
    ("lines", 'REGEX(?o, "a.*", "q")'),
    ("lines", 'REGEX(?o, "(?s)a.*b.*zz")'),
    ("lines", 'REGEX(?o, "(?i)(\\\\p{L}+\\\\s){3}Z")'),
    ("lines", 'REGEX(?o, "([a-y]+\\\\n)+z")'),
    ("lines", 'REGEX(?o, "(?s)(.{3})+z")'),
    ("lines", 'REPLACE(?o, "(a)[^\\\\n]*(b)", "$2$1")'),
    ("lines", 'REPLACE(?o, "(?s)(k.*?q)", "[$1]")'),
    ("lines", 'REPLACE(?o, "(?s)([a-y]\\\\n[a-y])+", "-")'),
    ("lines", 'REPLACE(?o, "^(.)(.*)$", "$2$1", "m")'),
    ("lines", 'REPLACE(?o, "[aeiou]+", "V")'),
    ("lines", 'REPLACE(?o, "(ab|cd){2,}", "<$1>")'),
    ("lines", 'REPLACE(?o, "(?i)X.{0,30}Y", "")'),
    ("lines", 'REPLACE(?o, "\\\\p{L}{60}", "L")'),
    ("lines", 'REGEX(?o, "(a|b)*a(a|b){8}|.{1,3}[^c ]*b(ab*[ab]){0,2}", "s")'),
    ("lines", 'REPLACE(?o, "(a|b)*a(a|b){8}|.{1,3}[^c ]*b(ab*[ab]){0,2}", "x", "s")'),
    ("ab", 'REGEX(?o, "x[ab]*a[ab]{14}c")'),
    ("ab", 'REGEX(?o, "x(ab|ba|a|b)+a[ab]{300}c")'),
    ("ab", 'REGEX(?o, "a[ab]{14}c")'),
    ("ab", 'REGEX(?o, "[ab]{300}c")'),
    ("ab", 'REGEX(?o, "(a|b)*abbabbab(a|b)*c")'),
    ("ab", 'REGEX(?o, "((a|b)(a|b))+x")'),
    ("ab", 'REGEX(?o, "x[ab]{998}x$")'),
    ("ab", 'REGEX(?o, "(?s)x.*c")'),
    ("ab", 'REGEX(?o, "x(a|b)*(ab){300}c")'),
    ("ab", 'REGEX(?o, "[ab]+c")'),
    ("ab", 'REPLACE(?o, "(x)[ab]*a[ab]{14}(c)", "$2$1")'),
    ("ab", 'REPLACE(?o, "x[ab]+", "x")'),
    ("ab", 'REPLACE(?o, "(?s)x(.*?)x", "$1")'),
    ("ab", 'REPLACE(?o, "x([ab]{5})", "$1")'),
    ("ab", 'REPLACE(?o, "a+b+", "-")'),
    ("ab", 'REPLACE(?o, "(a|b)(a|b)(a|b)", "$3$2$1")'),
    ("ab", 'REPLACE(?o, "x[ab]{300}", "y")'),
    ("prose", 'REGEX(?o, "\\\\bquadgraph\\\\b")'),
    ("prose", 'REGEX(?o, "(?i)STRASSE")'),
    ("prose", 'REGEX(?o, "(\\\\w+\\\\s){20}zzz")'),
    ("prose", 'REGEX(?o, "\\\\p{Greek}+\\\\s+\\\\d{5}")'),
    ("prose", 'REGEX(?o, "^omega.*alpha$", "mi")'),
    ("prose", 'REGEX(?o, "[^\\\\n]{300}")'),
    ("prose", 'REGEX(?o, "(?:alpha|beta|gamma|delta|word)\\\\s+(?:store|quad)\\\\s+ZZ")'),
    ("prose", 'REGEX(?o, "(\\\\w+\\\\s)+zzz")'),
    ("prose", 'REGEX(?o, "(?s)alpha.*beta.*zzz")'),
    ("prose", 'REGEX(?o, "(?i)(\\\\p{L}+\\\\s+)+ZZZ")'),
    ("prose", 'REGEX(?o, "(?s)(\\\\p{Greek}|\\\\d)+.{50}q{3}")'),
    ("prose", 'REPLACE(?o, "(\\\\w+) (\\\\w+)", "$2 $1")'),
    ("prose", 'REPLACE(?o, "(?s)(word)(.*?)(graph)", "$3$2$1")'),
    ("prose", 'REPLACE(?o, "(?s)(\\\\w+\\\\s+){4}", "|")'),
    ("prose", 'REPLACE(?o, "\\\\s+", " ")'),
    ("prose", 'REPLACE(?o, "(?i)(été|über)", "[$1]")'),
    ("prose", 'REPLACE(?o, "\\\\d+", "#", "q")'),
    ("prose", 'REPLACE(?o, "\\\\p{Lu}\\\\p{Ll}*", "C")'),
    ("prose", 'REPLACE(?o, "word .* word", "w", "s")'),
    ("same", 'REGEX(?o, "b")'),
    ("same", 'REGEX(?o, "a*b")'),
    ("same", 'REGEX(?o, "(a|aa)+b")'),
    ("same", 'REPLACE(?o, "a", "b")'),
    ("same", 'REPLACE(?o, "(a)(a)?", "$2$1")'),
    ("letter", 'REGEX(?o, HUGE)'),
    ("abc", 'REGEX(?o, HUGE)'),
    ("abc", 'REPLACE(?o, HUGE, "x")'),
]

# Counted repetitions of a class, up to the engine's largest count (1000): the states of the
# main thread's matcher grow by one thread per letter until the count is reached.
COUNTS = (100, 300, 500, 800, 900, 1000)
CASES += [(text, f'REGEX(?o, "{pattern}")') for text in ("abab", "ab200k") for k in COUNTS
          for pattern in (f"[ab]{{{k}}}c", f"(?:[ab]){{{k}}}c")]
CASES += [("abab", 'REGEX(?o, "[ab]{1000}c", "i")'), ("abab", 'REGEX(?o, "[ab]{1000}c", "s")'),
          ("abab", 'REGEX(?o, "\\\\pL{400}c")'), ("abab", 'REPLACE(?o, "[ab]{1000}c", "y")'),
          ("ab", 'REGEX(?o, "[ab]{999}x")'), ("ab", 'REPLACE(?o, "(?:[ab]){999}x", "y")')]
# Counts that add up past 1000: windows still cut past the longest match (1200), or none (1300);
# and REPLACE with groups over text the pattern matches now and then.
CASES += [("ab200k", 'REPLACE(?o, "[ab]{1000}[ab]{200}c", "y")'),
          ("ab200k", 'REGEX(?o, "[ab]{1000}[ab]{300}c")'),
          ("ab200k", 'REPLACE(?o, "[ab]{1000}[ab]{300}c", "y")'),
          ("abc200k", 'REPLACE(?o, "(a)[ab]{1000}[ab]{300}c", "$1")'),
          ("abc200k", 'REPLACE(?o, "([ab]{1000}[ab]{200})c", "$1")')]
# Counted repetitions of a group and of Unicode classes over text they match, and a counted
# group in REPLACE, against the same call without the group: linear in the text.
COUNTED_GROUPS = [(text, f'REGEX(?o, "{pattern}")') for text in ("abab", "ab200k")
                  for pattern in ("([ab]){900}c", "(a|b){900}c", "([ab]){1000}c", "\\\\pL{100}c",
                                  "\\\\pL{300}c", "[\\\\pL\\\\pN]{100}c")]
GROUPED = 'REPLACE(?o, "(a|b){800}c", "$1")'
UNGROUPED = 'REPLACE(?o, "(?:a|b){800}c", "y")'
GROUPED_REPLACES = [(text, call) for text in ("abc100k", "abc400k") for call in (GROUPED, UNGROUPED)]
CASES += COUNTED_GROUPS + GROUPED_REPLACES
# The rows --issue keeps: those two, and a million matches of one letter.
ISSUE = [("same", 'REPLACE(?o, "a", "b")'), *COUNTED_GROUPS, *GROUPED_REPLACES]


def query_of(name, call):
    call = call.replace("HUGE", HUGE)
    if call.startswith("REPLACE"):
        return (f"SELECT (STRLEN(?r) AS ?n) (MD5(?r) AS ?h) WHERE {{ <{EX}{name}> <{EX}text> ?o "
                f"BIND({call} AS ?r) }}")
    return f"SELECT ({call} AS ?n) (0 AS ?h) WHERE {{ <{EX}{name}> <{EX}text> ?o }}"


def answer(store, query):
    rows = store.query(query)
    return tuple(rows[0].term(v) for v in ("n", "h")) if rows else None


def timed(store, query):
    start = time.perf_counter()
    value = answer(store, query)
    return value, time.perf_counter() - start


def on_worker(store, query):
    out = []
    thread = threading.Thread(target=lambda: out.append(timed(store, query)))
    thread.start()
    thread.join()
    return out[0]


def interrupt_latency(store, query, after):
    """Seconds from a SIGINT sent `after` seconds into the query to its KeyboardInterrupt;
    nothing when the query ended first."""
    sent = []

    def send():
        sent.append(time.perf_counter())
        os.kill(os.getpid(), signal.SIGINT)

    timer = threading.Timer(after, send)
    timer.start()
    try:
        answer(store, query)
    except KeyboardInterrupt:
        return time.perf_counter() - sent[0]
    finally:
        timer.cancel()
    timer.join()
    return None


def measure(store, name, call, runs):
    """One row: the answers' agreement, the best times on each thread, the latency (or None)."""
    query = query_of(name, call)
    main_times, worker_times, same, value = [], [], True, None
    for _ in range(runs):
        value, main_time = timed(store, query)
        worker_value, worker_time = on_worker(store, query)
        same = same and value == worker_value
        main_times.append(main_time)
        worker_times.append(worker_time)
    main_best, worker_best = min(main_times), min(worker_times)
    latency = interrupt_latency(store, query, main_best / 2) if main_best > 0.05 else None
    return {"same": same, "main": main_best, "worker": worker_best, "latency": latency,
            "answer": repr(value)}


def filled_store():
    store = quarndb.Store()
    for name, text in texts().items():
        store.add(f"{EX}{name}", f"{EX}text", text)
    return store


def serve(runs):
    """The child of --baseline: measures the row of each index read from stdin."""
    store = filled_store()
    print(f"ready {quarndb.__file__} {quarndb.__version__}", flush=True)
    for line in sys.stdin:
        name, call = CASES[int(line)]
        print(json.dumps(measure(store, name, call, runs)), flush=True)


def main():
    args = sys.argv[1:]
    only = None
    if "--only" in args:
        at = args.index("--only")
        only = args[at + 1]
        del args[at:at + 2]
    baseline = None
    if "--baseline" in args:
        at = args.index("--baseline")
        baseline = args[at + 1]
        del args[at:at + 2]
    issue = "--issue" in args
    if issue:
        args.remove("--issue")
    serving = "--serve" in args
    if serving:
        args.remove("--serve")
    runs = int(args[0]) if args else 3
    if serving:
        return serve(runs)
    rows = [i for i, case in enumerate(CASES) if (not issue or case in ISSUE)
            and (not only or only in case[1])]
    builds = ["this"]
    child = None
    if baseline:
        builds.insert(0, "baseline")
        child = subprocess.Popen([baseline, os.path.abspath(__file__), str(runs), "--serve"],
                                 stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    store = filled_store()
    if child:
        ready = child.stdout.readline().split(maxsplit=1)
        if ready[:1] != ["ready"]:
            sys.exit("the baseline's child did not start")
        print(f"baseline: {ready[1].strip()}")
    print(f"this: {quarndb.__file__} {quarndb.__version__}")
    print(f"best of {runs} runs, wall seconds; latency: SIGINT half-way on the main thread; "
          f"load average {os.getloadavg()[0]:.2f}")
    print(f"{'text':6} {'call':62} {'build':8} {'same':>4} {'main':>8} {'worker':>8} {'ratio':>6} "
          f"{'latency':>8}")
    worst = {build: (0.0, 0.0) for build in builds}
    figures = {}
    for i in rows:
        name, call = CASES[i]
        for build in builds:
            if build == "baseline":
                child.stdin.write(f"{i}\n")
                child.stdin.flush()
                f = json.loads(child.stdout.readline())
            else:
                f = measure(store, name, call, runs)
            figures[(build, name, call)] = f
            ratio = f["main"] / max(f["worker"], 1e-4)
            either = max(ratio, f["worker"] / max(f["main"], 1e-4))
            worst_ratio, worst_latency = worst[build]
            worst[build] = (max(worst_ratio, either), max(worst_latency, f["latency"] or 0.0))
            same = "yes" if f["same"] else "NO"
            if build == "this" and baseline and f["answer"] != figures[("baseline", name, call)]["answer"]:
                same += "!"  # the builds' answers differ
            shown = f"{f['latency']:8.3f}" if f["latency"] is not None else f"{'-':>8}"
            print(f"{name:6} {call[:62]:62} {build:8} {same:>4} {f['main']:8.3f} {f['worker']:8.3f} "
                  f"{ratio:6.1f} {shown}", flush=True)
    if child:
        child.stdin.close()
        child.wait()
    for build in builds:
        line = f"{build}: worst ratio either way {worst[build][0]:.1f}, worst interrupt latency {worst[build][1]:.3f} s"
        grouped = [figures.get((build, text, call)) for text in ("abc100k", "abc400k")
                   for call in (GROUPED, UNGROUPED)]
        if all(grouped):
            line += "; REPLACE with a counted group over without, main/worker: " + ", ".join(
                f"{size} {g['main'] / u['main']:.1f}/{g['worker'] / u['worker']:.1f}"
                for size, g, u in (("100 kB", *grouped[:2]), ("400 kB", *grouped[2:])))
        print(line)
    print(f"load average {os.getloadavg()[0]:.2f}")


if __name__ == "__main__":
    main()
