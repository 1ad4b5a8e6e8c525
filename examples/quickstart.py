"""Quickstart: add a few quads to an in-memory store, query them, and see a policy at work."""
import quarndb
from quarndb import Policy, Principal, Store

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

    for row in store.query(f"SELECT ?p ?o WHERE {{ <{EX}people/ada> ?p ?o }} ORDER BY ?p"):
        print(f"  {row['p']:<32} {row['o']!r:<30} {row.term('o')}")

    print("ASK born before 1900:",
          store.query(f"ASK {{ ?s <{EX}born> ?year FILTER(?year < 1900) }}"))
    print("CONSTRUCT:",
          store.query(f"CONSTRUCT {{ ?s <{EX}label> ?n }} WHERE {{ ?s <{EX}name> ?n }}"))

    # Salaries are for HR only: everyone else gets the answer without them.
    policy = Policy().deny_predicate(EX + "salary", except_role="hr")
    everything = f"SELECT ?p WHERE {{ <{EX}people/ada> ?p ?o }} ORDER BY ?p"
    for who in (Principal(EX + "people/visitor"), Principal(EX + "people/hr", roles=["hr"])):
        visible = [row["p"] for row in store.query(everything, principal=who, policy=policy)]
        print(f"{who!r} sees {len(visible)} predicates")
