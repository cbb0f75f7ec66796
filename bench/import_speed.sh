#!/usr/bin/env bash
# Makes two-column CSV files of 100,000 and 1,000,000 lines and times their import through
# File > Open of the real, shown window until the table is painted; then files the import
# refuses (32 MB of commas, a 2.5 GB sparse file), which must cost neither time nor memory. Usage: bench/import_speed.sh [build folder]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/environment.sh"
for lines in 100000 1000000; do
    /usr/bin/python3 -c "
import random
random.seed(1)
with open('$work/samples.csv', 'w') as f:
    for i in range($lines):
        f.write('%.4f,%.6g\n' % (i * 0.01, 100 * random.random()))
"
    for run in 1 2 3; do
        printf '%8d lines, run %d: ' "$lines" "$run"
        (cd "$work" && "$build/bin/bench_import" "$work/samples.csv")
    done
done

head -c 33554432 /dev/zero | tr '\0' ',' >"$work/commas.csv"
truncate -s 2500M "$work/huge.csv"
for name in commas huge; do
    printf '%14s refused: ' "$name.csv"
    (cd "$work" && "$build/bin/bench_import" "$work/$name.csv")
done
