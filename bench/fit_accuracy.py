#!/usr/bin/python3
"""Accuracy of the two-compartment fit: the scipy fit module Zelkora shipped before its engine
(bench/scipy_fit/fit.py) and the engine's fit module (python/fit.py on the compiled
zelkora_engine) side by side on noisy synthetic data, with an independent check and the
engine's certificate.

Data: sets of 5 to 16 samples of a two-phase curve on a geometric schedule, each with a
combined error: proportional (log-normal, 5-20 %) and additive (normal, 10-50 % of the true
value at the last sample), rounded to 6 significant digits.

The independent check is written apart from the engine: a dense scan of rate pairs (400 rates,
geometric, over 1e-3/span .. 100/first time, wider than the engine's box), the amplitudes of
each pair solved by least squares, its local minima with positive amplitudes polished on all
four parameters by scipy's least_squares (MINPACK), each judged by the acceptance rules of the
scipy module (merged, vanished, spike, not positive) and one they lack: a curve that is gone by
the second sample (both phases a spike on the first) is no fit either. A set counts against the engine when the
check finds an acceptable optimum whose RSS lies more than 1e-9 (relative) below the engine's,
or when the engine declines and the check finds one; an optimum counts only where a second
polish from it stays (a first polish can stop short on a flat valley), and those with a rate
outside the engine's box (0.01/span .. 30/first positive time) are counted apart.

Disagreement: one module fits and the other declines, or both fit and their RSS differ by more
than 1e-9 (relative); split by which one is lower.

Certificate: every accepted engine fit is certified at epsilon = 1e-3 over the box the engine
scans (0.01/span .. 30/first positive time); the share certified and the cost are printed,
with the outcomes of those that are not.

Runs with Debian's /usr/bin/python3 (numpy, scipy) after a build. Usage:
bench/fit_accuracy.py [sets] [seed] [build directory]
"""
import math
import os
import statistics
import sys
import time
import types
import warnings
from collections import Counter

import numpy as np
from scipy.optimize import least_squares

HERE = os.path.dirname(os.path.abspath(__file__))
START = (1.0, 0.1, 1.0, 0.1)
EPSILON = 1e-3


def load(name, directory):
    """The fit.py of directory as a module of this name (both modules are called fit)."""
    path = os.path.join(directory, "fit.py")
    module = types.ModuleType(name)
    module.__file__ = path
    sys.path.insert(0, directory)
    try:
        with open(path) as source:
            exec(compile(source.read(), path, "exec"), module.__dict__)
        return module
    finally:
        sys.path.pop(0)


def synthetic_set(rng):
    p1 = math.exp(rng.uniform(math.log(1), math.log(100)))
    p3 = p1 * rng.uniform(0.05, 1)
    p2 = math.exp(rng.uniform(math.log(0.3), math.log(8)))
    while True:
        p4 = math.exp(rng.uniform(math.log(0.01), math.log(0.5)))
        if p2 / p4 >= 2:
            break
    n = int(rng.integers(5, 17))
    first, last = rng.uniform(0.05, 0.5), rng.uniform(12, 72)
    times = np.geomspace(first, last, n)
    gaps = np.diff(np.concatenate(([0.0], times)))
    times = np.sort(times + rng.uniform(-0.2, 0.2, n) * gaps)
    truth = p1 * np.exp(-p2 * times) + p3 * np.exp(-p4 * times)
    proportional = rng.uniform(0.05, 0.2)
    additive = rng.uniform(0.1, 0.5) * truth[-1]
    conc = truth * np.exp(rng.normal(0, proportional, n)) + rng.normal(0, additive, n)
    return [float("%.6g" % v) for v in times], [float("%.6g" % v) for v in conc]


def rss(p, t, y):
    t, y = np.asarray(t), np.asarray(y)
    return float(np.sum((p[0] * np.exp(-p[1] * t) + p[2] * np.exp(-p[3] * t) - y) ** 2))


def independent_optimum(t, y, judge, count=400, polished=8):
    """The lowest RSS of an acceptable optimum found by the dense scan and its polish, with
    its rates inside the engine's box (key True) and outside it (key False)."""
    t, y = np.asarray(t, dtype=float), np.asarray(y, dtype=float)
    span = float(np.ptp(t)) or float(np.max(np.abs(t)))
    first = float(np.min(np.abs(t[t != 0]))) if np.any(t != 0) else span
    rates = np.geomspace(1e-3 / span, 100 / first, count)
    e = np.exp(-np.outer(rates, t))
    gram, projections = e @ e.T, e @ y
    with np.errstate(all="ignore"):
        g11, g22, g12 = gram.diagonal()[:, None], gram.diagonal()[None, :], gram
        determinant = g11 * g22 - g12 ** 2
        fast = (g22 * projections[:, None] - g12 * projections[None, :]) / determinant  # amplitude of rates[i]
        slow = (g11 * projections[None, :] - g12 * projections[:, None]) / determinant  # amplitude of rates[j]
        value = y @ y - (fast * projections[:, None] + slow * projections[None, :])
    i, j = np.indices(value.shape)
    usable = (i > j) & (fast > 0) & (slow > 0) & np.isfinite(value) & (determinant > 0)
    landscape = np.where(usable, value, np.inf)
    padded = np.pad(landscape, 1, constant_values=np.inf)
    centre = padded[1:-1, 1:-1]
    minimum = np.isfinite(centre)
    for di in (-1, 0, 1):
        for dj in (-1, 0, 1):
            if di or dj:
                minimum &= centre <= padded[1 + di:padded.shape[0] - 1 + di, 1 + dj:padded.shape[1] - 1 + dj]
    cells = np.argwhere(minimum)
    cells = cells[np.argsort(landscape[minimum])][:polished]
    best = {True: math.inf, False: math.inf}  # by whether the rates lie in the engine's box

    def residuals(p):
        return p[0] * np.exp(-p[1] * t) + p[2] * np.exp(-p[3] * t) - y

    def jacobian(p):
        e1, e2 = np.exp(-p[1] * t), np.exp(-p[3] * t)
        return np.column_stack((e1, -p[0] * t * e1, e2, -p[2] * t * e2))

    def polish(start):
        with warnings.catch_warnings(), np.errstate(all="ignore"):
            warnings.simplefilter("ignore")
            try:
                result = least_squares(residuals, start, jac=jacobian, method="lm", xtol=1e-15, ftol=1e-15,
                                       gtol=1e-15, max_nfev=2000)
            except (ValueError, np.linalg.LinAlgError):
                return None
        return result.x if result.status > 0 and np.all(np.isfinite(result.x)) else None

    box = (1e-2 / span, 30 / first)
    for a, b in cells:
        p = polish(np.array([fast[a, b], rates[a], slow[a, b], rates[b]]))
        # An optimum is where a second polish stays: a first one can stop short on a flat valley.
        again = polish(p) if p is not None else None
        if again is None or rss(again, t, y) < rss(p, t, y) * (1 - 1e-9):
            continue
        if p[1] < p[3]:
            p = np.array([p[2], p[3], p[0], p[1]])
        if judge(list(p), t, y) is None:
            inside = box[0] <= p[3] and p[1] <= box[1]
            best[inside] = min(best[inside], rss(p, t, y))
    return best


def timed(function, *args):
    started = time.perf_counter()
    result = function(*args)
    return result, time.perf_counter() - started


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 1000
    seed = int(sys.argv[2]) if len(sys.argv) > 2 else 20261212
    build = sys.argv[3] if len(sys.argv) > 3 else os.path.join(HERE, "..", "build")
    scipy_module = load("scipy_fit", os.path.join(HERE, "scipy_fit"))
    engine_module = load("engine_fit", os.path.join(build, "bin"))
    import zelkora_engine  # noqa: E402  (beside the engine's fit.py, on sys.path while it loaded)

    def judge(p, t, y):
        p, t, y = np.asarray(p, dtype=float), np.asarray(t), np.asarray(y)
        flaw = scipy_module._flaw(p, t, y)
        if flaw is None:
            # Both phases a spike: the curve is gone by the second sample. The module's rules
            # test the fast phase against the slow one only, and let this through.
            second = np.sort(t)[1]
            if p[0] * math.exp(-p[1] * second) + p[2] * math.exp(-p[3] * second) < 1e-4 * np.max(np.abs(y)):
                return "double spike"
        return flaw

    rng = np.random.default_rng(seed)
    disagreements = Counter()
    beaten, beaten_examples = {True: 0, False: 0}, []
    accepted, certified = 0, 0
    outcomes = Counter()
    seconds = {"scipy module": [], "engine": [], "certificate": []}
    cells = []
    for index in range(count):
        t, y = synthetic_set(rng)
        old, old_seconds = timed(scipy_module.doubleExpFit, t, y, *START)
        new, new_seconds = timed(engine_module.doubleExpFit, t, y, *START)
        seconds["scipy module"].append(old_seconds)
        seconds["engine"].append(new_seconds)
        old_rss = rss(old, t, y) if isinstance(old, list) else math.inf
        new_rss = rss(new, t, y) if isinstance(new, list) else math.inf
        if math.isinf(old_rss) != math.isinf(new_rss):
            disagreements["only the engine fits" if math.isinf(old_rss) else "only the scipy module fits"] += 1
        elif not math.isinf(old_rss) and abs(old_rss - new_rss) > 1e-9 * max(old_rss, new_rss):
            disagreements["engine lower" if new_rss < old_rss else "scipy module lower"] += 1
        check = independent_optimum(t, y, judge)
        for inside in (True, False):
            if check[inside] < math.inf and (math.isinf(new_rss) or check[inside] < new_rss * (1 - 1e-9)):
                beaten[inside] += 1
                beaten_examples.append((index, inside, new_rss, check[inside]))
        if isinstance(new, list):
            accepted += 1
            result = zelkora_engine.certify(t, y, [1.0] * len(t), 2, new_rss, EPSILON)
            seconds["certificate"].append(result["seconds"])
            cells.append(result["cells"])
            certified += result["certified"]
            outcomes[result["outcome"]] += 1

    def summary(values):
        ordered = sorted(values)
        p95 = ordered[min(len(ordered) - 1, int(0.95 * len(ordered)))]
        return "median %.3f ms, p95 %.3f ms" % (1e3 * statistics.median(ordered), 1e3 * p95)

    print("%d noisy synthetic sets (5-16 samples, proportional and additive error), seed %d" % (count, seed))
    print("two-compartment fit, scipy module: %s" % summary(seconds["scipy module"]))
    print("two-compartment fit, engine:       %s" % summary(seconds["engine"]))
    print("sets where the two disagree: %d %s" % (sum(disagreements.values()), dict(disagreements)))
    print("sets where the independent check finds an acceptable optimum below the engine's: %d with rates in "
          "the engine's box, %d outside it" % (beaten[True], beaten[False]))
    for index, inside, engine_rss, check in beaten_examples[:10]:
        print("    set %d (%s the box): engine %.10g, check %.10g" % (
            index, "in" if inside else "outside", engine_rss, check))
    share = 100.0 * certified / max(1, accepted)
    print("engine fits accepted: %d; certified at epsilon %g: %d (%.1f %%)" % (accepted, EPSILON, certified, share))
    print("    outcomes: %s" % dict(outcomes))
    if cells:
        print("    certificate cost: %s; cells median %d, p95 %d" % (
            summary(seconds["certificate"]), statistics.median(cells),
            sorted(cells)[min(len(cells) - 1, int(0.95 * len(cells)))]))


if __name__ == "__main__":
    main()
