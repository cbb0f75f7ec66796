#!/usr/bin/python3
"""How often zelkora-batch's `preferred` picks the true model, beside other rules of choice.

Synthetic studies with known truth: one- and two-compartment curves, proportional
(log-normal, 10-20 %) or additive (normal, 2-5 % of the first concentration) error, 5-16
samples on a geometric schedule, rounded to 4 significant digits. Each study is fitted by
zelkora-batch (no certificates) under every weighting; for each two-compartment row the
bench reads the shipped `preferred` and computes other rules from the same row's columns:
the lower AIC, AICc or BIC, the F test at 5 %, and the lower AIC among the models whose
parameters are all determined, by a CV bound (30, 50, 100 %: the shipped rule is 100 %) or by
95 % lower limits above 0. A subject without a choice counts as wrong.

Prints the share of subjects with the true model picked per rule, noise model and weighting,
then the shipped rule per number of samples.

Usage: bench/model_choice.py [build folder] [subjects per truth and noise] [seed]
"""
import csv
import io
import math
import os
import subprocess
import sys
import tempfile
from collections import defaultdict

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
WEIGHTINGS = ("uniform", "1/y", "1/y2", "1/yhat2")


def truth(rng, compartments):
    if compartments == 1:
        return [math.exp(rng.uniform(math.log(1), math.log(100))), math.exp(rng.uniform(math.log(0.05), math.log(2)))]
    p1 = math.exp(rng.uniform(math.log(1), math.log(100)))
    p2 = math.exp(rng.uniform(math.log(0.5), math.log(5)))
    while True:
        p4 = math.exp(rng.uniform(math.log(0.02), math.log(0.4)))
        if p2 / p4 >= 4:
            break
    return [p1, p2, p1 * rng.uniform(0.1, 0.6), p4]


def curve(p, t):
    return sum(p[k] * np.exp(-p[k + 1] * t) for k in range(0, len(p), 2))


def subject(rng, compartments, noise):
    p = truth(rng, compartments)
    n = int(rng.integers(5, 17))
    slowest = p[-1]
    times = np.geomspace(0.1 / max(p[1::2]), 4 * math.log(2) / slowest, n)
    clean = curve(p, times)
    if noise == "proportional":
        conc = clean * np.exp(rng.normal(0, rng.uniform(0.1, 0.2), n))
    else:
        conc = clean + rng.normal(0, rng.uniform(0.02, 0.05) * clean[0], n)
    return [float("%.4g" % v) for v in times], [float("%.4g" % v) for v in conc]


def number(text):
    try:
        return float(text)
    except ValueError:
        return None


def choices(one, two):
    """The model each rule picks (1, 2 or None) from a subject's two rows."""
    picks = {"shipped preferred": {"one_compartment": 1, "two_compartment": 2}.get(two["preferred"])}
    fitted = {1: one if number(one["P1"]) is not None else None, 2: two if number(two["P1"]) is not None else None}

    def lower(criterion):
        a = number(fitted[1][criterion]) if fitted[1] else None
        b = number(fitted[2][criterion]) if fitted[2] else None
        return None if a is None and b is None else (2 if a is None or (b is not None and b < a) else 1)

    def restricted(supported):
        ok = {m: fitted[m] is not None and supported(fitted[m], 2 * m) for m in (1, 2)}
        return lower("AIC") if ok[1] and ok[2] else (2 if ok[2] else (1 if ok[1] else None))

    for criterion in ("AIC", "AICc", "BIC"):
        picks["lower " + criterion] = lower(criterion)
    p = number(two["F_p"])
    picks["F test p < 0.05"] = None if p is None else (2 if p < 0.05 else 1)
    for bound in (30.0, 50.0, 100.0):
        picks["every CV <= %g %%, lower AIC" % bound] = restricted(
            lambda row, count, bound=bound: all(number(row["CV_P%d" % k]) is not None
                                                and number(row["CV_P%d" % k]) <= bound for k in range(1, count + 1)))
    picks["every 95 % lower limit > 0, lower AIC"] = restricted(
        lambda row, count: all(number(row["lower95_P%d" % k]) is not None and number(row["lower95_P%d" % k]) > 0
                               for k in range(1, count + 1)))
    return picks


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build")
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 150
    rng = np.random.default_rng(int(sys.argv[3]) if len(sys.argv) > 3 else 2026)
    batch = os.path.join(os.path.abspath(build), "bin", "zelkora-batch")
    shares = defaultdict(lambda: [0, 0])  # (rule, noise, weighting) -> [right, all]
    by_n = defaultdict(lambda: [0, 0])  # (noise, weighting, n group) -> shipped [right, all]
    with tempfile.TemporaryDirectory() as folder:
        for noise in ("proportional", "additive"):
            path = os.path.join(folder, noise + ".csv")
            truths, sizes = {}, {}
            with open(path, "w") as f:
                f.write("subject,time,conc\n")
                for compartments in (1, 2):
                    for i in range(count):
                        name = "S%d_%d" % (compartments, i)
                        t, y = subject(rng, compartments, noise)
                        truths[name], sizes[name] = compartments, len(t)
                        for a, b in zip(t, y):
                            f.write("%s,%r,%r\n" % (name, a, b))
            for weighting in WEIGHTINGS:
                out = subprocess.run([batch, "--no-certificate", "--weight", weighting, path], check=True,
                                     capture_output=True, text=True, cwd=folder).stdout
                rows = {(r["subject"], r["model"]): r for r in csv.DictReader(io.StringIO(out))}
                for name, compartments in truths.items():
                    picks = choices(rows[(name, "one_compartment")], rows[(name, "two_compartment")])
                    for rule, pick in picks.items():
                        cell = shares[(rule, noise, weighting)]
                        cell[0] += pick == compartments
                        cell[1] += 1
                    group = "5-7" if sizes[name] <= 7 else ("8-11" if sizes[name] <= 11 else "12-16")
                    cell = by_n[(noise, weighting, group)]
                    cell[0] += picks["shipped preferred"] == compartments
                    cell[1] += 1
    rules = sorted({rule for rule, _, _ in shares}, key=lambda r: (r != "shipped preferred", r))
    print("%d subjects per truth (one, two compartments) and noise model; share with the true model picked" % count)
    header = "%-30s" % "rule" + "".join("%14s" % ("%s %s" % (n[:4], w)) for n in ("proportional", "additive")
                                        for w in WEIGHTINGS)
    print(header)
    for rule in rules:
        line = "%-30s" % rule
        for noise in ("proportional", "additive"):
            for weighting in WEIGHTINGS:
                right, total = shares[(rule, noise, weighting)]
                line += "%13.1f%%" % (100.0 * right / total)
        print(line)
    print("shipped preferred by number of samples:")
    for noise in ("proportional", "additive"):
        for weighting in WEIGHTINGS:
            parts = []
            for group in ("5-7", "8-11", "12-16"):
                right, total = by_n[(noise, weighting, group)]
                parts.append("n %s: %5.1f %% of %d" % (group, 100.0 * right / max(1, total), total))
            print("  %-12s %-8s %s" % (noise, weighting, "; ".join(parts)))


if __name__ == "__main__":
    main()
