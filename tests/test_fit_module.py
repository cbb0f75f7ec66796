"""The shipped fit module's contract, its accuracy on the reference subjects, and its
failure texts."""
import csv
import math
import os
import sys
import unittest


SHIPPED = os.path.join(os.path.dirname(__file__), "..", "python")
sys.path.insert(0, os.environ.get("ZELKORA_FIT_MODULE_DIR", SHIPPED))
import fit  # noqa: E402

DATA = os.environ.get("ZELKORA_TEST_DATA", os.path.join(os.path.dirname(__file__), "data"))


def read_subject(number):
    with open(os.path.join(DATA, "reference", "indomethacin_subject_%d.csv" % number)) as f:
        rows = list(csv.DictReader(f))
    return tuple(float(r["time"]) for r in rows), tuple(float(r["conc"]) for r in rows)


def references():
    with open(os.path.join(DATA, "reference", "indomethacin_reference.csv")) as f:
        return list(csv.DictReader(f))


def loglinear(t, y):
    n = len(t)
    sx, sxx = sum(t), sum(x * x for x in t)
    sl = sum(math.log(v) for v in y)
    sxl = sum(x * math.log(v) for x, v in zip(t, y))
    d = n * sxx - sx * sx
    return (sxx * sl - sx * sxl) / d, (n * sxl - sx * sl) / d


def rss(params, t, y):
    if len(params) == 2:
        return sum((params[0] * math.exp(-params[1] * x) - v) ** 2 for x, v in zip(t, y))
    p1, p2, p3, p4 = params
    return sum((p1 * math.exp(-p2 * x) + p3 * math.exp(-p4 * x) - v) ** 2 for x, v in zip(t, y))


def close(actual, expected, relative):
    """True when actual lies within relative * |expected| of expected."""
    return actual == expected or abs(actual - expected) <= relative * abs(expected)


def gradient_is_zero(p, t, y, relative=1e-9):
    """The gradient of the sum of squares of c = P1 e^(-P2 t) [+ P3 e^(-P4 t)] vanishes at p:
    each J_k . r within relative * |J_k| |r|."""
    phases = [(p[k], p[k + 1]) for k in range(0, len(p), 2)]
    r = [sum(a * math.exp(-k * x) for a, k in phases) - v for x, v in zip(t, y)]
    columns = []
    for a, k in phases:
        columns.append([math.exp(-k * x) for x in t])
        columns.append([-a * x * math.exp(-k * x) for x in t])
    norm_r = math.sqrt(sum(v * v for v in r))
    return all(abs(sum(c * v for c, v in zip(column, r))) <= relative * math.sqrt(sum(c * c for c in column)) * norm_r
               for column in columns)


class Contract(unittest.TestCase):
    def assertClose(self, got, want, relative, note=None):
        self.assertEqual(len(got), len(want), note)
        for g, w in zip(got, want):
            self.assertTrue(close(g, w, relative), (note, got, want))

    def test_results_are_lists_of_floats(self):
        t = (0.5, 1.0, 2.0, 4.0, 8.0)
        y = tuple(10 * math.exp(-1.5 * x) + 5 * math.exp(-0.2 * x) for x in t)
        two = fit.doubleExpFit(t, y, 1.0, 0.1, 1.0, 0.1)
        self.assertIsInstance(two, list)
        self.assertTrue(all(isinstance(v, float) for v in two))
        self.assertClose(two, (10, 1.5, 5, 0.2), 1e-9)
        a, b = loglinear(t, y)
        one = fit.LM1COMP(t, y, a, b)
        self.assertIsInstance(one, list)
        self.assertTrue(all(isinstance(v, float) for v in one))
        self.assertEqual(len(one), 2)

    def test_fast_phase_first_whatever_the_start(self):
        t = (0.25, 0.5, 1, 2, 3, 4, 6, 8, 12)
        y = tuple(4 * math.exp(-0.1 * x) + 8 * math.exp(-2.0 * x) for x in t)
        for start in ((1, 0.1, 1, 0.1), (8, 0.1, 4, 2.0), (0, 0, 0, 0), (-5, -1, 3, 7),
                      (float("nan"), float("inf"), 1, 0.1)):
            p = fit.doubleExpFit(t, y, *start)
            self.assertIsInstance(p, list, start)
            self.assertClose(p, (8, 2.0, 4, 0.1), 1e-9, start)

    def test_one_compartment_with_a_zero_concentration(self):
        # The log-linear start is not finite here (log 0).
        t = (0.5, 1, 2, 4, 8, 16)
        y = (8.0, 6.1, 3.6, 1.3, 0.2, 0.0)
        p = fit.LM1COMP(t, y, float("-inf"), float("nan"))
        self.assertIsInstance(p, list)
        self.assertTrue(gradient_is_zero(p, t, y), p)


# Data sets on which a weaker search goes wrong, with the optimum the module must find (its
# gradient vanishes to rounding; checked below as well).
HARD_TWO_COMPARTMENT_SETS = {
    # The best short-polished candidate converges to a spike on the first sample; the
    # acceptable optimum lies elsewhere.
    "spike-prone": (
        (0.20538, 0.31986, 0.565081, 1.03992, 1.65198, 3.28, 5.66336, 10.1774, 16.2063, 31.8291),
        (6.92563, 4.92988, 3.75609, 1.83915, 0.980782, 0.551008, 0.302762, 0.0962335, 0.0187122, 0.000333463),
        [8.679121048064685, 2.3705991524492016, 1.443019587922537, 0.2899468713274017]),
    # Neither the given start nor curve stripping reaches a positive optimum; only the map
    # of the rate landscape does.
    "found by the rate landscape only": (
        (0.125919, 0.199725, 0.307426, 0.44666, 0.703877, 1.10715, 1.74676, 2.62309, 4.15284, 6.35291, 9.57108,
         16.5078, 24.6157),
        (36.2059, 53.4742, 46.9182, 34.9915, 34.0668, 23.2186, 29.5871, 30.2623, 23.4853, 19.3896, 18.3753,
         11.6149, 5.27708),
        [20.466261551858096, 2.021885243941781, 30.50806836897916, 0.06086559067289655]),
    # Several candidates tie after the first short polish; only polishing more than one of
    # them to convergence finds the best (the curve passes through the four leading samples).
    "tied candidates": (
        (0.174, 0.352, 0.713, 1.446, 2.931, 5.942, 12.046, 24.421),
        (11.18, 1.083, 0.03561, 4.337e-05, 5.576e-11, 5.843e-23, 6.67e-47, 8.764e-96),
        [311.69211923008413, 22.47897505558958, 24.30042382319546, 9.153690488620457]),
    # The default start has equal rates. Only the step out of that point (one rate tripled,
    # the other divided by three) reaches the optimum: the start itself ends in a negative
    # amplitude, the landscape in merged phases, and curve stripping gives no start.
    "equal rates given": (
        (0.233768, 0.357108, 0.701784, 1.26342, 2.40167, 3.12015, 5.93673, 14.9171, 24.3545),
        (17.304, 17.4232, 16.1668, 16.334, 15.1867, 15.5005, 13.1742, 8.66924, 5.67849),
        [1.4291154504824966, 5.4584478427818475, 17.197452909083133, 0.04523507020298698]),
    # Only the third best positive cell of the rate landscape leads to the optimum; the two
    # best end in merged phases and in a negative amplitude.
    "third landscape cell": (
        (0.122454, 0.21554, 0.333619, 0.75964, 1.22189, 2.06668),
        (74.4064, 65.4712, 56.0052, 32.4675, 17.519, 5.66019),
        [37.52767191954006, 35.03297424865089, 86.68220280622427, 1.3036916308384305]),
}

# Data sets without an acceptable two-compartment optimum, with the module's exact answer.
TWO_COMPARTMENT_MESSAGES = {
    "spike only": (
        (0.248853, 0.403332, 0.715035, 1.15479, 1.82983, 3.41629, 6.14259, 10.1483, 17.7111, 30.0697),
        (67.2662, 53.1186, 53.7151, 36.1384, 36.7494, 17.1494, 8.95172, 4.54148, 1.56048, 0.531919),
        "No two-compartment fit found: the fast phase shrinks onto the first sample alone."),
    "merged phases": (
        (0.5, 1, 2, 4, 8, 12), tuple(5 * math.exp(-0.3 * x) for x in (0.5, 1, 2, 4, 8, 12)),
        "No two-compartment fit found: the two phases merge into one; the data show a single exponential phase "
        "(try the single exponential fit)."),
    # The closest flawed fit has amplitudes of opposite signs; only the landscape cells whose
    # linear amplitudes are not both positive lead there (all others merge the phases).
    "closest flaw from a mixed-sign cell": (
        (0.0576287, 0.150821, 0.311116, 0.495411, 0.988081, 1.86552),
        (57.3211, 42.7334, 23.2608, 5.74046, 0.62926, 0.00245266),
        "No two-compartment fit with all four parameters positive fits these data."),
    "rising": ((0.5, 1, 2, 4, 8, 12), (1, 2, 3, 4, 5, 6),
               "No two-compartment fit with all four parameters positive fits these data."),
    "not finite": ((0.5, 1, 2, 4, 8, 12), (1, 2, float("nan"), 1, 1, 1),
                   "The samples hold a value that is not a finite number."),
    "same time": ((2, 2, 2, 2, 2), (5, 4, 3, 2, 1),
                  "All samples were taken at the same time; no rate can be fitted."),
    "three samples": ((1, 2, 3), (3, 2, 1), "The two-compartment fit needs at least four samples."),
}


class HardData(unittest.TestCase):
    def test_two_compartment_optima(self):
        for name, (t, y, want) in HARD_TWO_COMPARTMENT_SETS.items():
            with self.subTest(name):
                got = fit.doubleExpFit(t, y, 1.0, 0.1, 1.0, 0.1)
                self.assertIsInstance(got, list, got)
                for g, w in zip(got, want):
                    self.assertTrue(close(g, w, 1e-8), (got, want))
                # Where the curve passes through the data, the residuals are rounding noise
                # and so is their gradient.
                exact = rss(got, t, y) <= 1e-20 * sum(v * v for v in y)
                self.assertTrue(exact or gradient_is_zero(got, t, y), got)

    def test_two_compartment_messages(self):
        for name, (t, y, message) in TWO_COMPARTMENT_MESSAGES.items():
            with self.subTest(name):
                self.assertEqual(fit.doubleExpFit(t, y, 1.0, 0.1, 1.0, 0.1), message)

    def test_extreme_inputs_get_an_answer(self):
        """Every input gets its own list or sentence, never an exception turned into text."""
        five = (5, 4, 3, 2, 1)
        not_finite = "The samples hold a value that is not a finite number."
        too_wide = "The sampling times span more than a number can hold."
        not_positive = TWO_COMPARTMENT_MESSAGES["rising"][2]
        # name: times, concentrations, one-compartment answer, two-compartment answer
        cases = {
            # The answers are those of times 1..5, the rate scaled by 1e170: the fit does not
            # depend on the unit of time.
            "times below 1e-162": (tuple(k * 1e-170 for k in range(1, 6)), five,
                                   [7.175888301675721, 3.221727915523597e+169], not_positive),
            "a time span beyond a double": ((-1e308, 0, 1, 1.7e308, 5), five, too_wide, too_wide),
            "a time that is not a number": (("a", 1, 2, 3, 4), five, not_finite, not_finite),
            # The amplitude is the data; any rate negligible over the sampling times fits them.
            "denormal concentrations": ((1, 2, 3, 4, 5), (5e-324,) * 5, "denormal", not_positive),
        }
        for name, (t, y, one, two) in cases.items():
            with self.subTest(name):
                got_one, got_two = fit.LM1COMP(t, y, 0.0, -1.0), fit.doubleExpFit(t, y, 1, 0.1, 1, 0.1)
                for got in (got_one, got_two):
                    self.assertFalse(isinstance(got, str) and got.startswith("The fit failed on these data"), got)
                self.assertEqual(got_two, two)
                if one == "denormal":
                    self.assertIsInstance(got_one, list, got_one)
                    self.assertEqual(got_one[0], 5e-324)
                    self.assertLessEqual(abs(got_one[1]) * max(t), 1e-9, got_one)
                elif isinstance(one, list):
                    self.assertIsInstance(got_one, list, got_one)
                    self.assertTrue(all(isinstance(v, float) for v in got_one), got_one)
                    self.assertEqual(len(got_one), len(one), got_one)
                    self.assertTrue(all(close(g, w, 1e-9) for g, w in zip(got_one, one)), (got_one, one))
                else:
                    self.assertEqual(got_one, one)

    def test_one_compartment_answers(self):
        t = (0.5, 1, 2, 4, 8, 12)
        self.assertEqual(fit.LM1COMP((1, 2), (1, float("inf")), 0.0, -1.0),
                         "The samples hold a value that is not a finite number.")
        self.assertEqual(fit.LM1COMP((), (), 0.0, -1.0), "There are no samples to fit.")
        self.assertEqual(fit.LM1COMP((1,), (2,), 0.0, -1.0), "A single sample cannot determine both parameters.")
        self.assertEqual(fit.LM1COMP((2, 2, 2), (5, 4, 3), 0.0, -1.0),
                         "All samples were taken at the same time; no rate can be fitted.")
        # Rising data: the least-squares rate is negative, and that is the answer.
        rising = (1, 2, 3, 4, 5, 6)
        p = fit.LM1COMP(t, rising, *loglinear(t, rising))
        self.assertLess(p[1], 0)
        self.assertTrue(gradient_is_zero(p, t, rising), p)


class Reference(unittest.TestCase):
    def test_reference_subjects_from_the_default_start(self):
        for row in references():
            t, y = read_subject(int(row["subject"]))
            with self.subTest(subject=row["subject"], model=row["model"]):
                if row["model"] == "two_compartment":
                    got = fit.doubleExpFit(t, y, 1.0, 0.1, 1.0, 0.1)
                    want = [float(row[k]) for k in ("P1", "P2", "P3", "P4")]
                else:
                    got = fit.LM1COMP(t, y, *loglinear(t, y))
                    want = [float(row[k]) for k in ("P1", "P2")]
                self.assertIsInstance(got, list)
                # The references hold 12 significant digits.
                for g, w in zip(got, want):
                    self.assertTrue(close(g, w, 1e-9), (g, w))
                self.assertTrue(close(rss(got, t, y), float(row["RSS"]), 1e-9))


class WeightedFit(unittest.TestCase):
    def test_unit_weights_give_the_unweighted_fits(self):
        t, y = read_subject(1)
        self.assertEqual(fit.weightedFit(t, y, [1.0] * len(t), 2, [1.0, 0.1, 1.0, 0.1]),
                         fit.doubleExpFit(t, y, 1.0, 0.1, 1.0, 0.1))

    def test_weighted_optimum_has_a_zero_weighted_gradient(self):
        t, y = read_subject(2)
        w = [1 / v ** 2 for v in y]
        for phases in (1, 2):
            with self.subTest(phases=phases):
                got = fit.weightedFit(t, y, w, phases, [1.0, 0.1] * phases)
                self.assertIsInstance(got, list)
                root = [math.sqrt(v) for v in w]
                # sqrt(w) scales rows: the weighted problem is an unweighted one in those rows.
                phases_of = [(got[k], got[k + 1]) for k in range(0, len(got), 2)]
                r = [r_ * (sum(a * math.exp(-k * x) for a, k in phases_of) - v) for r_, x, v in zip(root, t, y)]
                for a, k in phases_of:
                    for column in ([r_ * math.exp(-k * x) for r_, x in zip(root, t)],
                                   [-r_ * a * x * math.exp(-k * x) for r_, x in zip(root, t)]):
                        norm = math.sqrt(sum(c * c for c in column)) * math.sqrt(sum(v * v for v in r))
                        self.assertLessEqual(abs(sum(c * v for c, v in zip(column, r))), 1e-8 * norm)
                unweighted = fit.weightedFit(t, y, [1.0] * len(t), phases, [1.0, 0.1] * phases)
                self.assertNotEqual(got, unweighted)

    def test_bad_arguments_get_a_sentence(self):
        t, y = read_subject(1)
        self.assertIsInstance(fit.weightedFit(t, y, [1.0] * len(t), 3, [1.0] * 6), str)
        self.assertIsInstance(fit.weightedFit(t, y, ["x"] * len(t), 1, [1.0, 0.1]), str)


class Certificate(unittest.TestCase):
    """The engine's certificate as the extension module beside fit.py exposes it."""

    def test_reference_optima_are_certified_and_worse_claims_are_not(self):
        import zelkora_engine
        for row in references():
            t, y = read_subject(int(row["subject"]))
            phases = 2 if row["model"] == "two_compartment" else 1
            got = fit.doubleExpFit(t, y, 1.0, 0.1, 1.0, 0.1) if phases == 2 else fit.LM1COMP(t, y, *loglinear(t, y))
            optimum = rss(got, t, y)
            with self.subTest(subject=row["subject"], model=row["model"]):
                result = zelkora_engine.certify(t, y, [1.0] * len(t), phases, optimum, 1e-3)
                self.assertEqual(result["outcome"], "certified", result["reason"])
                self.assertGreaterEqual(result["lowest_bound"], (1 - 1e-3) * optimum)
                # The default box: 0.01 / latest time .. 30 / first positive time.
                self.assertTrue(close(result["rate_min"], 0.01 / max(t), 1e-12))
                self.assertTrue(close(result["rate_max"], 30 / min(x for x in t if x > 0), 1e-12))
                # A claim 1 % above the optimum is beaten, and the point found shows it.
                worse = zelkora_engine.certify(t, y, [1.0] * len(t), phases, 1.01 * optimum, 1e-3)
                self.assertEqual(worse["outcome"], "better point found")
                self.assertLess(worse["witness_rss"], (1 - 1e-3) * 1.01 * optimum)
                self.assertGreaterEqual(worse["witness_rss"], optimum * (1 - 1e-9))


if __name__ == "__main__":
    unittest.main()
