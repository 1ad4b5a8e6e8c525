#!/usr/bin/env bash
# The SHACL benchmark matrix, both engines side by side: the workload's 20 shapes against 100,000 and 1,000,000
# generated triples, on the memory store and on a fresh persistent store; then the adapted
# engine with three SPARQL-based constraints (sparql_shapes.ttl) alone and added to them, and with
# the node-expression shapes (node_expr_shapes.ttl) alone.
#   bench/shacl/run_shacl_bench.sh BUILD_DIR [WORK_DIR]
# BUILD_DIR is a CMake build configured with -DQUARN_BENCH=ON (shacl_bench built).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$1
work=${2:-$(mktemp -d)}
bench="$build/bench/shacl/shacl_bench"
for products in 1600 16000; do
  data="$work/bsbm-$products.nt"
  [ -f "$data" ] || python3 "$here/../workload/gen_bsbm_like.py" "$products" "$data"
  for kind in memory rocks; do
    echo "== $products products, $kind"
    "$bench" "$data" "$here/../workload/shapes.ttl" "$kind" "$work/db-$products" 3 "$here/sparql_shapes.ttl" "$here/node_expr_shapes.ttl"
  done
done
