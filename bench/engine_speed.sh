#!/usr/bin/env bash
# Time per fit of the fit engine beside the scipy fit module shipped before it
# (bench/scipy_fit/fit.py, through /usr/bin/python3) on 1,000 synthetic noisy sets of each
# model, and how often their answers differ.
# Usage: bench/engine_speed.sh [build folder] [sets per model]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/environment.sh"
/usr/bin/python3 "$here/bench/engine_speed.py" "$build/bin/bench_engine" "$here/bench/scipy_fit" "${2:-1000}"
