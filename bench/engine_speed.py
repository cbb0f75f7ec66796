"""Times the fit engine (bench_engine) and fit.py on the same synthetic data sets and compares
their answers. Usage: engine_speed.py BENCH_ENGINE FIT_MODULE_DIR [sets per model]"""
import math
import statistics
import subprocess
import sys
import time

import numpy as np

engine, module_dir = sys.argv[1], sys.argv[2]
count = int(sys.argv[3]) if len(sys.argv) > 3 else 1000
sys.path.insert(0, module_dir)
import fit  # noqa: E402

TIMES = np.array((0.25, 0.5, 0.75, 1, 1.25, 2, 3, 4, 5, 6, 8))
rng = np.random.default_rng(20240611)


def noisy(curve):
    """Proportional noise, 10 % coefficient of variation."""
    return curve * (1 + 0.1 * rng.standard_normal(curve.size))


def loglinear(t, y):
    positive = y > 0
    slope, intercept = np.polyfit(t[positive], np.log(y[positive]), 1)
    return intercept, slope


sets = []
for _ in range(count):
    p = (rng.uniform(1, 10), rng.uniform(1, 5), rng.uniform(0.1, 2), rng.uniform(0.05, 0.5))
    sets.append((2, noisy(p[0] * np.exp(-p[1] * TIMES) + p[2] * np.exp(-p[3] * TIMES)), (1.0, 0.1, 1.0, 0.1)))
for _ in range(count):
    p = (rng.uniform(1, 10), rng.uniform(0.1, 2))
    y = noisy(p[0] * np.exp(-p[1] * TIMES))
    sets.append((1, y, loglinear(TIMES, y)))


def numbers(values):
    return " ".join(repr(float(v)) for v in values)


lines = []
for phases, y, start in sets:
    # The engine takes its start in model order: the line's amplitude and rate for one phase.
    model_start = start if phases == 2 else (math.exp(start[0]), -start[1])
    lines.append("%d %d %s %s %s" % (phases, TIMES.size, numbers(TIMES), numbers(y), numbers(model_start)))
output = subprocess.run([engine, "3"], input="\n".join(lines), capture_output=True, text=True,
                        check=True).stdout.splitlines()


def rss(p, y):
    model = sum(p[k] * np.exp(-p[k + 1] * TIMES) for k in range(0, len(p), 2))
    return float(np.sum((model - y) ** 2))


def percentile95(values):
    values = sorted(values)
    return values[min(len(values) - 1, int(0.95 * len(values)))]


for phases, name in ((2, "two-compartment"), (1, "one-compartment")):
    engine_times, python_times = [], []
    disagreements = {"engine lower": 0, "fit.py lower": 0, "engine fits, fit.py does not": 0,
                     "fit.py fits, engine does not": 0, "different messages": 0}
    examples = []
    for (p, y, start), line in zip(sets, output):
        if p != phases:
            continue
        fields = line.split()
        engine_times.append(float(fields[0]) / 1000)
        begin = time.perf_counter()
        if phases == 2:
            answer = fit.doubleExpFit(TIMES, y, *start)
        else:
            answer = fit.LM1COMP(TIMES, y, *start)
        python_times.append((time.perf_counter() - begin) * 1000)
        engine_fit = fields[1] == "ok"
        python_fit = isinstance(answer, list)
        if engine_fit and python_fit:
            ours = [float(v) for v in fields[2:2 + 2 * phases]]
            a, b = rss(ours, y), rss(answer, y)
            if abs(a - b) > 1e-6 * max(a, b):
                key = "engine lower" if a < b else "fit.py lower"
                disagreements[key] += 1
                examples.append((key, a, b))
        elif engine_fit != python_fit:
            disagreements["engine fits, fit.py does not" if engine_fit else "fit.py fits, engine does not"] += 1
            examples.append((line[:60], str(answer)[:60]))
        elif line.split(" message ", 1)[1] != answer:
            disagreements["different messages"] += 1
    print("%s, %d sets of %d samples, 10 %% proportional noise:" % (name, len(engine_times), TIMES.size))
    print("  engine  per fit: median %.3f ms, 95th percentile %.3f ms" % (statistics.median(engine_times),
                                                                        percentile95(engine_times)))
    print("  fit.py  per fit: median %.3f ms, 95th percentile %.3f ms" % (statistics.median(python_times),
                                                                        percentile95(python_times)))
    print("  answers that differ (RSS beyond 1e-6 relative, or fit against message): %s" % (
        ", ".join("%s %d" % item for item in disagreements.items())))
    for example in examples[:5]:
        print("    ", example)
