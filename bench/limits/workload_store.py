"""The store the scripts of this folder run their children on: the benchmark workload of
`products` products (bench/workload/gen_bsbm_like.py), bulk-loaded into `work`/db."""
import os
import subprocess
import sys

import quarndb

WORKLOAD = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "workload")


def workload_store(work, products):
    """The store's path and its number of triples."""
    source = os.path.join(work, "data.nt")
    subprocess.run([sys.executable, os.path.join(WORKLOAD, "gen_bsbm_like.py"), str(products),
                    source], check=True)
    path = os.path.join(work, "db")
    with quarndb.Store(path) as store:
        store.load(source, bulk=True)
        return path, len(store)
