"""Least-squares fits of the one- and two-compartment models for Zelkora.

LM1COMP(times, concentrations, intercept, slope) -> [P1, P2] of c = P1*exp(-P2*t)
doubleExpFit(times, concentrations, p1, p2, p3, p4) -> [P1, P2, P3, P4] of
    c = P1*exp(-P2*t) + P3*exp(-P4*t), fast phase first (P2 > P4)
weightedFit(times, concentrations, weights, phases, start) -> the parameters of the sum of
    `phases` (1 or 2) exponential phases that minimises sum w*(c - model)^2, in model order
    (amplitude, rate per phase, fast phase first), from start in that order

Both return a str that says why when no acceptable fit exists. The fits run in Zelkora's
compiled fit engine, the module zelkora_engine beside this file: the given starting values are
one candidate among data-driven ones (the local minima of the rate landscape with the
amplitudes solved linearly, curve stripping), the best are polished with Levenberg-Marquardt
and the winner is taken to full double precision by Newton steps.
"""

import zelkora_engine as _engine

_NOT_A_NUMBER = "The samples hold a value that is not a finite number."


def _floats(values):
    """The values as a list of floats, or None when one of them is not a number."""
    try:
        return [float(value) for value in values]
    except (TypeError, ValueError):
        return None


def _always_an_answer(fit):
    """The fit's result, or a sentence when it raises: the caller expects a list or a str."""
    def answer(*args):
        try:
            return fit(*args)
        except Exception as error:  # noqa: BLE001 - any failure is reported as text
            return "The fit failed on these data (%s: %s)." % (type(error).__name__, error)
    answer.__name__, answer.__doc__ = fit.__name__, fit.__doc__
    return answer


def _fit(times, concentrations, phases, start, weights=None):
    t, y = _floats(times), _floats(concentrations)
    w = [1.0] * len(t or ()) if weights is None else _floats(weights)
    if t is None or y is None or w is None:
        return _NOT_A_NUMBER
    return _engine.fit_phases(t, y, w, phases, start)


@_always_an_answer
def LM1COMP(times, concentrations, intercept, slope):
    return _fit(times, concentrations, 1, _engine.log_linear_start(float(intercept), float(slope)))


@_always_an_answer
def doubleExpFit(times, concentrations, p1, p2, p3, p4):
    return _fit(times, concentrations, 2, [float(p1), float(p2), float(p3), float(p4)])


@_always_an_answer
def weightedFit(times, concentrations, weights, phases, start):
    if int(phases) not in (1, 2) or len(start) != 2 * int(phases):
        return "weightedFit fits 1 or 2 phases from a start of 2 values per phase."
    return _fit(times, concentrations, int(phases), [float(v) for v in start], weights)
