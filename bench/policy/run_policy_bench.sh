#!/bin/sh
# Generates the shop-like dataset of bench/workload (default 16,000 products, about 1 million triples) and
# runs the policy overhead benchmark on its twelve queries.
# Usage: run_policy_bench.sh [N_PRODUCTS] [RUNS]   (BENCH_BIN: the built benchmark binary)
set -e
here=$(cd "$(dirname "$0")" && pwd)
workload=${QUARN_BENCH_WORKLOAD:-$here/../workload}
n=${1:-16000}
runs=${2:-7}
bin=${BENCH_BIN:-policy_overhead_bench}
data=$(mktemp --suffix=.nt)
trap 'rm -f "$data"' EXIT
python3 "$workload/gen_bsbm_like.py" "$n" "$data"
"$bin" "$data" "$workload/queries" "$runs"
