"""quarndb: an RDF 1.2 quad store."""
from quarndb import _quarndb
from quarndb._quarndb import *  # noqa: F403

__all__ = list(_quarndb.__all__)
__version__ = _quarndb.__version__
