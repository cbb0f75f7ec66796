#pragma once

#include "engine/projection.h"

#include <string>

namespace zelkora::engine {

// Least-squares fits of a sum of exponential phases, c(t) = sum a_j e^(-k_j t), to samples:
// the one-compartment model (one phase) and the two-compartment model (two phases). The
// parameters are in model order, amplitude then rate for each phase, the fast phase first:
// one phase P1, P2 of c = P1 e^(-P2 t); two phases P1..P4 of c = P1 e^(-P2 t) + P3 e^(-P4 t)
// with P2 > P4.
//
// The search. Candidates are the caller's start, a step out of it when its two rates are equal
// (one rate tripled, the other divided by three), curve stripping, and the local minima of the
// rate landscape: a log grid of rate pairs k1 > k2 over a box derived from the sampling times
// (1e-2/span to 30/first positive time, 96 rates), each cell's amplitudes solved linearly
// (variable projection) and its weighted residual sum evaluated. Every candidate is polished
// briefly with Levenberg-Marquardt (MINPACK's, as Eigen ships it); the best acceptable ones are
// taken to convergence, and the winner is finished with Newton steps on the gradient (exact
// second derivatives) to full double precision. The one-phase fit ranks the caller's line, the
// line through the positive samples and a landscape of 61 rates, and polishes the best four
// and the lines; any sign of rate is accepted.
//
// A two-phase fit is acceptable when its parameters are finite and positive, its rates differ,
// both phases show in the fitted curve, and the fast phase is more than a spike on the first
// sample (see Flaw). When no candidate is acceptable the outcome carries the sentence that
// says why, for the flawed fit with the smallest residual sum; among flawed fits through the
// data (residual sum within 1e-20 of the data's sum of squares, where which is smallest is
// rounding noise) for the flaw first in the order of Flaw.
//
// Weights: sum w_i (y_i - c(t_i))^2 is minimised; w = 1 everywhere is the unweighted fit. A
// sample with weight 0 is no sample: it is left out before the counts and rules apply.

// Which candidate an outcome comes from.
enum class CandidateKind {
    None, // no acceptable fit
    Start, // the caller's start (for one phase: the caller's log-linear line)
    EqualRatesStep, // the step out of a start with equal rates
    Stripping, // curve stripping (for one phase: the line through the positive samples)
    Landscape, // a local minimum of the rate landscape (index: its rank by residual sum)
};

// What a fit gives: the accepted parameters and their weighted residual sum, or a message.
struct FitOutcome
{
    bool accepted() const { return message.empty(); }

    Vector parameters; // model order, fast phase first; empty without an accepted fit
    double rss = 0.0; // weighted residual sum of squares at parameters
    std::string message; // why there is no fit; empty when accepted

    // Diagnostics: the candidate the accepted fit comes from, its index among the candidates
    // of its kind, how many candidates there were and how many polishes ran (brief and full).
    CandidateKind winner = CandidateKind::None;
    int winnerIndex = -1;
    int candidates = 0;
    int polished = 0;
};

// Fits phases (1 or 2) exponential phases to the samples from start, in model order (its
// values may be anything, non-finite included: it is one candidate among others).
FitOutcome fitPhases(const Samples& samples, int phases, const Vector& start);

// The box of rates the two-phase search scans and a certificate of its fits covers: 0.01/span
// to 30/first positive time (of the samples of positive weight; times taken as |t|). Empty
// (both 0) without such samples.
struct RateBox
{
    double low = 0.0;
    double high = 0.0;
};
RateBox rateBox(const Samples& samples);

// The one-phase start in model order of a log-linear line ln c = intercept + slope t: the
// amplitude e^intercept (1e300 beyond e^700) and the rate -slope; not finite when the line
// is not.
Vector logLinearStart(double intercept, double slope);

// Why a two-phase parameter set (model order, fast phase first) is not an acceptable fit of
// the samples (those of positive weight), or Flaw::None.
// Ordered by what they tell about the data, most first.
enum class Flaw { None, Merged, Vanished, Spike, NotPositive, Diverged };
Flaw flawOf(const Vector& parameters, const Samples& samples);
// The sentence a fit without acceptable optimum answers for a flaw.
std::string flawMessage(Flaw flaw);

// The model's weighted residuals sqrt(w_i) (c(t_i) - y_i) and their Jacobian with respect to
// the parameters (model order, any number of phases).
Vector phaseResiduals(const Samples& samples, const Vector& parameters);
Matrix phaseJacobian(const Samples& samples, const Vector& parameters);

// The largest |J_k . r| relative to |J_k| |r| over the parameters: zero at an exact optimum,
// rounding level at a fully converged one.
double scaledGradient(const Samples& samples, const Vector& parameters);

// Newton steps on the gradient of the residual sum from parameters near an optimum, until the
// parameters stop changing; returns the iterate with the smallest scaled gradient.
Vector refineOptimum(const Samples& samples, const Vector& parameters, int steps = 30);

} // namespace zelkora::engine
