"""The store the scripts of this folder run their children on: the benchmark workload of
`products` products (bench/workload/gen_bsbm_like.py), bulk-loaded into `work`/db."""
import os
import subprocess
import sys

import quarndb

WORKLOAD = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "workload")


def workload_source(work, products, extra=""):
    """The path of the workload's file in `work`: N-Triples, or N-Quads when `extra` (N-Quads
    lines to follow the workload's) is given."""
    source = os.path.join(work, "data.nq" if extra else "data.nt")
    subprocess.run([sys.executable, os.path.join(WORKLOAD, "gen_bsbm_like.py"), str(products),
                    source], check=True)
    with open(source, "a") as out:
        out.write(extra)
    return source


def workload_store(work, products, extra=""):
    """The store's path and its number of quads."""
    source = workload_source(work, products, extra)
    path = os.path.join(work, "db")
    with quarndb.Store(path) as store:
        store.load(source, bulk=True)
        return path, len(store)
