#!/usr/bin/env bash
# zelkora-batch on studies beyond its reading budget, generated here (never committed): a study
# of GB gigabytes of valid rows (default 2.5, past 2^31 bytes and 10,000,000 samples), one line
# of 300 MB of commas, and a header of 60 MB. Prints for each the time, the peak resident memory,
# the exit status and the message; each should stop early with a one-line message naming the
# limit, its memory near the samples kept (16 bytes each), not near the size of the file.
# Usage: bench/batch_study_limits.sh [build folder] [GB]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/environment.sh"
gigabytes=${2:-2.5}
/usr/bin/python3 - "$work" "$gigabytes" <<'PY'
import sys
work, gigabytes = sys.argv[1], float(sys.argv[2])
block = "".join("S%05d,%g,%.4g\n" % (s, t, 8 * 0.7 ** t) for s in range(1000) for t in range(1, 12))
with open(work + "/big.csv", "w") as f:
    f.write("subject,time,conc\n")
    for _ in range(int(gigabytes * 1e9 / len(block)) + 1):
        f.write(block)
with open(work + "/commas.csv", "w") as f:
    f.write("subject,time,conc\n1,1," + "," * 300_000_000 + "\n")
with open(work + "/header.csv", "w") as f:
    f.write("subject,time,conc" + ",x" * 30_000_000 + "\n1,1,8\n")
PY
for study in big commas header; do
    printf '%-7s %6s MB: ' "$study" "$(( $(stat -c %s "$work/$study.csv") / 1000000 ))"
    /usr/bin/python3 - "$build/bin/zelkora-batch" "$work/$study.csv" <<'PY'
import resource, subprocess, sys, time
started = time.perf_counter()
run = subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
elapsed = time.perf_counter() - started
peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024
message = run.stderr.strip().splitlines()
print("%.1f s, %.0f MB peak, exit %d: %s" % (elapsed, peak, run.returncode,
      (message[-1][:120] if message else "")))
PY
done
