"""REGEX and REPLACE over long texts (2 MB literals) with patterns that have an unbounded
repetition inside, which no window can bound: patterns RE2's automaton runs quickly and
patterns where it gives up and simulates the program. Prints per query the answer and the
median wall time of RUNS runs in milliseconds. With --against DIR, runs the same in a
process that imports quarndb from DIR (another build) and prints the two side by side.

    python3 bench/query/long_matches.py [RUNS] [--against DIR]
"""
import os
import random
import statistics
import subprocess
import sys
import time

import quarndb

SIZE = 2_000_000
EX = "http://example.org/"


def texts():
    letters = random.Random(1)
    # lines of lowercase letters without z (the quick texts)
    lines = "".join(letters.choice("abcdefghijklmnopqrstuvwxy") if i % 81 else "\n"
                    for i in range(1, SIZE + 1))
    # a and b at random, an x every 1000 letters (the slow ones: 2^15 states past each x)
    ab = "".join("x" if i % 1000 == 0 else letters.choice("ab") for i in range(SIZE))
    return {"lines": lines, "ab": ab}


QUERIES = [
    ("lines", 'REGEX(?o, "q.*z")'),
    ("lines", 'REGEX(?o, "x(ab|cd)+y")'),
    ("lines", 'REGEX(?o, "(?i)k\\\\p{Lu}+é")'),
    ("lines", 'REPLACE(?o, "(a)[^\\\\n]*(b)", "$2$1")'),
    ("ab", 'REGEX(?o, "x[ab]*a[ab]{14}c")'),
    ("ab", 'REGEX(?o, "x(ab|ba|a|b)+a[ab]{300}c")'),
    ("ab", 'REPLACE(?o, "(x)[ab]*a[ab]{14}(c)", "$2$1")'),
]


def measure(runs):
    store = quarndb.Store()
    for name, text in texts().items():
        store.add(f"{EX}{name}", f"{EX}text", text)
    results = []
    for name, call in QUERIES:
        query = (f"SELECT (STRLEN(STR({call})) AS ?n) WHERE {{ <{EX}{name}> <{EX}text> ?o }}"
                 if call.startswith("REPLACE") else
                 f"SELECT (COUNT(*) AS ?n) WHERE {{ <{EX}{name}> <{EX}text> ?o FILTER({call}) }}")
        times = []
        answer = None
        for _ in range(runs):
            start = time.perf_counter()
            answer = store.query(query)[0].term("n").split('"')[1]
            times.append((time.perf_counter() - start) * 1000)
        results.append((name, call, answer, statistics.median(times)))
    return results


def main():
    args = sys.argv[1:]
    against = None
    if "--against" in args:
        at = args.index("--against")
        against = args[at + 1]
        del args[at:at + 2]
    runs = int(args[0]) if args else 3
    if os.environ.get("LONG_MATCHES_CHILD"):
        for row in measure(runs):
            print("\t".join(str(x) for x in row))
        return
    rows = measure(runs)
    other = None
    if against:
        env = dict(os.environ, PYTHONPATH=against, LONG_MATCHES_CHILD="1")
        out = subprocess.run([sys.executable, __file__, str(runs)], env=env, check=True,
                             capture_output=True, text=True).stdout
        other = [line.split("\t") for line in out.splitlines()]
    print(f"{'text':6} {'call':48} {'answer':>8} {'ms':>9}" + (f" {'against':>9}" if other else ""))
    for i, (name, call, answer, ms) in enumerate(rows):
        line = f"{name:6} {call:48} {answer:>8} {ms:9.1f}"
        if other:
            line += f" {float(other[i][3]):9.1f}" + ("" if other[i][2] == answer else "  (answer differs)")
        print(line)


if __name__ == "__main__":
    main()
