"""Store.query: the answer by query form, QuerySolution rows, and base IRIs."""
import datetime
import itertools

import pytest

import quarndb
from conftest import EX, kept_unchanged


def fill_people(store):
    store.add(EX + "ada", EX + "name", "Ada")
    store.add(EX + "ada", EX + "age", 36)
    store.add(EX + "bob", EX + "name", "Bob")
    return store


@pytest.fixture(scope="module")
def people(make_shared_store):
    """Filled once per kind of store, for the tests that only read."""
    with kept_unchanged(fill_people(make_shared_store())) as store:
        yield store


def test_select_rows_in_engine_order(people):
    rows = people.query(
        f"SELECT ?s ?age WHERE {{ ?s <{EX}name> ?n OPTIONAL {{ ?s <{EX}age> ?age }} }} ORDER BY ?s")
    assert [row.to_dict() for row in rows] == [
        {"s": EX + "ada", "age": 36},
        {"s": EX + "bob", "age": None},
    ]
    assert all(row.variables == ["s", "age"] for row in rows)


def test_empty_answers(people):
    assert people.query(f"SELECT ?s WHERE {{ ?s <{EX}none> ?o }}") == []
    assert people.query(f"ASK {{ ?s <{EX}none> ?o }}") is False
    assert people.query(f"ASK {{ ?s <{EX}age> 36 }}") is True
    assert people.query(f"CONSTRUCT {{ ?s ?p ?o }} WHERE {{ ?s <{EX}none> ?o }}") == []


@pytest.mark.parametrize("query", [
    "SELECT ?v WHERE { VALUES ?v { } }",
    "SELECT * WHERE { } VALUES () { }",
    f"SELECT * WHERE {{ ?s <{EX}name> ?n }} VALUES ?s {{ }}",
    f"CONSTRUCT {{ ?s ?p ?o }} WHERE {{ ?s ?p ?o VALUES ?o {{ }} }}",
])
def test_an_empty_values_block_matches_nothing(people, query):
    assert people.query(query) == []
    assert people.query(query.replace("SELECT ?v", "ASK").replace("SELECT *", "ASK")
                        .replace("CONSTRUCT { ?s ?p ?o }", "ASK")) is False


def test_construct_gives_ntriples_without_full_stop(people):
    assert people.query(
        f"CONSTRUCT {{ ?s <{EX}label> ?n }} WHERE {{ ?s <{EX}name> ?n }} ORDER BY ?n") == [
        f'<{EX}ada> <{EX}label> "Ada"',
        f'<{EX}bob> <{EX}label> "Bob"',
    ]


def test_construct_keeps_duplicates_and_rdf12_forms(store):
    store.add(EX + "s", EX + "p", 1)
    store.add(EX + "s", EX + "p", 2)
    triples = store.query(
        f'CONSTRUCT {{ <{EX}s> <{EX}q> <<( <{EX}a> <{EX}b> "c"@en--rtl )>> }} '
        f"WHERE {{ ?s <{EX}p> ?o }}")
    assert len(triples) in (1, 2)  # the engine may merge a graph's equal triples
    assert set(triples) == {f'<{EX}s> <{EX}q> <<( <{EX}a> <{EX}b> "c"@en--rtl )>>'}


def test_default_graph_and_graph_patterns(store):
    store.add(EX + "s", EX + "p", "default")
    store.add(EX + "s", EX + "p", "named", EX + "g")
    assert [r["o"] for r in store.query("SELECT ?o WHERE { ?s ?p ?o }")] == ["default"]
    assert [r.to_dict() for r in store.query("SELECT ?g ?o WHERE { GRAPH ?g { ?s ?p ?o } }")] == [
        {"g": EX + "g", "o": "named"}]


def test_base_iri_resolves_relative_iris(people):
    rows = people.query("SELECT ?n WHERE { <ada> <name> ?n }", base_iri=EX)
    assert [row["n"] for row in rows] == ["Ada"]
    with pytest.raises(quarndb.SyntaxError, match="relative IRI"):
        people.query("SELECT ?n WHERE { <ada> <name> ?n }", base_iri=None)


def test_rows_outlive_the_store(store):
    rows = fill_people(store).query(f"SELECT ?n WHERE {{ ?s <{EX}name> ?n }} ORDER BY ?n")
    store.close()
    assert [row["n"] for row in rows] == ["Ada", "Bob"]


def test_row_accessors(empty_store):
    [row] = empty_store.query(
        'SELECT ?s ?o ?u ?t WHERE { BIND(<http://example.org/x> AS ?s) '
        'BIND("chat"@fr AS ?o) OPTIONAL { ?a ?b ?u } '
        'BIND("7"^^<http://example.org/dt> AS ?t) }')
    assert row.variables == ["s", "o", "u", "t"]
    assert len(row) == 4
    assert row["s"] == row[0] == EX + "x"
    assert row["o"] == "chat" and row.term("o") == '"chat"@fr'
    assert row["t"] == "7" and row.term("t") == '"7"^^<http://example.org/dt>'
    assert row["u"] is None and row.term("u") is None and row[2] is None
    assert row.term(name="s") == f"<{EX}x>"
    assert row.to_dict() == {"s": EX + "x", "o": "chat", "u": None, "t": "7"}
    assert list(row.to_dict()) == ["s", "o", "u", "t"]
    assert repr(row) == ('QuerySolution(s=<http://example.org/x>, o="chat"@fr, u=None, '
                         't="7"^^<http://example.org/dt>)')
    # The variables list is a copy.
    row.variables.append("extra")
    assert row.variables == ["s", "o", "u", "t"]


@pytest.mark.parametrize("position, value", [
    (0, EX + "x"), (3, "7"), (2, None),
    # Past either end: None, however far.
    (4, None), (2**70, None), (-5, None), (-2**70, None),
    # A negative position counts from the end, as a list's does.
    (-1, "7"), (-4, EX + "x"), (-2, None),
])
def test_row_positions(empty_store, position, value):
    [row] = empty_store.query(
        'SELECT ?s ?o ?u ?t WHERE { BIND(<http://example.org/x> AS ?s) '
        'BIND("chat"@fr AS ?o) OPTIONAL { ?a ?b ?u } BIND("7" AS ?t) }')
    assert row[position] == value


def test_rows_are_not_iterable(empty_store):
    [row] = empty_store.query("SELECT ?x WHERE { BIND(1 AS ?x) }")
    with pytest.raises(TypeError):
        iter(row)
    with pytest.raises(TypeError):
        1 in row  # noqa: B015


def test_row_without_variables(empty_store):
    [row] = empty_store.query("SELECT * WHERE { }")
    assert row.variables == []
    assert len(row) == 0 and not row
    assert repr(row) == "QuerySolution()"
    assert row.to_dict() == {}


def test_principal_and_policy_defaults_give_the_same_answer(people):
    query = f"SELECT ?s ?n WHERE {{ ?s <{EX}name> ?n }} ORDER BY ?s"
    expected = [r.to_dict() for r in people.query(query)]
    for kwargs in ({"principal": None, "policy": None},
                   {"principal": quarndb.Principal()},
                   {"principal": quarndb.Principal.anonymous()},
                   {"policy": quarndb.Policy()}):
        assert [r.to_dict() for r in people.query(query, **kwargs)] == expected


def test_sums_over_many_rows_are_exact(store, tmp_path):
    """SUM and COUNT per group over 300,000 decimal prices (prices shared between rows and
    groups, one price of 30 digits and negative ones) equal the exact totals."""
    cents = [0, 0, 0]
    counts = [0, 0, 0]
    lines = []
    for i in range(300000):
        vendor = (i * 7) % 3
        price = 500 + (i * 37) % 99000 - (1000 if i % 1000 == 0 else 0)
        sign = "-" if price < 0 else ""
        lines.append(f"<{EX}o{i}> <{EX}vendor> <{EX}v{vendor}> .")
        lines.append(f'<{EX}o{i}> <{EX}price> "{sign}{abs(price) // 100}.{abs(price) % 100:02d}"'
                     f"^^<http://www.w3.org/2001/XMLSchema#decimal> .")
        cents[vendor] += price
        counts[vendor] += 1
    lines.append(f"<{EX}big> <{EX}vendor> <{EX}v2> .")
    lines.append(f'<{EX}big> <{EX}price> "123456789012345678901234567890"'
                 f"^^<http://www.w3.org/2001/XMLSchema#decimal> .")
    cents[2] += 123456789012345678901234567890 * 100
    counts[2] += 1
    path = tmp_path / "offers.nt"
    path.write_text("\n".join(lines) + "\n")
    store.load(str(path))

    def decimal(c):
        whole, fraction = divmod(abs(c), 100)
        text = ("-" if c < 0 else "") + str(whole)
        return text + (f".{fraction:02d}".rstrip("0") if fraction else "")

    rows = store.query(f"SELECT ?v (SUM(?p) AS ?t) (COUNT(?p) AS ?n) "
                       f"{{ ?o <{EX}vendor> ?v ; <{EX}price> ?p }} GROUP BY ?v ORDER BY ?v")
    xsd = "http://www.w3.org/2001/XMLSchema#"
    assert [(row["v"], row.term("t"), row["n"]) for row in rows] == [
        (f"{EX}v{v}", f'"{decimal(cents[v])}"^^<{xsd}decimal>', counts[v]) for v in range(3)]


DECIMAL = "^^<http://www.w3.org/2001/XMLSchema#decimal>"


@pytest.mark.parametrize("values, expression, expected", [
    # A decimal result past 38 significant digits is rounded half away from zero, stored
    # values and aggregates alike; past 38 digits before the point it is an overflow.
    (["100000000000000000000.0", "0.00000000000000000001"], "SUM(?v)",
     f'"100000000000000000000"{DECIMAL}'),
    (["12345678901234567890.5", "0.123456789012345678905"], "SUM(?v)",
     f'"12345678901234567890.623456789012345679"{DECIMAL}'),
    (["12345678901234567890.5", "0.123456789012345678905"], "AVG(?v)",
     f'"6172839450617283945.3117283945061728395"{DECIMAL}'),
    (["-1", "-0.00000000000000000000000000000000000005"], "SUM(?v)",
     f'"-1.0000000000000000000000000000000000001"{DECIMAL}'),
    (["12345678901234567890.5"], "SUM(?v * 1.00000000000000000001)",
     f'"12345678901234567890.623456789012345679"{DECIMAL}'),
    (["99999999999999999999999999999999999999.0", "0.5"], "SUM(?v)", None),
])
def test_decimals_past_their_digits_are_rounded(store, values, expression, expected):
    for i, value in enumerate(values):
        store.update(f'INSERT DATA {{ <{EX}d{i}> <{EX}v> "{value}"{DECIMAL} }}')
    [row] = store.query(f"SELECT ({expression} AS ?x) WHERE {{ ?d <{EX}v> ?v }}")
    assert row.term("x") == expected


INTEGER = "^^<http://www.w3.org/2001/XMLSchema#integer>"
NINES = "9" * 38  # the largest decimal mantissa


@pytest.mark.parametrize("values, total, mean", [
    # Rounded after each addition, the total was 10^37 or 10^37 + 1 by the order of the rows.
    (["10000000000000000000000000000000000000", "0.4", "0.4"],
     f'"10000000000000000000000000000000000001"{DECIMAL}',
     f'"3333333333333333333333333333333333333.6"{DECIMAL}'),
    # A partial sum past 38 digits left a total that fits unbound.
    ([NINES, NINES[:-1] + "8", "-" + NINES],
     f'"{NINES[:-1]}8"{INTEGER}', f'"{"3" * 38}"{DECIMAL}'),
    (["0.00000000000000000000000000000000000001", NINES, "-" + NINES],
     f'"0.00000000000000000000000000000000000001"{DECIMAL}', f'"0"{DECIMAL}'),
])
def test_sums_are_the_exact_total_rounded_once_in_any_order(make_store, values, total, mean):
    """SUM and AVG of the same values stored in every order, read whole, by a UNION (the
    values that are not negative first) and through an ordered sub-select: the exact total
    rounded once, and its quotient by the count rounded once."""
    queries = [
        f"SELECT (SUM(?v) AS ?t) (AVG(?v) AS ?m) {{ ?d <{EX}v> ?v }}",
        f"SELECT (SUM(?v) AS ?t) (AVG(?v) AS ?m) "
        f"{{ {{ ?d <{EX}v> ?v FILTER(?v >= 0) }} UNION {{ ?d <{EX}v> ?v FILTER(?v < 0) }} }}",
        f"SELECT ?g (SUM(?v) AS ?t) (AVG(?v) AS ?m) "
        f"{{ SELECT ?g ?v {{ ?d <{EX}v> ?v BIND(1 AS ?g) }} ORDER BY DESC(?v) }} GROUP BY ?g",
    ]
    for order in itertools.permutations(values):
        store = make_store()
        for i, value in enumerate(order):
            store.update(f"INSERT DATA {{ <{EX}d{i}> <{EX}v> {value} }}")
        for query in queries:
            [row] = store.query(query)
            assert (row.term("t"), row.term("m")) == (total, mean), (order, query)


BOOLEAN = "^^<http://www.w3.org/2001/XMLSchema#boolean>"
TINY = "0." + "0" * 38 + "4"  # 39 digits after the point, one significant: 0 at 38 places
HALF = "0." + "0" * 38 + "5"  # rounds away from zero to the unit of the 38th place
UNIT = "0." + "0" * 37 + "1"


@pytest.mark.parametrize("select, expected", [
    (f"({TINY} + 0 AS ?x)", f'"0"{DECIMAL}'),
    (f"(-{HALF} * 1 AS ?x)", f'"-{UNIT}"{DECIMAL}'),
    (f"({TINY} < 1 AS ?x)", f'"true"{BOOLEAN}'),
    (f"({TINY} = 0 AS ?x)", f'"true"{BOOLEAN}'),
    (f'(<http://www.w3.org/2001/XMLSchema#decimal>("{TINY}") = {TINY} AS ?x)', f'"true"{BOOLEAN}'),
    (f'(<http://www.w3.org/2001/XMLSchema#decimal>("{HALF}") = {HALF} AS ?x)', f'"true"{BOOLEAN}'),
    # Each value rounded, then added: 0 + 2 units, where the written digits add up to 1.4.
    (f"(SUM(?v) AS ?x) WHERE {{ VALUES ?v {{ {TINY} {HALF} {HALF} }} }}", f'"{UNIT[:-1]}2"{DECIMAL}'),
    (f'(SUM(?v) AS ?x) WHERE {{ ?d <{EX}v> ?v }}', f'"{UNIT}"{DECIMAL}'),
])
def test_a_decimal_literal_past_38_places_has_the_value_its_cast_has(store, select, expected):
    """A literal with more than 38 digits after the point and few significant ones is rounded
    to 38 places where its value is used, as the cast of its text is, in data and query alike."""
    store.update(f'INSERT DATA {{ <{EX}a> <{EX}v> "{TINY}"{DECIMAL} . <{EX}b> <{EX}v> "{HALF}"{DECIMAL} }}')
    query = f"SELECT {select}" if "WHERE" in select else f"SELECT {select} {{}}"
    [row] = store.query(query)
    assert row.term("x") == expected


@pytest.mark.parametrize("make, plain", [
    ('STRLANG("a", {tag})', '"a"@en-gb'),
    ('STRLANGDIR("a", {tag}, "ltr")', '"a"@en-gb--ltr'),
])
def test_a_tag_given_to_strlang_is_lower_cased_inside_the_query(empty_store, make, plain):
    made = make.format(tag='"EN-GB"')
    [row] = empty_store.query(f"SELECT (LANG({made}) AS ?lang) (sameTerm({made}, {plain}) AS ?same) "
                              f"({made} = {plain} AS ?equal) {{}}")
    assert (row["lang"], row["same"], row["equal"]) == ("en-gb", True, True)
    rows = empty_store.query(f'SELECT DISTINCT ?t {{ VALUES ?tag {{ "EN-GB" "en-gb" "En-gB" }} '
                             f'BIND({make.format(tag="?tag")} AS ?t) }}')
    assert [row.term("t") for row in rows] == [plain]


def test_now_is_one_instant_of_the_request_and_blank_nodes_differ_between_requests(empty_store):
    # NOW() is the time the request began, the same in every row; BNODE() labels of two
    # requests never meet (each request draws its own random prefix).
    query = "SELECT (NOW() AS ?t) (BNODE() AS ?b) WHERE { VALUES ?x { 1 2 3 } }"
    before = datetime.datetime.now(datetime.timezone.utc)
    first = empty_store.query(query)
    after = datetime.datetime.now(datetime.timezone.utc)
    second = empty_store.query(query)
    [instant] = {row["t"] for row in first}
    started = datetime.datetime.fromisoformat(instant.replace("Z", "+00:00"))
    assert before - datetime.timedelta(milliseconds=1) <= started <= after
    labels = [row["b"] for row in itertools.chain(first, second)]
    assert len(set(labels)) == 6
    assert {label[:-1] for label in labels[:3]}.isdisjoint({label[:-1] for label in labels[3:]})
