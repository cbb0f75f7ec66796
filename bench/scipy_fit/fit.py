"""Least-squares fits of the one- and two-compartment models for Zelkora.

LM1COMP(times, concentrations, intercept, slope) -> [P1, P2] of c = P1*exp(-P2*t)
doubleExpFit(times, concentrations, p1, p2, p3, p4) -> [P1, P2, P3, P4] of
    c = P1*exp(-P2*t) + P3*exp(-P4*t), fast phase first (P2 > P4)

Both return a str that says why when no acceptable fit exists. The given starting values
are one candidate among data-driven ones (a map of the rate landscape with the amplitudes
solved linearly); every candidate is polished with MINPACK's Levenberg-Marquardt and the
best acceptable optimum is kept.
"""

import math
import warnings

import numpy as np
from scipy.optimize import least_squares

_TOLERANCE = 1e-14
_MAX_EVALUATIONS = 4000
_FIRST_EVALUATIONS = 150
_FULLY_POLISHED = 3
# Rates closer than this (relative) make the two phases one.
_MERGED = 1e-4
# A phase whose largest contribution to the curve stays below this share of the data has
# vanished from it.
_VANISHED = 1e-9
# A fast phase whose share of the curve at the second sample time falls below this fits the
# first sample alone: its rate is not determined by the data and runs off to infinity.
_SPIKE = 1e-4
# The largest exponent whose exponential a double holds (e^709.8 is the limit).
_EXPONENT_LIMIT = 700.0
# The rate landscapes: rates per grid, and how many of the best grid points become starts.
_ONE_PHASE_RATES = 61
_TWO_PHASE_RATES = 48
_LANDSCAPE_STARTS = 3
# How many of the best-ranked one-compartment starts are polished.
_RANKED_STARTS = 4


def _samples(times, concentrations):
    try:
        t = np.asarray(times, dtype=float).ravel()
        y = np.asarray(concentrations, dtype=float).ravel()
    except (TypeError, ValueError):
        return None, None, "The samples hold a value that is not a finite number."
    if t.size != y.size:
        return None, None, "The times and concentrations differ in number."
    if not (np.all(np.isfinite(t)) and np.all(np.isfinite(y))):
        return None, None, "The samples hold a value that is not a finite number."
    if t.size and not np.isfinite(np.ptp(t)):
        return None, None, "The sampling times span more than a number can hold."
    return t, y, None


def _always_an_answer(fit):
    """The fit's result, or a sentence when it raises: the caller expects a list or a str."""
    def answer(*args):
        with np.errstate(all="ignore"), warnings.catch_warnings():
            warnings.simplefilter("ignore")
            try:
                return fit(*args)
            except Exception as error:  # noqa: BLE001 - any failure is reported as text
                return "The fit failed on these data (%s: %s)." % (type(error).__name__, error)
    answer.__name__, answer.__doc__ = fit.__name__, fit.__doc__
    return answer


def _line_fit(x, y):
    """Slope and intercept of the least-squares line, or None when it cannot be computed."""
    try:
        slope, intercept = np.polyfit(x, y, 1)
    except (ValueError, SystemError, np.linalg.LinAlgError):
        return None
    return (slope, intercept) if np.isfinite(slope) and np.isfinite(intercept) else None


def _polish(residuals, jacobian, start, evaluations=_MAX_EVALUATIONS):
    start = np.asarray(start, dtype=float)
    if not np.all(np.isfinite(start)):
        return None
    try:
        result = least_squares(residuals, start, jac=jacobian, method="lm", x_scale="jac",
                               ftol=_TOLERANCE, xtol=_TOLERANCE, gtol=_TOLERANCE,
                               max_nfev=evaluations)
    except (ValueError, FloatingPointError, np.linalg.LinAlgError):
        return None
    if not np.all(np.isfinite(result.x)) or not np.isfinite(result.cost):
        return None
    return result.x, 2.0 * result.cost


def _phase_model(t, y):
    """Residuals and Jacobian of a sum of exponential phases, c = sum of a e^(-k t), with the
    parameters ordered amplitude, rate, amplitude, rate ... (one phase: P1, P2; two: P1..P4)."""
    def residuals(p):
        return sum(p[k] * np.exp(-p[k + 1] * t) for k in range(0, len(p), 2)) - y

    def jacobian(p):
        columns = []
        for k in range(0, len(p), 2):
            e = np.exp(-p[k + 1] * t)
            columns += [e, -p[k] * t * e]
        return np.column_stack(columns)

    return residuals, jacobian


def _scaled_gradient(j, r):
    """The largest |J_k . r| relative to |J_k| |r|: zero at an exact optimum."""
    scale = np.linalg.norm(j, axis=0) * np.linalg.norm(r)
    with np.errstate(all="ignore"):
        return float(np.max(np.where(scale > 0, np.abs(j.T @ r) / scale, 0.0)))


def _refine(t, y, start, steps=30):
    """Newton steps on the gradient from a polished optimum of a sum of exponential phases
    (parameters amplitude, rate, amplitude, rate ...), until the parameters stop changing.

    MINPACK stops on its relative reduction of the sum of squares, which can leave the
    parameters 1e-8 away from the optimum (the sum of squares is flat there to the last
    digit); these steps take them to full double precision, so that the result does not
    depend on the processor or on which of several tied candidates won. Newton's step, with
    the residuals' second derivatives, converges where Gauss-Newton oscillates (data far
    from the model). The iterate with the smallest gradient is kept.
    """
    residuals, jacobian = _phase_model(t, y)
    p = np.asarray(start, dtype=float)
    r, j = residuals(p), jacobian(p)
    best, best_gradient, rss = p, _scaled_gradient(j, r), float(r @ r)
    for _ in range(steps):
        hessian = j.T @ j
        for k in range(0, p.size, 2):
            a, e = p[k], np.exp(-p[k + 1] * t)
            hessian[k, k + 1] -= r @ (t * e)
            hessian[k + 1, k] -= r @ (t * e)
            hessian[k + 1, k + 1] += a * (r @ (t * t * e))
        try:
            step = np.linalg.solve(hessian, -(j.T @ r))
        except np.linalg.LinAlgError:
            break
        trial = p + step
        if not np.all(np.isfinite(trial)):
            break
        r, j = residuals(trial), jacobian(trial)
        trial_rss = float(r @ r)
        if not np.isfinite(trial_rss) or trial_rss > rss * (1 + 1e-12):
            break
        p, rss = trial, min(rss, trial_rss)
        gradient = _scaled_gradient(j, r)
        if gradient < best_gradient:
            best, best_gradient = p, gradient
        if np.all(np.abs(step) <= 4 * np.finfo(float).eps * np.abs(p)):
            break
    return best


# ----------------------------------------------------------------------------------------
# One compartment


def _one_compartment_starts(t, y, intercept, slope):
    """The data-driven starts (the given log-linear line, and the line through the positive
    samples), and the starts of the rate landscape."""
    lines = []
    if math.isfinite(intercept) and math.isfinite(slope):
        lines.append((math.exp(intercept) if intercept < _EXPONENT_LIMIT else 1e300, -slope))
    positive = y > 0
    line = _line_fit(t[positive], np.log(y[positive])) if np.count_nonzero(positive) >= 2 else None
    if line is not None and np.ptp(t[positive]) > 0:
        line_slope, line_intercept = line
        lines.append((math.exp(min(line_intercept, _EXPONENT_LIMIT)), -line_slope))
    # The rate landscape: for a fixed rate the amplitude is linear.
    landscape = []
    span = max(np.ptp(t), np.max(np.abs(t)), 1e-12)
    for k in np.geomspace(1e-3 / span, 1e3 / span, _ONE_PHASE_RATES):
        e = np.exp(-k * t)
        ee = e @ e
        if ee > 0 and np.isfinite(ee):
            landscape.append(((e @ y) / ee, k))
    return lines, landscape


@_always_an_answer
def LM1COMP(times, concentrations, intercept, slope):
    t, y, problem = _samples(times, concentrations)
    if problem:
        return problem
    if t.size == 0:
        return "There are no samples to fit."
    if t.size == 1:
        return "A single sample cannot determine both parameters."
    if np.ptp(t) == 0:
        return "All samples were taken at the same time; no rate can be fitted."
    residuals, jacobian = _phase_model(t, y)
    lines, landscape = _one_compartment_starts(t, y, float(intercept), float(slope))
    # Rank every start by its residual and polish the most promising ones, and the lines.
    ranked = sorted(lines + landscape, key=lambda p: float(np.sum(residuals(np.array(p)) ** 2)))
    best = None
    for start in ranked[:_RANKED_STARTS] + lines:
        polished = _polish(residuals, jacobian, start)
        if polished and (best is None or polished[1] < best[1]):
            best = polished
    if best is None:
        return "The one-compartment fit did not converge."
    p = _refine(t, y, best[0])
    return [float(p[0]), float(p[1])]


# ----------------------------------------------------------------------------------------
# Two compartments


def _rate_landscape(t, y, count=_TWO_PHASE_RATES):
    """Starts from a grid of rate pairs, each with its best linear amplitudes."""
    span = max(np.ptp(t), np.max(np.abs(t)), 1e-12)
    first = np.min(np.abs(t[t != 0])) if np.any(t != 0) else span
    rates = np.geomspace(1e-2 / span, 30.0 / max(first, 1e-12 * span), count)
    e = np.exp(-np.outer(rates, t))
    gram = e @ e.T
    projections = e @ y
    i, j = np.triu_indices(count, 1)
    determinant = gram[i, i] * gram[j, j] - gram[i, j] ** 2
    with np.errstate(all="ignore"):
        c1 = (gram[j, j] * projections[i] - gram[i, j] * projections[j]) / determinant
        c2 = (gram[i, i] * projections[j] - gram[i, j] * projections[i]) / determinant
        rss = y @ y - (c1 * projections[i] + c2 * projections[j])
    usable = np.isfinite(rss) & (determinant > 1e-12 * gram[i, i] * gram[j, j])
    starts = []
    for positive_only in (True, False):
        mask = usable & (c1 > 0) & (c2 > 0) if positive_only else usable
        order = np.argsort(np.where(mask, rss, np.inf))[:_LANDSCAPE_STARTS]
        for k in order:
            if mask[k]:
                # i < j, so rates[j] is the faster phase.
                starts.append((c2[k], rates[j[k]], c1[k], rates[i[k]]))
    return starts


def _stripping_start(t, y):
    """Curve stripping: the terminal phase from the last points, the fast one from the rest."""
    order = np.argsort(t)
    ts, ys = t[order], y[order]
    tail = max(3, ts.size // 2)
    tt, yt = ts[-tail:], ys[-tail:]
    if np.any(yt <= 0) or np.ptp(tt) == 0:
        return None
    line = _line_fit(tt, np.log(yt))
    if line is None:
        return None
    beta, b = -line[0], math.exp(min(line[1], _EXPONENT_LIMIT))
    head = ts.size - tail
    rest = ys[:head] - b * np.exp(-beta * ts[:head])
    if head < 2 or np.any(rest <= 0) or np.ptp(ts[:head]) == 0:
        return None
    line = _line_fit(ts[:head], np.log(rest))
    if line is None:
        return None
    return (math.exp(min(line[1], _EXPONENT_LIMIT)), -line[0], b, beta)


def _fast_first(p):
    p1, p2, p3, p4 = (float(v) for v in p)
    return [p1, p2, p3, p4] if p2 >= p4 else [p3, p4, p1, p2]


def _flaw(p, t, y):
    """Why a fitted parameter set is not an acceptable two-compartment fit, or None."""
    p1, p2, p3, p4 = p
    if not all(math.isfinite(v) for v in p):
        return "diverged"
    if min(p) <= 0:
        return "not positive"
    if abs(p2 - p4) <= _MERGED * max(p2, p4):
        return "merged"
    scale = max(np.max(np.abs(y)), 1e-300)
    for amplitude, rate in ((p1, p2), (p3, p4)):
        if np.max(amplitude * np.exp(-rate * t)) < _VANISHED * scale:
            return "vanished"
    second = np.sort(t)[1] if t.size > 1 else t[0]
    fast = p1 * math.exp(-p2 * second)
    if fast < _SPIKE * (fast + p3 * math.exp(-p4 * second)):
        return "spike"
    return None


_FLAW_MESSAGES = {
    "diverged": "The two-compartment fit diverged: a parameter grew without bound.",
    "not positive": "No two-compartment fit with all four parameters positive fits these data.",
    "merged": "No two-compartment fit found: the two phases merge into one; the data show a "
              "single exponential phase (try the single exponential fit).",
    "vanished": "No two-compartment fit found: one phase vanishes from the fitted curve; the "
                "data show a single exponential phase (try the single exponential fit).",
    "spike": "No two-compartment fit found: the fast phase shrinks onto the first sample alone.",
}


class _ClosestFlaw:
    """Among the flawed fits seen, the flaw of the one with the smallest residual sum: what
    the answer says when no acceptable fit exists."""

    def __init__(self):
        self.flaw, self.rss = "diverged", math.inf

    def note(self, flaw, rss):
        if rss < self.rss:
            self.flaw, self.rss = flaw, rss


@_always_an_answer
def doubleExpFit(times, concentrations, p1, p2, p3, p4):
    t, y, problem = _samples(times, concentrations)
    if problem:
        return problem
    if t.size < 4:
        return "The two-compartment fit needs at least four samples."
    if np.ptp(t) == 0:
        return "All samples were taken at the same time; no rate can be fitted."
    residuals, jacobian = _phase_model(t, y)

    user = (float(p1), float(p2), float(p3), float(p4))
    starts = [user]
    if user[1] == user[3]:
        # Equal rates make the two phases indistinguishable: step out of that point.
        faster = user[1] * 3.0 if user[1] else 1.0
        slower = user[3] / 3.0 if user[3] else 0.1
        starts.append((user[0], faster, user[2], slower))
    stripped = _stripping_start(t, y)
    if stripped is not None:
        starts.append(stripped)
    starts.extend(_rate_landscape(t, y))

    # A first, short polish of every candidate: starts that wander off would otherwise
    # dominate the time. The most promising are then taken to full convergence until
    # three acceptable fits are in hand; a candidate that full convergence turns into a
    # flawed fit (a ridge running off to infinity, say) is not a fit.
    promising = []
    closest = _ClosestFlaw()
    for start in starts:
        polished = _polish(residuals, jacobian, start, _FIRST_EVALUATIONS)
        if polished is None:
            continue
        candidate = _fast_first(polished[0])
        flaw = _flaw(candidate, t, y)
        if flaw:
            closest.note(flaw, polished[1])
        else:
            promising.append((polished[1], candidate))
    promising.sort(key=lambda item: item[0])
    best, best_rss, accepted = None, math.inf, 0
    for _, candidate in promising:
        if accepted == _FULLY_POLISHED:
            break
        polished = _polish(residuals, jacobian, candidate)
        if polished is None:
            continue
        final = _fast_first(polished[0])
        flaw = _flaw(final, t, y)
        if flaw:
            if best is None:
                closest.note(flaw, polished[1])
            continue
        accepted += 1
        if polished[1] < best_rss:
            best, best_rss = final, polished[1]
    if best is None:
        return _FLAW_MESSAGES[closest.flaw]
    return _fast_first(_refine(t, y, best))
