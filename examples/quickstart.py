"""Quickstart: add a few quads to an in-memory store, query them, and see a policy at work;
then load the bundled sample catalogue, query it and change it with an update."""
from pathlib import Path
from typing import cast

import quarndb
from quarndb import Policy, Principal, QuerySolution, Store

EX = "https://example.org/"

print(f"quarndb {quarndb.__version__}")
print(f"persistent stores: {'yes' if quarndb.has_rocksdb() else 'no'}")

with Store() as store:
    store.add(EX + "people/ada", EX + "name", "Ada Lovelace")
    store.add(EX + "people/ada", EX + "born", 1815)
    store.add(EX + "people/ada", EX + "salary", 4200.5)
    store.add(EX + "people/ada", EX + "knows", f"<{EX}people/charles>")
    store.add(EX + "people/charles", EX + "name", "Charles Babbage", EX + "graphs/public")
    print(store)
    print("named graphs:", store.named_graphs())

    # query gives rows for SELECT, a bool for ASK, N-Triples lines for CONSTRUCT: the query's
    # text says which, so a typed caller narrows the result.
    rows = store.query(f"SELECT ?p ?o WHERE {{ <{EX}people/ada> ?p ?o }} ORDER BY ?p")
    for row in cast(list[QuerySolution], rows):
        print(f"  {row['p']:<32} {row['o']!r:<30} {row.term('o')}")

    print("ASK born before 1900:",
          store.query(f"ASK {{ ?s <{EX}born> ?year FILTER(?year < 1900) }}"))
    print("CONSTRUCT:",
          store.query(f"CONSTRUCT {{ ?s <{EX}label> ?n }} WHERE {{ ?s <{EX}name> ?n }}"))

    # Salaries are for HR only: everyone else gets the answer without them.
    policy = Policy().deny_predicate(EX + "salary", except_role="hr")
    everything = f"SELECT ?p WHERE {{ <{EX}people/ada> ?p ?o }} ORDER BY ?p"
    for who in (Principal(EX + "people/visitor"), Principal(EX + "people/hr", roles=["hr"])):
        visible = cast(list[QuerySolution], store.query(everything, principal=who, policy=policy))
        print(f"{who!r} sees {len(visible)} predicates")

# Load the bundled library catalogue, ask about it, change it with an update, ask again.
SAMPLE = Path(__file__).with_name("sample.ttl")
with Store() as library:
    print(f"loaded {library.load(str(SAMPLE))} quads from {SAMPLE.name}")
    books = f"""PREFIX ex: <{EX}>
        SELECT ?title ?year ?copies WHERE {{ ?book ex:title ?title ; ex:published ?year ;
                                                   ex:copies ?copies }} ORDER BY ?year"""
    for row in cast(list[QuerySolution], library.query(books)):
        print(f"  {row['year']}  {row['title']:<42} copies: {row['copies']}")

    # A loan takes one copy of every book that has any; a new book arrives.
    counts = library.update(f"""PREFIX ex: <{EX}>
        DELETE {{ ?book ex:copies ?n }} INSERT {{ ?book ex:copies ?left }}
        WHERE {{ ?book ex:copies ?n FILTER(?n > 0) BIND(?n - 1 AS ?left) }} ;
        INSERT DATA {{ ex:book4 ex:title "Experimental Researches in Electricity" ;
                               ex:published 1839 ; ex:copies 3 }}""")
    print("update:", counts)
    for row in cast(list[QuerySolution], library.query(books)):
        print(f"  {row['year']}  {row['title']:<42} copies: {row['copies']}")
