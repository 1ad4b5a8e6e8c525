"""REGEX and REPLACE with large counted repetitions (of a group, of Unicode classes) over texts
they match: the same answers on the main thread, where a signal must stop a long match, and
on another thread, and the answers a plain reading of the pattern gives."""
import random
import threading
import time

import pytest

import quarndb

EX = "http://example.org/"


def letters_with_c(size, every, seed):
    """a and b at random, a c every `every` letters."""
    pick = random.Random(seed)
    return "".join("c" if i % every == every - 1 else pick.choice("ab") for i in range(size))


TEXTS = {"sparse": letters_with_c(30_000, 3_000, 1), "dense": letters_with_c(30_000, 500, 2)}


def counted_matches(text, count):
    """The spans of the leftmost-first matches of `count` a-or-b letters then a c, in order."""
    spans, end = [], 0
    for at, letter in enumerate(text):
        if letter == "c" and at - count >= end and "c" not in text[at - count:at]:
            spans.append((at - count, at + 1))
            end = at + 1
    return spans


def replaced(text, count, rewrite):
    """REPLACE(text, "(a|b){count}c", rewrite) for "$1" (the last letter the group took) or
    for a rewrite without a group reference."""
    out, last = [], 0
    for begin, end in counted_matches(text, count):
        out += [text[last:begin], text[end - 2] if rewrite == "$1" else rewrite]
        last = end
    return "".join(out) + text[last:]


@pytest.fixture(scope="module")
def store():
    store = quarndb.Store()
    for name, text in TEXTS.items():
        store.add(f"{EX}{name}", f"{EX}text", text)
    return store


def answer(store, name, call):
    rows = store.query(f"SELECT ({call} AS ?r) WHERE {{ <{EX}{name}> <{EX}text> ?o }}")
    return rows[0]["r"]


def on_worker(function):
    out = []
    thread = threading.Thread(target=lambda: out.append(function()))
    thread.start()
    thread.join()
    return out[0]


# The pattern as a SPARQL string (a backslash doubled), and the count of letters before the c.
COUNTED = [('([ab]){900}c', 900), ('(a|b){900}c', 900), ('([ab]){1000}c', 1000),
           ('\\\\pL{100}c', 100), ('\\\\pL{300}c', 300), ('[\\\\pL\\\\pN]{100}c', 100),
           ('(?:[ab]){800}c', 800)]


@pytest.mark.parametrize("name", sorted(TEXTS))
@pytest.mark.parametrize("pattern,count", COUNTED)
def test_a_counted_repetition_answers_alike_on_every_thread(store, name, pattern, count):
    call = f'REGEX(?o, "{pattern}")'
    main = answer(store, name, call)
    assert on_worker(lambda: answer(store, name, call)) == main
    assert main is bool(counted_matches(TEXTS[name], count))


@pytest.mark.parametrize("name", sorted(TEXTS))
@pytest.mark.parametrize("pattern,count,rewrite", [("(a|b){800}c", 800, "$1"),
                                                   ("([ab]){100}c", 100, "$1"),
                                                   ("(?:a|b){800}c", 800, "y")])
def test_a_replace_with_a_counted_group_answers_alike_on_every_thread(store, name, pattern,
                                                                      count, rewrite):
    call = f'REPLACE(?o, "{pattern}", "{rewrite}")'
    main = answer(store, name, call)
    assert on_worker(lambda: answer(store, name, call)) == main
    assert main == replaced(TEXTS[name], count, rewrite)


def best_time(function, runs=2):
    """The best wall time of `runs` calls of function() on this thread and on another."""
    def timed():
        started = time.perf_counter()
        function()
        return time.perf_counter() - started

    return min(timed() for _ in range(runs)), min(on_worker(timed) for _ in range(runs))


@pytest.fixture(scope="module")
def long_texts():
    """200 kB of a and b; 400 kB of them with a c every 10,000 letters."""
    store = quarndb.Store()
    pick = random.Random(3)
    store.add(f"{EX}long", f"{EX}text", "".join(pick.choice("ab") for _ in range(200_000)))
    store.add(f"{EX}sparse", f"{EX}text", letters_with_c(400_000, 10_000, 4))
    return store


# Neither thread takes more than a few times as long as the other (a bound that holds on a
# loaded machine): one of them used to take 17 to 300 times as long, with RE2 building its
# automaton's states again and again.
@pytest.mark.serial
@pytest.mark.parametrize("pattern", [pattern for pattern, _ in COUNTED])
def test_a_counted_repetition_costs_alike_on_every_thread(long_texts, pattern):
    call = f'REGEX(?o, "{pattern}")'
    main, worker = best_time(lambda: answer(long_texts, "long", call))
    assert answer(long_texts, "long", call) is False
    assert worker < 5 * main + 0.5 and main < 5 * worker + 0.5, (main, worker)


@pytest.mark.serial
def test_a_replace_with_a_counted_group_costs_about_what_one_without_does(long_texts):
    """The group's letter is found inside each match: a search with the group over the text
    between two matches made the call grow with the square of the text (hundreds of times the
    call without the group at 400 kB), on both threads."""
    grouped = best_time(lambda: answer(long_texts, "sparse", 'REPLACE(?o, "(a|b){800}c", "$1")'))
    plain = best_time(lambda: answer(long_texts, "sparse", 'REPLACE(?o, "(?:a|b){800}c", "y")'))
    for with_group, without in zip(grouped, plain):
        assert with_group < 20 * without + 0.5, (grouped, plain)
