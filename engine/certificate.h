#pragma once

#include "engine/projection.h"

#include <string>

namespace zelkora::engine {

// A certificate of the global optimum over the rate plane: a proof by branch and bound that no
// sum of `phases` exponential phases with all amplitudes a_j >= 0 and all rates in
// [rateMin, rateMax] has a weighted residual sum of squares below (1 - epsilon) * claimedRss.
//
// The rates are split in cells in log-rate coordinates (for two phases only the ordered half
// k1 >= k2 of the square: the other half holds the same curves). Each cell gets a lower bound
// of the residual sum over all its points that could beat the claim (see cellLowerBound) and
// is dropped once that bound reaches (1 - epsilon) * claimedRss; otherwise it is halved along
// its longest side. The result is "certified" only when every cell was dropped. Rounding is
// accounted for: every bound is lowered by a bound of its own rounding error.
struct CertificateOptions
{
    double rateMin = 0.0;
    double rateMax = 0.0;
    double epsilon = 1e-3;
    long maxCells = 200000; // cells whose bound was computed, at most
};

struct Certificate
{
    enum class Outcome {
        Certified, // no point of the box beats (1 - epsilon) * claimedRss
        ExactFit, // claimedRss is 0: nothing lies below it (certified trivially)
        BetterPointFound, // a point of the box has a residual sum below the threshold
        CellLimitReached, // cells were left whose bound is below the threshold
        CellsTooSmall, // cells too narrow to split further still had a bound below the threshold
        InvalidInput, // see reason
    };
    Outcome outcome = Outcome::InvalidInput;
    bool certified() const { return outcome == Outcome::Certified || outcome == Outcome::ExactFit; }

    int phases = 0;
    double epsilon = 0.0;
    double rateMin = 0.0;
    double rateMax = 0.0;
    double claimedRss = 0.0;
    double threshold = 0.0; // (1 - epsilon) * claimedRss
    long cells = 0; // cells whose bound was computed
    double seconds = 0.0;
    bool extendedPrecision = false; // long double arithmetic (claims far below the data's scale)

    // Certified: the smallest bound of a dropped cell (>= threshold). Otherwise the smallest
    // bound of a cell left unresolved: no point of the box has a residual sum below
    // min(lowestBound, claimedRss).
    double lowestBound = 0.0;
    // Not certified: the rates spanned by the unresolved cells (each rate's smallest and
    // largest value), and how many there were.
    Vector unresolvedRateMin;
    Vector unresolvedRateMax;
    long unresolvedCells = 0;
    // BetterPointFound: a point whose residual sum is below the threshold.
    Vector witnessRates;
    Vector witnessAmplitudes;
    double witnessRss = 0.0;

    std::string reason; // one sentence
};

// Certifies the claim (see above). Samples with weight 0 do not count; the times and
// concentrations must be finite, the weights finite and >= 0, 0 < rateMin <= rateMax finite,
// 0 < epsilon < 1, claimedRss finite and >= 0, phases 1 or 2.
Certificate certify(const Samples& samples, int phases, double claimedRss, const CertificateOptions& options);

// The lower bound of one cell (log-rate bounds logLow[j] <= ln k_j <= logHigh[j], one entry per
// phase): every point of the cell with amplitudes >= 0 and a residual sum at most claimedRss
// has a residual sum of at least the value returned (it can be -infinity). The larger of two
// relaxations: the basis values in their intervals over the cell, and a first-order expansion
// of the basis in ln k with an interval remainder (see certificate.cpp).
double cellLowerBound(const Samples& samples, const Vector& logLow, const Vector& logHigh, double claimedRss);

// The residual sum at fixed rates with amplitudes >= 0 (a non-negative least-squares solve).
Projection projectNonNegative(const Samples& samples, const Vector& rates);

} // namespace zelkora::engine
