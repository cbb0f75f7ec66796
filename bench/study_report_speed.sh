#!/usr/bin/env bash
# What --study-report adds to a zelkora-batch run: a generated study of 1,000 subjects (11
# samples each, both models, with --nca) run without and with the report; the time the report
# adds per subject and the size of the page. The summary-only run is timed too, with the start
# of the program alone (--version), which must stay a QCoreApplication's. Each run is timed
# three times and the best time counts.
# Usage: bench/study_report_speed.sh [build folder] [subjects]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/environment.sh"
subjects=${2:-1000}
/usr/bin/python3 "$here/bench/two_phase_study.py" "$work/study.csv" "$subjects"
# The best wall time of a number of runs of a command, in seconds.
best() {
    local runs=$1
    shift
    /usr/bin/python3 - "$runs" "$@" <<'PY'
import subprocess, sys, time
times = []
for _ in range(int(sys.argv[1])):
    started = time.perf_counter()
    subprocess.run(sys.argv[2:], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    times.append(time.perf_counter() - started)
print("%.3f" % min(times))
PY
}
cd "$work"
batch="$build/bin/zelkora-batch"
common=(--no-certificate --dose 100 --nca nca.csv --output summary.csv study.csv)
start=$(best 20 "$batch" --version)
summary=$(best 3 "$batch" "${common[@]}")
report=$(best 3 "$batch" "${common[@]}" --study-report study.html --time-unit h --conc-unit mg/L)
echo "$subjects subjects, 11 samples each, both models and --nca (no certificates):"
echo "  program start (--version):       $start s"
echo "  summary and analysis:            $summary s"
echo "  the same with --study-report:    $report s"
/usr/bin/python3 -c "print('  the report adds:                 %.3f s (%.2f ms per subject)' % ($report - $summary, 1000 * ($report - $summary) / $subjects))"
size=$(stat -c %s study.html)
/usr/bin/python3 -c "print('  page: %.1f MB (%.1f kB per subject), %d plots' % ($size / 1e6, $size / 1e3 / $subjects, $(grep -c '<svg ' study.html)))"
