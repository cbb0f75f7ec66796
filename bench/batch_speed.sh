#!/usr/bin/env bash
# Times zelkora-batch on a generated study of 1,000 subjects (11 samples each, both models)
# with and without the certificates of its fits, beside a bare scipy curve_fit loop over the same data in one Python process, and prints
# the time per subject and the peak memory of each.
# Usage: bench/batch_speed.sh [build folder] [subjects]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/environment.sh"
subjects=${2:-1000}
/usr/bin/python3 "$here/bench/two_phase_study.py" "$work/study.csv" "$subjects"
# Runs a command and prints its wall time and peak resident memory.
measure() {
    /usr/bin/python3 - "$@" <<'PY'
import resource, subprocess, sys, time
started = time.perf_counter()
subprocess.run(sys.argv[1:], check=True, stdout=subprocess.DEVNULL)
elapsed = time.perf_counter() - started
peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024
print("%.2f s, %.1f MB peak" % (elapsed, peak))
PY
}
cat >"$work/curve_fit_loop.py" <<'PY'
import csv, sys, warnings
from collections import OrderedDict
import numpy as np
from scipy.optimize import curve_fit
rows = OrderedDict()
for r in csv.DictReader(open(sys.argv[1])):
    rows.setdefault(r["subject"], []).append((float(r["time"]), float(r["conc"])))
one = lambda t, a, k: a * np.exp(-k * t)
two = lambda t, a, k, b, l: a * np.exp(-k * t) + b * np.exp(-l * t)
warnings.simplefilter("ignore")
for samples in rows.values():
    t, y = np.array(samples).T
    for model, start in ((one, (1, 0.1)), (two, (1, 1, 1, 0.1))):
        try:
            curve_fit(model, t, y, p0=start, maxfev=10000)
        except RuntimeError:
            pass
PY
echo "$subjects subjects, 11 samples each, both models:"
result=$(cd "$work" && measure "$build/bin/zelkora-batch" --no-certificate study.csv)
seconds=${result%% s,*}
echo "  zelkora-batch --no-certificate: $result ($(/usr/bin/python3 -c "print('%.2f' % (1000 * $seconds / $subjects))") ms per subject)"
result=$(cd "$work" && measure "$build/bin/zelkora-batch" study.csv)
seconds=${result%% s,*}
echo "  zelkora-batch (certified):      $result ($(/usr/bin/python3 -c "print('%.2f' % (1000 * $seconds / $subjects))") ms per subject)"
result=$(cd "$work" && measure /usr/bin/python3 curve_fit_loop.py study.csv)
seconds=${result%% s,*}
echo "  bare curve_fit loop:             $result ($(/usr/bin/python3 -c "print('%.2f' % (1000 * $seconds / $subjects))") ms per subject)"
