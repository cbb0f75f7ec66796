#!/usr/bin/env bash
# How much the noncompartmental analysis adds to a zelkora-batch run: a generated study of
# 1,000 subjects (12 samples of an extravascular profile each, some BLQ) fitted with the
# one-compartment model, without and with --nca and --nca-long, and the analysis alone
# (--model none). Each run is timed five times and the best time counts; the difference of the
# first two is near the fits' own noise, so the analysis alone (program start and study
# reading included) bounds what it adds.
# Usage: bench/nca_speed.sh [build folder] [subjects]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/environment.sh"
subjects=${2:-1000}
/usr/bin/python3 - "$work/study.csv" "$subjects" <<'PY'
import math, random, sys
random.seed(2026)
times = (0, 0.25, 0.5, 1, 2, 3, 4, 6, 8, 12, 24, 36)
with open(sys.argv[1], "w") as f:
    f.write("subject,time,conc\n")
    for s in range(int(sys.argv[2])):
        ka, k, a = random.uniform(0.8, 2.5), random.uniform(0.05, 0.2), random.uniform(5, 12)
        for t in times:
            c = a * (math.exp(-k * t) - math.exp(-ka * t)) * math.exp(random.gauss(0, 0.08))
            f.write("S%04d,%g,%s\n" % (s, t, "BLQ" if c < 0.05 else "%.4g" % c))
PY
# The best wall time of five runs of a command, in seconds.
best() {
    /usr/bin/python3 - "$@" <<'PY'
import subprocess, sys, time
times = []
for _ in range(5):
    started = time.perf_counter()
    subprocess.run(sys.argv[1:], check=True, stdout=subprocess.DEVNULL)
    times.append(time.perf_counter() - started)
print("%.3f" % min(times))
PY
}
cd "$work"
# The fits alone read no BLQ: the same study with its BLQ cells as 0, which --nca reads them as.
sed 's/,BLQ$/,0/' study.csv >fit_study.csv
fit=$(best "$build/bin/zelkora-batch" --model one fit_study.csv)
both=$(best "$build/bin/zelkora-batch" --model one --route extravascular --dose 320 --nca nca.csv --nca-long pp.csv \
    study.csv)
alone=$(best "$build/bin/zelkora-batch" --model none --route extravascular --dose 320 --nca nca.csv --nca-long pp.csv \
    study.csv)
echo "$subjects subjects, 12 samples each:"
echo "  one-compartment fits:                      $fit s"
echo "  the same with --nca and --nca-long:        $both s"
/usr/bin/python3 -c "print('  the analysis adds:                         %.3f s (%.3f ms per subject)' % ($both - $fit, 1000 * ($both - $fit) / $subjects))"
echo "  the analysis alone (--model none):         $alone s"
echo "  rows written: $(($(wc -l <nca.csv) - 1)) subjects, $(($(wc -l <pp.csv) - 1)) PP records"
