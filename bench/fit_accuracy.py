#!/usr/bin/python3
"""Success rate of the shipped two-compartment fit from the default start (1, 0.1, 1, 0.1),
side by side with plain scipy.optimize.curve_fit from the same start, on synthetic data.

Runs with Debian's /usr/bin/python3, which has numpy and scipy (python3-numpy, python3-scipy).

The judge is independent of the module's own rules. A result is acceptable when its four
parameters are finite and positive and its rates differ by at least 1 %. The best figure for a
set is the lowest residual sum of squares (RSS) reached by an acceptable result of either
method or by a dense scan of rate pairs (300 x 300, geometric, with the best non-negative
amplitudes for each pair). A method succeeds on a set when its result is acceptable and its RSS
lies within 1e-6 (relative) of that best figure. A scan whose best pair lies on the edge of its
grid or on its diagonal (the least-squares infimum runs off to an infinite rate or to merged
phases) bounds nothing an acceptable fit can reach and is left out of the best figure; where
neither method found an acceptable result either, the set has no acceptable optimum: saying so (the shipped module's message) is the correct outcome there, and
the rate of correct outcomes is printed beside the success rate.

Usage: bench/fit_accuracy.py [number of sets] [seed]
"""
import math
import os
import statistics
import sys
import time
import warnings
from collections import Counter

import numpy as np
from scipy.optimize import curve_fit

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "scipy_fit"))
import fit  # noqa: E402

START = (1.0, 0.1, 1.0, 0.1)


def synthetic_set(rng):
    p1 = math.exp(rng.uniform(math.log(1), math.log(100)))
    p3 = p1 * rng.uniform(0.1, 1)
    p2 = math.exp(rng.uniform(math.log(0.5), math.log(5)))
    while True:
        p4 = math.exp(rng.uniform(math.log(0.02), math.log(0.4)))
        if p2 / p4 >= 3:
            break
    n = int(rng.integers(8, 15))
    first, last = rng.uniform(0.08, 0.25), rng.uniform(24, 48)
    times = np.geomspace(first, last, n)
    gaps = np.diff(np.concatenate(([0.0], times)))
    times = np.sort(times + rng.uniform(-0.2, 0.2, n) * gaps)
    sigma = rng.uniform(0.05, 0.15)
    conc = (p1 * np.exp(-p2 * times) + p3 * np.exp(-p4 * times)) * np.exp(rng.normal(0, sigma, n))
    rounded = [float("%.6g" % v) for v in conc]
    return tuple(float("%.6g" % t) for t in times), tuple(rounded)


def model(t, p1, p2, p3, p4):
    return p1 * np.exp(-p2 * t) + p3 * np.exp(-p4 * t)


def rss(p, t, y):
    return float(np.sum((model(np.asarray(t), *p) - np.asarray(y)) ** 2))


def judge(p, t, y):
    """(kind of flaw or None, RSS) of a parameter list, by this bench's own criterion."""
    if not all(math.isfinite(v) for v in p):
        return "not finite", math.inf
    if min(p) <= 0:
        return "not positive", rss(p, t, y)
    if max(p[1], p[3]) < 1.01 * min(p[1], p[3]):
        return "merged rates", rss(p, t, y)
    return None, rss(p, t, y)


def rate_scan(t, y, count=300):
    """(lowest RSS over a geometric grid of rate pairs with non-negative amplitudes, whether
    that pair lies on the grid's edge or diagonal)."""
    t, y = np.asarray(t), np.asarray(y)
    span = float(np.ptp(t))
    rates = np.geomspace(1e-3 / span, 1e3 / span, count)
    e = np.exp(-np.outer(rates, t))
    gram, projections = e @ e.T, e @ y
    i, j = np.triu_indices(count, 1)
    with np.errstate(all="ignore"):
        determinant = gram[i, i] * gram[j, j] - gram[i, j] ** 2
        c1 = (gram[j, j] * projections[i] - gram[i, j] * projections[j]) / determinant
        c2 = (gram[i, i] * projections[j] - gram[i, j] * projections[i]) / determinant
        residual = y @ y - (c1 * projections[i] + c2 * projections[j])
    # Pairs whose unconstrained amplitudes are not both positive fall back to one phase.
    single = y @ y - projections ** 2 / np.diag(gram)
    positive = (c1 > 0) & (c2 > 0) & np.isfinite(residual) & (determinant > 0)
    candidates = np.where(positive, residual, np.minimum(single[i], single[j]))
    best = int(np.argmin(candidates))
    a, b = i[best], j[best]
    on_edge = (not positive[best]) or b - a <= 1 or a == 0 or b == count - 1
    return max(float(candidates[best]), 0.0), on_edge


def ours(t, y):
    started = time.perf_counter()
    result = fit.doubleExpFit(t, y, *START)
    elapsed = time.perf_counter() - started
    if isinstance(result, str):
        return "message: " + result.split(":")[0], math.inf, elapsed
    flaw, value = judge(result, t, y)
    return flaw, value, elapsed


def plain_curve_fit(t, y):
    started = time.perf_counter()
    with warnings.catch_warnings(), np.errstate(all="ignore"):
        warnings.simplefilter("ignore")
        try:
            p, _ = curve_fit(model, np.asarray(t), np.asarray(y), p0=START, maxfev=10000)
        except (RuntimeError, ValueError, np.linalg.LinAlgError) as error:
            return "raised " + type(error).__name__, math.inf, time.perf_counter() - started
    elapsed = time.perf_counter() - started
    flaw, value = judge(list(p), t, y)
    return flaw, value, elapsed


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 1000
    seed = int(sys.argv[2]) if len(sys.argv) > 2 else 20261210
    rng = np.random.default_rng(seed)
    names = ("shipped fit module", "plain curve_fit")
    results = {name: [] for name in names}  # (kind of failure or None, seconds, correct outcome)
    without_optimum = 0
    for _ in range(count):
        t, y = synthetic_set(rng)
        outcomes = (ours(t, y), plain_curve_fit(t, y))
        scanned, scan_on_edge = rate_scan(t, y)
        # A scan whose best runs off the grid only bounds an infimum that no acceptable fit attains.
        best = min([r[1] for r in outcomes if r[0] is None] + ([] if scan_on_edge else [scanned]), default=math.inf)
        solvable = best < math.inf
        without_optimum += not solvable
        for name, (kind, value, seconds) in zip(names, outcomes):
            if kind is None and value > best * (1 + 1e-6):
                kind = "suboptimal"
            said_so = kind is not None and kind.startswith("message")
            results[name].append((kind, seconds, kind is None or (not solvable and said_so)))
    print("%d synthetic data sets, seed %d, start %s" % (count, seed, START))
    print("%d sets have no acceptable optimum (the dense scan runs off its grid)" % without_optimum)
    for name, rows in results.items():
        successes = sum(1 for kind, _, _ in rows if kind is None)
        correct = sum(1 for _, _, right in rows if right)
        times = sorted(seconds for _, seconds, _ in rows)
        p95 = times[min(len(times) - 1, int(0.95 * len(times)))]
        print("%-20s success %6.2f %% (%6.2f %% of the sets with an optimum), correct outcome %6.2f %%, "
              "median %.2f ms, p95 %.2f ms" % (
                  name, 100.0 * successes / count, 100.0 * successes / max(1, count - without_optimum),
                  100.0 * correct / count, 1e3 * statistics.median(times), 1e3 * p95))
        for kind, number in Counter(kind for kind, _, _ in rows if kind is not None).most_common():
            print("    %-60s %d" % (kind, number))


if __name__ == "__main__":
    main()
