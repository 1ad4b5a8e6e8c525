"""Quickstart: open a store and show what it is."""
import quarndb

print(f"quarndb {quarndb.__version__}")
print(f"persistent stores: {'yes' if quarndb.has_rocksdb() else 'no'}")
