# Types of the extension module _quarndb, as it is built: every class, method, keyword and
# return shape that the module offers (tests/python/test_stubs.py holds the two together).
# The classes report the module name `quarndb`; the package re-exports all of them.
from __future__ import annotations

from collections.abc import Sequence
from typing import ClassVar, Literal, Self, SupportsFloat, SupportsIndex, TypedDict, final

__all__ = [
    "__version__",
    "QuarnError",
    "SyntaxError",
    "PolicyError",
    "Store",
    "Principal",
    "Policy",
    "QuerySolution",
    "has_rocksdb",
    "geosparql_functions",
]

__version__: str

class QuarnError(Exception): ...

# Not the built-in SyntaxError and not derived from it.
class SyntaxError(QuarnError): ...  # noqa: A001

class PolicyError(QuarnError): ...

# A Python value of one binding: an IRI, blank node ("_:" and its label) or literal's lexical
# form as str; xsd:integer, xsd:int and xsd:long as int; xsd:double, xsd:float and xsd:decimal
# as float; xsd:boolean as bool; None when unbound.
_Value = str | int | float | bool | None

class _UpdateCounts(TypedDict):
    inserted: int
    deleted: int
    graphsCreated: int
    graphsDropped: int

class _ValidationOutcome(TypedDict):
    conforms: bool
    violations: int  # results of every severity, not only sh:Violation
    engine: str  # the engine argument as given ("vendored" stays "vendored")

# One row of a SELECT result; made only by Store.query.
@final
class QuerySolution:
    @property
    def variables(self) -> list[str]: ...
    # A variable name, or a position: a negative one counts from the end, as a list's does, and
    # a position past either end reads as None.
    def __getitem__(self, key: str | SupportsIndex, /) -> _Value: ...
    def term(self, name: str) -> str | None: ...
    def to_dict(self) -> dict[str, _Value]: ...
    def __len__(self) -> int: ...
    # A row answers row[key] but is not iterable.
    __iter__: ClassVar[None]

@final
class Policy:
    def __init__(self) -> None: ...
    @staticmethod
    def deny_all() -> Policy: ...
    def allow_graph(self, iri: str) -> Policy: ...
    def deny_predicate(self, iri: str, *, except_role: str | None = None) -> Policy: ...
    def allow_predicate(self, iri: str) -> Policy: ...
    def label_graph(self, iri: str, level: SupportsIndex) -> Policy: ...
    def fail_closed(self) -> Policy: ...

@final
class Principal:
    def __init__(
        self,
        id: str | None = None,
        *,
        roles: Sequence[str] | None = None,
        clearance: SupportsIndex | None = None,
    ) -> None: ...
    @staticmethod
    def anonymous() -> Principal: ...

@final
class Store:
    def __init__(self, path: str | None = None) -> None: ...
    def __len__(self) -> int: ...
    @property
    def dictionary_size(self) -> int: ...
    @property
    def is_persistent(self) -> bool: ...
    @property
    def is_closed(self) -> bool: ...
    def named_graphs(self) -> list[str]: ...
    def load(
        self, path: str, *, format: str | None = None, graph: str | None = None, bulk: bool = False
    ) -> int: ...
    # The object: a bool (xsd:boolean), an int in the signed 64-bit range (xsd:integer),
    # anything else that converts to a float (xsd:double: a larger int, a Decimal, ...), or a
    # str (an IRI when written "<...>", else a plain literal).
    def add(
        self,
        subject: str,
        predicate: str,
        object: str | SupportsFloat | SupportsIndex,
        graph: str | None = None,
    ) -> bool: ...
    # SELECT gives list[QuerySolution], ASK a bool, CONSTRUCT and DESCRIBE a list of N-Triples
    # strings. Which one depends on the query text, which a checker cannot read, so the caller
    # narrows: isinstance(answer, bool) for ASK, cast(list[QuerySolution], ...) for SELECT and
    # cast(list[str], ...) for CONSTRUCT and DESCRIBE. A base_iri that is not an absolute IRI
    # raises QuarnError ("io error: ..."), in update too.
    def query(
        self,
        query: str,
        *,
        principal: Principal | None = None,
        policy: Policy | None = None,
        base_iri: str | None = None,
    ) -> list[QuerySolution] | list[str] | bool: ...
    def update(
        self,
        update: str,
        *,
        principal: Principal | None = None,
        policy: Policy | None = None,
        base_iri: str | None = None,
    ) -> _UpdateCounts: ...
    def validate(
        self, shapes: str, *, engine: Literal["adapted", "native", "vendored"] = "adapted"
    ) -> _ValidationOutcome: ...
    def close(self) -> None: ...
    def __enter__(self) -> Self: ...
    def __exit__(self, *_args: object) -> Literal[False]: ...

def has_rocksdb() -> bool: ...
def geosparql_functions() -> list[str]: ...
