"""Quickstart: open a store and show what it is."""
import quarndb

print(f"quarndb {quarndb.__version__}")
