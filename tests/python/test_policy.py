"""Policy and Principal: the builder's values and what they let a principal see."""
import pytest

import quarndb
from quarndb import Policy, Principal
from conftest import EX, kept_unchanged

PUBLIC = EX + "graphs/public"
REVIEWS = EX + "graphs/reviews"
SALARY = EX + "salary"
NAME = EX + "name"

ALL_NAMED = "SELECT ?g ?s ?p ?o WHERE { GRAPH ?g { ?s ?p ?o } }"
ALL_DEFAULT = "SELECT ?s ?p ?o WHERE { ?s ?p ?o }"


@pytest.fixture(scope="module")
def company(make_shared_store):
    """Filled once per kind of store: every test here only reads."""
    store = make_shared_store()
    store.add(EX + "ada", NAME, "Ada")
    store.add(EX + "ada", SALARY, 100)
    store.add(EX + "ada", NAME, "Ada", PUBLIC)
    store.add(EX + "ada", EX + "rating", 5, REVIEWS)
    with kept_unchanged(store):
        yield store


def seen(store, query=ALL_DEFAULT, **kwargs):
    """The set of (predicate, object) pairs, or (graph, predicate), that the query shows."""
    rows = store.query(query, **kwargs)
    if "g" in (rows[0].variables if rows else []):
        return {(r["g"], r["p"]) for r in rows}
    return {(r["p"], r["o"]) for r in rows}


def test_reprs():
    assert repr(Policy()) == "Policy(...)"
    assert repr(Policy.deny_all().fail_closed()) == "Policy(...)"
    anonymous = 'Principal("urn:quarn:principal:anonymous")'
    assert repr(Principal()) == repr(Principal.anonymous()) == anonymous
    assert repr(Principal(EX + "ada", roles=("hr",), clearance=3)) == f'Principal("{EX}ada")'


def test_builder_never_changes_its_receiver(company):
    base = Policy.deny_all()
    granted = base.allow_graph(PUBLIC)
    assert granted is not base and type(granted) is Policy
    assert seen(company, ALL_NAMED, policy=granted) == {(PUBLIC, NAME)}
    assert seen(company, ALL_NAMED, policy=base) == set()
    # deny_all through an instance starts afresh.
    assert seen(company, ALL_NAMED, policy=granted.deny_all()) == set()


def test_deny_all_and_grants(company):
    assert seen(company, policy=Policy.deny_all()) == set()
    assert seen(company, policy=Policy.deny_all().allow_predicate(NAME)) == {(NAME, "Ada")}
    with pytest.raises(quarndb.QuarnError, match="access denied by policy$"):
        company.query(ALL_DEFAULT, policy=Policy.deny_all().fail_closed())


@pytest.mark.parametrize("except_role, roles, sees_salary", [
    (None, None, False),
    (None, ["hr"], False),
    ("hr", None, False),
    ("hr", ["b", "hr", "b"], True),
    ("hr", ["HR"], False),
    ("", None, False),
    ("", [""], True),
])
def test_deny_predicate_with_an_exempt_role(company, except_role, roles, sees_salary):
    policy = Policy().deny_predicate(SALARY, except_role=except_role)
    expected = {(NAME, "Ada")} | ({(SALARY, 100)} if sees_salary else set())
    assert seen(company, policy=policy, principal=Principal(roles=roles)) == expected


def test_fail_closed_raises_where_filtering_hides(company):
    policy = Policy().deny_predicate(SALARY)
    assert seen(company, policy=policy) == {(NAME, "Ada")}
    for query in (ALL_DEFAULT, ALL_DEFAULT + " ORDER BY ?o LIMIT 5",
                  f"ASK {{ ?s <{SALARY}> ?o }}"):
        with pytest.raises(quarndb.QuarnError, match="access denied by policy$") as info:
            company.query(query, policy=policy.fail_closed())
        assert not isinstance(info.value, quarndb.PolicyError)
    # A query that meets no refused quad still answers.
    assert company.query(f"SELECT ?o WHERE {{ ?s <{NAME}> ?o }}",
                         policy=policy.fail_closed())[0]["o"] == "Ada"


@pytest.mark.parametrize("level, clearance, sees_reviews", [
    (0, None, True),
    (3, None, False),
    (3, 2, False),
    (3, 3, True),
    (3, 65535, True),
    (1, 0, False),
    (0, 0, True),
])
def test_label_graph_against_clearance(company, level, clearance, sees_reviews):
    policy = Policy().label_graph(REVIEWS, level)
    expected = {(PUBLIC, NAME)} | ({(REVIEWS, EX + "rating")} if sees_reviews else set())
    assert seen(company, ALL_NAMED, policy=policy,
                principal=Principal(clearance=clearance)) == expected


@pytest.mark.parametrize("clearance, count", [(None, 0), (2, 0), (3, 1), (4, 1)])
def test_count_over_a_labelled_graph(company, clearance, count):
    query = f"SELECT (COUNT(*) AS ?n) WHERE {{ GRAPH <{REVIEWS}> {{ ?s ?p ?o }} }}"
    [row] = company.query(query, policy=Policy().label_graph(REVIEWS, 3),
                          principal=Principal(clearance=clearance))
    assert row["n"] == count


def test_two_labels_on_one_graph_both_apply(company):
    policy = Policy().label_graph(REVIEWS, 1).label_graph(REVIEWS, 4)
    assert seen(company, ALL_NAMED, policy=policy, principal=Principal(clearance=3)) == {
        (PUBLIC, NAME)}


def test_one_policy_and_principal_serve_many_requests(company):
    policy = Policy().deny_predicate(SALARY, except_role="hr")
    hr = Principal(EX + "hr", roles=["hr"])
    for _ in range(3):
        assert (SALARY, 100) in seen(company, policy=policy, principal=hr)
        assert (SALARY, 100) not in seen(company, policy=policy)
