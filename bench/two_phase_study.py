"""Writes a generated study for the zelkora-batch benchmarks: subjects S0000, S0001, ... with
11 samples each of a two-phase curve, log-normal noise of 8 %, the same for the same count.

Usage: two_phase_study.py FILE.csv SUBJECTS
"""
import math
import random
import sys

random.seed(2026)
times = (0.25, 0.5, 0.75, 1, 1.25, 2, 3, 4, 5, 6, 8)
with open(sys.argv[1], "w") as f:
    f.write("subject,time,conc\n")
    for s in range(int(sys.argv[2])):
        p1, p2 = random.uniform(1, 4), random.uniform(1, 3)
        p3, p4 = random.uniform(0.1, 0.6), random.uniform(0.1, 0.3)
        for t in times:
            c = (p1 * math.exp(-p2 * t) + p3 * math.exp(-p4 * t)) * math.exp(random.gauss(0, 0.08))
            f.write("S%04d,%g,%.4g\n" % (s, t, c))
