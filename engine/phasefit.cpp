/*
 * Fits one or two exponential phases to weighted samples by trying many starts and keeping the
 * best local least-squares optimum. fitPhases checks the samples, drops those of weight 0, divides
 * the times by a power of two, runs fitOnePhase or fitTwoPhases and scales the rates back. Both
 * fits collect starts (the caller's, log-linear lines or curve stripping, and rate grids whose
 * amplitudes are solved linearly), polish them with Eigen's Levenberg-Marquardt through
 * PhaseFunctor, keep the smallest residual sum and finish it with refineOptimum's Newton steps.
 * Two-phase results must pass flawOf; when none does, the message of the closest flaw is returned.
 */
#include "engine/phasefit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>
#include <unsupported/Eigen/NonLinearOptimization>
#include <vector>

namespace zelkora::engine {

namespace {

// ftol, xtol and gtol of every Levenberg-Marquardt run, near rounding level, so a polish mostly
// ends when progress stalls or its evaluation budget runs out.
constexpr double tolerance = 1e-14;
// Evaluation budget of a full polish: every one-phase start, the two-phase full polishes and the
// split single phase.
constexpr int maxEvaluations = 4000;
// Budget of the brief polish every two-phase candidate gets before ranking.
constexpr int firstEvaluations = 150;
// The full-polish loop stops once this many results passed flawOf; candidates are taken in order
// of their brief residual sum.
constexpr int fullyPolished = 3;
// Rates closer than this (relative) make the two phases one.
constexpr double mergedShare = 1e-4;
// A phase whose largest contribution to the curve stays below this share of the data has
// vanished from it.
constexpr double vanishedShare = 1e-9;
// A fast phase whose share of the curve at the second sample time falls below this fits the
// first sample alone.
constexpr double spikeShare = 1e-4;
// The largest exponent whose exponential a double holds (e^709.8 is the limit).
constexpr double exponentLimit = 700.0;
// One-phase grid: rates from 1e-3/span to 1e3/span, so span 10 scans 1e-4 to 100.
constexpr int onePhaseRates = 61;
// Twice as fine as fit.py's 48 rates: at 48 a narrow valley of the landscape can run between
// the grid points without a local minimum in it.
constexpr int twoPhaseRates = 96;
// How many local minima of the two-phase landscape become candidates: those with both
// amplitudes positive, and those without (they lead to the closest flawed fit on data that
// have no acceptable one).
constexpr int positiveMinima = 6;
constexpr int mixedMinima = 3;
// How many of the best-ranked one-phase candidates are polished; the lines are appended after
// them.
constexpr int rankedStarts = 4;
constexpr double infinity = std::numeric_limits<double>::infinity();

bool allFinite(const Vector& v)
{
    return v.allFinite();
}

double rssOf(const Samples& s, const Vector& p)
{
    const double value = phaseResiduals(s, p).squaredNorm();
    // NaN becomes infinity so that sorting by this key keeps a strict ordering and puts such
    // candidates last.
    return std::isnan(value) ? infinity : value;
}

// Geometric sequence from a to b, both ends exact.
std::vector<double> geometric(double a, double b, int count)
{
    std::vector<double> values(count);
    // count - 1 is the divisor, so count must be at least 2 (callers pass 61 or 96).
    const double la = std::log(a), step = (std::log(b) - la) / (count - 1);
    for (int i = 0; i < count; ++i)
        values[i] = std::exp(la + i * step);
    // exp(log(a)) need not give back a bit for bit, so both ends are set directly.
    values.front() = a;
    values.back() = b;
    return values;
}

// Slope and intercept of the least-squares line, when finite.
std::optional<std::pair<double, double>> lineFit(const Vector& x, const Vector& y)
{
    const double n = double(x.size()), mx = x.mean(), my = y.mean();
    const Vector dx = x.array() - mx;
    const double sxx = dx.squaredNorm();
    // No line for fewer than two points or all x equal (sxx 0 or NaN). Example: x {0, 1, 2}, y {0,
    // 2, 4}: mx 1, dx {-1, 0, 1}, sxx 2, slope 4/2 = 2, intercept 2 - 2 * 1 = 0.
    if (n < 2 || !(sxx > 0))
        return std::nullopt;
    const double slope = dx.dot(y) / sxx, intercept = my - slope * mx;
    if (!std::isfinite(slope) || !std::isfinite(intercept))
        return std::nullopt;
    return std::make_pair(slope, intercept);
}

double span(const Vector& t)
{
    // The larger of the range and the largest |t|, at least 1e-12: times {100, 101} give 101, not
    // 1, and 1/span is always finite.
    return std::max({t.maxCoeff() - t.minCoeff(), t.cwiseAbs().maxCoeff(), 1e-12});
}

// Adapter Eigen's LevenbergMarquardt calls: residuals from operator(), Jacobian from df, a return
// of 0 meaning no error. It holds a reference to the samples, so it must not outlive them.
struct PhaseFunctor
{
    using Scalar = double;
    const Samples& s;
    Eigen::Index n;
    Eigen::Index inputs() const { return n; }
    Eigen::Index values() const { return s.t.size(); }
    int operator()(const Vector& x, Vector& f) const
    {
        f = phaseResiduals(s, x);
        return 0;
    }
    int df(const Vector& x, Matrix& j) const
    {
        j = phaseJacobian(s, x);
        return 0;
    }
};

struct Polished
{
    Vector p;
    double rss;
};

// Levenberg-Marquardt from start with at most evaluations of the residuals.
std::optional<Polished> polish(const Samples& s, const Vector& start, int evaluations)
{
    // LM only starts from a finite point with finite residuals; otherwise the candidate is
    // skipped.
    if (!allFinite(start) || !allFinite(phaseResiduals(s, start)))
        return std::nullopt;
    PhaseFunctor functor{s, start.size()};
    Eigen::LevenbergMarquardt<PhaseFunctor> lm(functor);
    lm.parameters.ftol = lm.parameters.xtol = lm.parameters.gtol = tolerance;
    lm.parameters.maxfev = evaluations;
    Vector x = start;
    // The status of minimize is not checked: a run that hits maxfev still returns its last
    // iterate.
    lm.minimize(x);
    const double rss = phaseResiduals(s, x).squaredNorm();
    // A non-finite result yields nullopt, which every caller treats as a lost candidate.
    if (!allFinite(x) || !std::isfinite(rss))
        return std::nullopt;
    return Polished{x, rss};
}

Vector fastFirst(const Vector& p)
{
    // Puts the larger rate first: {1, 0.1, 2, 3} becomes {2, 3, 1, 0.1}. Other sizes and equal
    // rates are returned unchanged.
    if (p.size() != 4 || p[1] >= p[3])
        return p;
    return (Vector(4) << p[2], p[3], p[0], p[1]).finished();
}

// The samples of positive weight.
Samples weighted(const Samples& s)
{
    // Keeps the order of the samples; only weights strictly above 0 survive.
    std::vector<Eigen::Index> kept;
    for (Eigen::Index i = 0; i < s.t.size(); ++i)
        if (s.w[i] > 0)
            kept.push_back(i);
    Samples r{Vector(kept.size()), Vector(kept.size()), Vector(kept.size())};
    for (size_t i = 0; i < kept.size(); ++i) {
        r.t[i] = s.t[kept[i]];
        r.y[i] = s.y[kept[i]];
        r.w[i] = s.w[kept[i]];
    }
    return r;
}

std::string sampleProblem(const Samples& s)
{
    // Sizes are checked first so the element-wise checks that follow compare vectors of matching
    // length. Returns the first problem found, or an empty string when there is none.
    if (s.t.size() != s.y.size())
        return "The times and concentrations differ in number.";
    if (s.w.size() != s.t.size())
        return "The weights and the samples differ in number.";
    if (!allFinite(s.t) || !allFinite(s.y))
        return "The samples hold a value that is not a finite number.";
    if (!allFinite(s.w) || (s.w.array() < 0).any())
        return "The weights hold a value that is negative or not a finite number.";
    // Finite times can still have an infinite range, e.g. -1e308 and 1e308.
    if (s.t.size() && !std::isfinite(s.t.maxCoeff() - s.t.minCoeff()))
        return "The sampling times span more than a number can hold.";
    return {};
}

struct Candidate
{
    Vector p;
    CandidateKind kind;
    // Rank among the landscape minima; 0 for the other kinds.
    int index;
};

// The local minima (8-neighbourhood) of the projected residual sum over the half k1 > k2 of
// a log grid of rate pairs, best first: both amplitudes positive, then the others.
struct Landscape
{
    std::vector<Candidate> minima;
    // The best single phase on the grid split in two phases at nearby rates: where the data
    // show one phase, it polishes into merged phases.
    Vector split;
};

// For each pair i < j of grid rates, solves the 2x2 weighted normal equations [[d_i, g_ij], [g_ij,
// d_j]] (c1, c2) = (p_i, p_j) by Cramer's rule. The residual sum at that solution is yy - c1 p_i -
// c2 p_j. The grid is ascending, so rates[j] is the fast phase.
Landscape landscapeOn(const Samples& s, const std::vector<double>& grid)
{
    const Vector& t = s.t;
    const int n = int(grid.size());
    const Eigen::Map<const Vector> rates(grid.data(), n);
    // e(i, s) = exp(-k_i t_s); gram(i, j) = sum w e_i e_j, projections_i = sum w e_i y, yy = sum w
    // y^2.
    const Matrix e = (-(rates * t.transpose()).array()).exp().matrix(); // n x samples
    const Matrix ew = e * s.w.asDiagonal();
    const Matrix gram = ew * e.transpose();
    const Vector projections = ew * s.y;
    const double yy = s.y.cwiseProduct(s.w).dot(s.y);
    // Cell (i, j), i < j: rates[j] is the fast phase with amplitude c2, rates[i] the slow with c1.
    const Vector d = gram.diagonal();
    // d_i d_j - g_ij^2 is never negative by Cauchy-Schwarz and goes to zero as the two rates
    // approach each other.
    const Matrix determinant = d * d.transpose() - gram.cwiseAbs2();
    const Matrix c1 = ((projections * d.transpose()) - gram.cwiseProduct(projections.transpose().replicate(n, 1)))
                          .cwiseQuotient(determinant);
    const Matrix c2
        = ((d * projections.transpose()) - gram.cwiseProduct(projections.replicate(1, n))).cwiseQuotient(determinant);
    Matrix rss
        = (yy
           - (c1.cwiseProduct(projections.replicate(1, n)) + c2.cwiseProduct(projections.transpose().replicate(n, 1)))
                 .array())
              .matrix();
    // Only the upper half j > i, finite and with a determinant above 1e-12 relative to d_i d_j
    // stays. Infinite cells never count as a lower neighbour, so they act as a border.
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            if (j <= i || !std::isfinite(rss(i, j)) || !(determinant(i, j) > 1e-12 * d[i] * d[j]))
                rss(i, j) = infinity;
    struct Cell
    {
        double rss;
        int i, j;
    };
    std::vector<Cell> positive, mixed;
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j) {
            const double v = rss(i, j);
            if (!std::isfinite(v))
                continue;
            // Strict comparison: cells on a flat plateau all count as minima. The break leaves the
            // inner loop; the outer loop stops through its minimum test.
            bool minimum = true;
            for (int di = -1; di <= 1 && minimum; ++di)
                for (int dj = -1; dj <= 1; ++dj) {
                    const int a = i + di, b = j + dj;
                    if ((di || dj) && a >= 0 && b >= 0 && a < n && b < n && rss(a, b) < v) {
                        minimum = false;
                        break;
                    }
                }
            if (minimum)
                (c1(i, j) > 0 && c2(i, j) > 0 ? positive : mixed).push_back({v, i, j});
        }
    Landscape landscape;
    std::vector<Candidate>& candidates = landscape.minima;
    // One phase at rate i lowers the residual sum by p_i^2/d_i, so the largest ratio picks the
    // best single rate, with amplitude p_i/d_i.
    Eigen::Index single = 0;
    (projections.array().square() / d.array()).maxCoeff(&single);
    const double amplitude = projections[single] / d[single];
    // Halves the amplitude over rates 5% apart, fast first: amplitude 10 at rate 2 gives {5, 2.1,
    // 5, 1.905}.
    landscape.split = (Vector(4) << amplitude / 2, grid[single] * 1.05, amplitude / 2, grid[single] / 1.05).finished();
    int index = 0;
    // index runs on across both lists: positive minima get 0 to 5, mixed ones follow.
    for (auto* cells : {&positive, &mixed}) {
        std::stable_sort(cells->begin(), cells->end(), [](const Cell& a, const Cell& b) { return a.rss < b.rss; });
        const size_t count = std::min<size_t>(cells->size(), cells == &positive ? positiveMinima : mixedMinima);
        for (size_t k = 0; k < count; ++k) {
            const Cell& c = (*cells)[k];
            // Model order: fast amplitude c2 at rates[j], then slow c1 at rates[i].
            candidates.push_back({(Vector(4) << c2(c.i, c.j), grid[c.j], c1(c.i, c.j), grid[c.i]).finished(),
                                  CandidateKind::Landscape, index++});
        }
    }
    return landscape;
}

// The landscape on the grid and on the grid shifted by half a step: a narrow valley that runs
// between the points of one grid has a local minimum on the other.
Landscape landscapeMinima(const Samples& s)
{
    const RateBox box = rateBox(s);
    const std::vector<double> grid = geometric(box.low, box.high, twoPhaseRates);
    // The square root of the grid ratio: multiplying by it puts each shifted point halfway between
    // two grid points in log scale, the last one half a step beyond box.high.
    const double halfStep = std::sqrt(grid[1] / grid[0]);
    std::vector<double> shifted(grid.size());
    std::transform(grid.begin(), grid.end(), shifted.begin(), [&](double k) { return k * halfStep; });
    Landscape landscape = landscapeOn(s, grid);
    const Landscape between = landscapeOn(s, shifted);
    for (Candidate c : between.minima) {
        // Offset so the shifted grid's minima keep numbering after those of the main grid.
        c.index += int(landscape.minima.size());
        landscape.minima.push_back(c);
    }
    return landscape;
}

// Curve stripping: the terminal phase from the last points, the fast one from the rest.
std::optional<Vector> strippingStart(const Samples& s)
{
    std::vector<Eigen::Index> order(s.t.size());
    std::iota(order.begin(), order.end(), 0);
    // Sorted by time so that tail and head are the latest and earliest samples.
    std::stable_sort(order.begin(), order.end(), [&](auto a, auto b) { return s.t[a] < s.t[b]; });
    const Eigen::Index size = s.t.size();
    Vector ts(size), ys(size);
    for (Eigen::Index i = 0; i < size; ++i) {
        ts[i] = s.t[order[i]];
        ys[i] = s.y[order[i]];
    }
    // At least three points for the terminal line. Size 8 gives tail 4, head 4; size 4 gives head
    // 1, which ends with no start below.
    const Eigen::Index tail = std::max<Eigen::Index>(3, size / 2), head = size - tail;
    const Vector tt = ts.tail(tail), yt = ys.tail(tail);
    // The log needs positive concentrations, and equal times give no slope.
    if ((yt.array() <= 0).any() || tt.maxCoeff() == tt.minCoeff())
        return std::nullopt;
    const auto terminal = lineFit(tt, yt.array().log().matrix());
    if (!terminal)
        return std::nullopt;
    // The intercept is capped at 700 so e^intercept stays finite.
    const double beta = -terminal->first, b = std::exp(std::min(terminal->second, exponentLimit));
    if (head < 2)
        return std::nullopt;
    const Vector th = ts.head(head);
    // The terminal curve is subtracted from the early samples; what remains must be positive to
    // take its log.
    const Vector rest = (ys.head(head).array() - b * (-beta * th.array()).exp()).matrix();
    if ((rest.array() <= 0).any() || th.maxCoeff() == th.minCoeff())
        return std::nullopt;
    const auto fast = lineFit(th, rest.array().log().matrix());
    if (!fast)
        return std::nullopt;
    // Fast phase first: e^intercept and the negated slope of the residual line, then the terminal
    // b and beta.
    return (Vector(4) << std::exp(std::min(fast->second, exponentLimit)), -fast->first, b, beta).finished();
}

FitOutcome message(const std::string& text)
{
    // Carries only the message, so accepted() is false and parameters stay empty.
    FitOutcome outcome;
    outcome.message = text;
    return outcome;
}

FitOutcome fitOnePhase(const Samples& s, const Vector& start)
{
    if (s.t.size() == 0)
        return message("There are no samples to fit.");
    if (s.t.size() == 1)
        return message("A single sample cannot determine both parameters.");
    if (s.t.maxCoeff() == s.t.minCoeff())
        return message("All samples were taken at the same time; no rate can be fitted.");
    std::vector<Candidate> lines;
    // Non-finite caller starts are not candidates.
    if (allFinite(start))
        lines.push_back({start, CandidateKind::Start, 0});
    std::vector<Eigen::Index> positive;
    for (Eigen::Index i = 0; i < s.y.size(); ++i)
        if (s.y[i] > 0)
            positive.push_back(i);
    if (positive.size() >= 2) {
        Vector tp(positive.size()), lp(positive.size());
        for (size_t i = 0; i < positive.size(); ++i) {
            tp[i] = s.t[positive[i]];
            lp[i] = std::log(s.y[positive[i]]);
        }
        if (const auto line = lineFit(tp, lp))
            lines.push_back({(Vector(2) << std::exp(std::min(line->second, exponentLimit)), -line->first).finished(),
                             CandidateKind::Stripping, 0});
    }
    std::vector<Candidate> ranked = lines;
    const double wide = span(s.t);
    int index = 0;
    // Each grid rate gets its best amplitude e.Wy / e.We; rates where e.We is 0 or overflows are
    // skipped.
    for (double k : geometric(1e-3 / wide, 1e3 / wide, onePhaseRates)) {
        const Vector e = (-k * s.t.array()).exp().matrix();
        const double ee = e.cwiseProduct(s.w).dot(e);
        if (ee > 0 && std::isfinite(ee))
            ranked.push_back(
                {(Vector(2) << e.cwiseProduct(s.w).dot(s.y) / ee, k).finished(), CandidateKind::Landscape, index++});
    }
    std::vector<double> keys(ranked.size());
    for (size_t i = 0; i < ranked.size(); ++i)
        keys[i] = rssOf(s, ranked[i].p);
    std::vector<size_t> order(ranked.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return keys[a] < keys[b]; });
    std::vector<Candidate> starts;
    // Ties in residual sum keep their order, which puts the lines before grid rates.
    for (size_t i = 0; i < order.size() && i < size_t(rankedStarts); ++i)
        starts.push_back(ranked[order[i]]);
    // The lines are polished even when they rank below the best four, and twice when they rank
    // among them.
    starts.insert(starts.end(), lines.begin(), lines.end());
    FitOutcome outcome;
    outcome.candidates = int(ranked.size());
    std::optional<Polished> best;
    for (const Candidate& c : starts) {
        const auto polished = polish(s, c.p, maxEvaluations);
        ++outcome.polished;
        // Strict comparison: of equal residual sums the first start wins. Any sign of rate is
        // accepted here.
        if (polished && (!best || polished->rss < best->rss)) {
            best = polished;
            outcome.winner = c.kind;
            outcome.winnerIndex = c.index;
        }
    }
    if (!best) {
        FitOutcome failed = message("The one-compartment fit did not converge.");
        failed.candidates = outcome.candidates;
        failed.polished = outcome.polished;
        return failed;
    }
    // The residual sum is taken after refinement, so it belongs to the returned parameters.
    outcome.parameters = refineOptimum(s, best->p);
    outcome.rss = rssOf(s, outcome.parameters);
    return outcome;
}

FitOutcome fitTwoPhases(const Samples& s, const Vector& start)
{
    // Four samples at least, one per parameter.
    if (s.t.size() < 4)
        return message("The two-compartment fit needs at least four samples.");
    if (s.t.maxCoeff() == s.t.minCoeff())
        return message("All samples were taken at the same time; no rate can be fitted.");
    // Kept whatever its size; starts not of size 4 are skipped at the polish loop.
    std::vector<Candidate> starts{{start, CandidateKind::Start, 0}};
    // With equal rates both amplitude columns of the Jacobian are the same, so the rates are
    // pulled apart: 0.5 and 0.5 become 1.5 and 1/6; a rate of 0 becomes 1 (fast) or 0.1 (slow).
    if (start.size() == 4 && start[1] == start[3]) {
        const double faster = start[1] != 0 ? start[1] * 3.0 : 1.0;
        const double slower = start[3] != 0 ? start[3] / 3.0 : 0.1;
        starts.push_back(
            {(Vector(4) << start[0], faster, start[2], slower).finished(), CandidateKind::EqualRatesStep, 0});
    }
    if (const auto stripped = strippingStart(s))
        starts.push_back({*stripped, CandidateKind::Stripping, 0});
    const Landscape landscape = landscapeMinima(s);
    starts.insert(starts.end(), landscape.minima.begin(), landscape.minima.end());

    FitOutcome outcome;
    outcome.candidates = int(starts.size());
    // The flaw of the flawed fit with the smallest residual sum seen. Fits through the data
    // (residual sums at rounding level) tie: their order is rounding noise, and the flaw that
    // tells the most about the data (merged phases first) is reported.
    Flaw closest = Flaw::Diverged;
    double closestRss = infinity;
    // Residual sums up to 1e-20 of the data's weighted sum of squares count as fits through the
    // data.
    const double exact = 1e-20 * s.y.cwiseProduct(s.w).dot(s.y);
    auto note = [&](Flaw flaw, double rss) {
        // When both residual sums are at or below exact, the flaw earlier in Flaw wins; otherwise
        // the smaller sum wins. Example: Spike at 1e-30 then Merged at 1e-28, exact 1e-20: Merged
        // replaces it.
        if (rss <= exact && closestRss <= exact ? int(flaw) < int(closest) : rss < closestRss) {
            closest = flaw;
            closestRss = rss;
        }
    };
    struct Promising
    {
        double rss;
        Vector p;
        // Points into starts, which is not changed after this, so the pointer stays valid.
        const Candidate* from;
    };
    std::vector<Promising> promising;
    for (const Candidate& c : starts) {
        if (c.p.size() != 4)
            continue;
        const auto polished = polish(s, c.p, firstEvaluations);
        ++outcome.polished;
        if (!polished)
            continue;
        const Vector candidate = fastFirst(polished->p);
        const Flaw flaw = flawOf(candidate, s);
        if (flaw != Flaw::None)
            note(flaw, polished->rss);
        else
            promising.push_back({polished->rss, candidate, &c});
    }
    std::stable_sort(promising.begin(), promising.end(),
                     [](const Promising& a, const Promising& b) { return a.rss < b.rss; });
    std::optional<Vector> best;
    double bestRss = infinity;
    int accepted = 0;
    for (const Promising& candidate : promising) {
        if (accepted == fullyPolished)
            break;
        const auto polished = polish(s, candidate.p, maxEvaluations);
        ++outcome.polished;
        if (!polished)
            continue;
        const Vector final = fastFirst(polished->p);
        const Flaw flaw = flawOf(final, s);
        if (flaw != Flaw::None) {
            // Flawed full polishes count towards the message only while nothing was accepted.
            if (!best)
                note(flaw, polished->rss);
            continue;
        }
        ++accepted;
        if (polished->rss < bestRss) {
            best = final;
            bestRss = polished->rss;
            outcome.winner = candidate.from->kind;
            outcome.winnerIndex = candidate.from->index;
        }
    }
    if (!best) {
        // No fit: the split single phase tells whether the data show one phase.
        if (const auto polished = polish(s, landscape.split, maxEvaluations)) {
            ++outcome.polished;
            note(flawOf(fastFirst(polished->p), s), polished->rss);
        }
        // When no flaw was ever noted, closest is still Diverged and its sentence is returned.
        FitOutcome failed = message(flawMessage(closest));
        failed.candidates = outcome.candidates;
        failed.polished = outcome.polished;
        return failed;
    }
    // Newton steps may reorder the rates, so fast-first is applied again.
    outcome.parameters = fastFirst(refineOptimum(s, *best));
    outcome.rss = rssOf(s, outcome.parameters);
    return outcome;
}

} // namespace

Vector phaseResiduals(const Samples& s, const Vector& p)
{
    // sqrt(w_i) (c(t_i) - y_i): the squared norm is the weighted residual sum.
    return s.w.array().sqrt() * (phaseCurve(s.t, p) - s.y).array();
}

Matrix phaseJacobian(const Samples& s, const Vector& p)
{
    return s.w.cwiseSqrt().asDiagonal() * phaseDerivatives(s.t, p);
}

double scaledGradient(const Samples& s, const Vector& p)
{
    const Vector r = phaseResiduals(s, p);
    const Matrix j = phaseJacobian(s, p);
    // A zero residual gives scale 0 for every column, so the result is 0; zero columns are
    // skipped.
    const double norm = r.norm();
    double largest = 0.0;
    for (Eigen::Index k = 0; k < j.cols(); ++k) {
        const double scale = j.col(k).norm() * norm;
        if (scale > 0)
            largest = std::max(largest, std::abs(j.col(k).dot(r)) / scale);
    }
    return largest;
}

Vector refineOptimum(const Samples& s, const Vector& start, int steps)
{
    Vector p = start;
    Vector r = phaseResiduals(s, p);
    Matrix j = phaseJacobian(s, p);
    Vector best = p;
    double bestGradient = scaledGradient(s, p), rss = r.squaredNorm();
    const Eigen::ArrayXd root = s.w.array().sqrt();
    for (int step = 0; step < steps; ++step) {
        // Gauss-Newton part J^T J plus the residual-weighted second derivatives of a e^(-k t): -t
        // e^(-k t) for amplitude and rate, a t^2 e^(-k t) for rate twice, 0 for amplitude twice.
        Matrix hessian = j.transpose() * j;
        // The weighted residuals r carry sqrt(w) once; the second derivatives the other.
        const Eigen::ArrayXd rw = r.array() * root;
        for (Eigen::Index k = 0; k + 1 < p.size(); k += 2) {
            const Eigen::ArrayXd e = (-p[k + 1] * s.t.array()).exp();
            const double cross = (rw * s.t.array() * e).sum();
            hessian(k, k + 1) -= cross;
            hessian(k + 1, k) -= cross;
            hessian(k + 1, k + 1) += p[k] * (rw * s.t.array().square() * e).sum();
        }
        const Eigen::PartialPivLU<Matrix> lu(hessian);
        // A singular Hessian gives no Newton step, so refinement stops.
        if (!(std::abs(lu.determinant()) > 0))
            break;
        // The Newton step solves H delta = -J^T r, the gradient of half the residual sum.
        const Vector delta = lu.solve(-(j.transpose() * r));
        const Vector trial = p + delta;
        if (!allFinite(trial))
            break;
        r = phaseResiduals(s, trial);
        j = phaseJacobian(s, trial);
        const double trialRss = r.squaredNorm();
        // A rise of up to 1e-12 relative is allowed, so rounding noise near the optimum does not
        // end the steps.
        if (!std::isfinite(trialRss) || trialRss > rss * (1 + 1e-12))
            break;
        p = trial;
        // rss keeps the lowest value seen, so later steps are measured against it.
        rss = std::min(rss, trialRss);
        const double gradient = scaledGradient(s, p);
        // The returned iterate is chosen by scaled gradient, not by residual sum.
        if (gradient < bestGradient) {
            best = p;
            bestGradient = gradient;
        }
        // Stops when every component moved by no more than about four ulps of its value.
        if ((delta.array().abs() <= 4 * std::numeric_limits<double>::epsilon() * p.array().abs()).all())
            break;
    }
    return best;
}

RateBox rateBox(const Samples& samples)
{
    const Samples s = weighted(samples);
    if (s.t.size() == 0)
        return {};
    const double wide = span(s.t);
    double first = wide;
    for (Eigen::Index i = 0; i < s.t.size(); ++i)
        if (s.t[i] != 0)
            first = std::min(first, std::abs(s.t[i]));
    // Example: times {0, 0.5, 1, 2, 4, 8, 24} give span 24 and smallest nonzero |t| 0.5, so the
    // box is 1e-2/24 (about 4.2e-4) to 30/0.5 = 60. The floor of 1e-12 of the span keeps the top
    // finite.
    return {1e-2 / wide, 30.0 / std::max(first, 1e-12 * wide)};
}

Flaw flawOf(const Vector& p, const Samples& samples)
{
    if (!allFinite(p))
        return Flaw::Diverged;
    if (p.minCoeff() <= 0)
        return Flaw::NotPositive;
    // Rates 1 and 1.00005 differ by 5e-5, at most 1e-4 of the larger, so they are merged.
    if (std::abs(p[1] - p[3]) <= mergedShare * std::max(p[1], p[3]))
        return Flaw::Merged;
    const Samples s = weighted(samples);
    const Eigen::ArrayXd t = s.t.array();
    // Scale floored at 1e-300 so all-zero concentrations still give a positive threshold.
    const double scale = std::max(s.y.size() ? s.y.cwiseAbs().maxCoeff() : 0.0, 1e-300);
    // A phase whose largest value at the sample times is below 1e-9 of the largest |y| has
    // vanished.
    for (Eigen::Index k = 0; k < 4; k += 2)
        if (t.size() && (p[k] * (-p[k + 1] * t).exp()).maxCoeff() < vanishedShare * scale)
            return Flaw::Vanished;
    std::vector<double> sorted(t.data(), t.data() + t.size());
    std::sort(sorted.begin(), sorted.end());
    // The second sorted time (equal to the first when times repeat), or the only time when there
    // is one.
    const double second = sorted.size() > 1 ? sorted[1] : sorted.empty() ? 0.0 : sorted[0];
    const double fast = p[0] * std::exp(-p[1] * second);
    // Example: {100, 50, 1, 0.1} at second time 1: fast is about 1.9e-20 against a total of about
    // 0.905, so Spike.
    if (fast < spikeShare * (fast + p[2] * std::exp(-p[3] * second)))
        return Flaw::Spike;
    return Flaw::None;
}

std::string flawMessage(Flaw flaw)
{
    switch (flaw) {
    case Flaw::None:
        return {};
    case Flaw::Diverged:
        return "The two-compartment fit diverged: a parameter grew without bound.";
    case Flaw::NotPositive:
        return "No two-compartment fit with all four parameters positive fits these data.";
    case Flaw::Merged:
        return "No two-compartment fit found: the two phases merge into one; the data show a single exponential "
               "phase (try the single exponential fit).";
    case Flaw::Vanished:
        return "No two-compartment fit found: one phase vanishes from the fitted curve; the data show a single "
               "exponential phase (try the single exponential fit).";
    case Flaw::Spike:
        return "No two-compartment fit found: the fast phase shrinks onto the first sample alone.";
    }
    // Reached only by values outside the enumerators.
    return {};
}

Vector logLinearStart(double intercept, double slope)
{
    if (!std::isfinite(intercept) || !std::isfinite(slope))
        return Vector::Constant(2, std::numeric_limits<double>::quiet_NaN());
    // An intercept of 700 or more gives amplitude 1e300 instead of overflowing.
    return (Vector(2) << (intercept < exponentLimit ? std::exp(intercept) : 1e300), -slope).finished();
}

FitOutcome fitPhases(const Samples& samples, int phases, const Vector& start)
{
    const std::string problem = sampleProblem(samples);
    if (!problem.empty())
        return message(problem);
    if (phases != 1 && phases != 2)
        return message("The engine fits one or two exponential phases.");
    // The fit runs on the times divided by a power of two near their extent, its rates
    // multiplied by it: every product k t is the same to the bit, while sums of squares of
    // times far from 1 (near 1e-170, say) neither underflow nor overflow.
    Samples s = weighted(samples);
    const double extent = s.t.size() ? s.t.cwiseAbs().maxCoeff() : 0.0;
    // Example: largest |t| 24, log2 about 4.58, rounded to 5, scale 32. All-zero or non-finite
    // extents keep scale 1.
    const double scale = extent > 0 && std::isfinite(extent) ? std::exp2(std::round(std::log2(extent))) : 1.0;
    s.t /= scale;
    Vector scaledStart = start;
    // Rates sit at odd indices whatever the start's length, so only rates are scaled.
    for (Eigen::Index rate = 1; rate < scaledStart.size(); rate += 2)
        scaledStart[rate] *= scale;
    FitOutcome outcome = phases == 1 ? fitOnePhase(s, scaledStart) : fitTwoPhases(s, scaledStart);
    // parameters is empty without a fit, so nothing is touched; rss needs no rescaling because
    // each k t and so each residual is unchanged.
    for (Eigen::Index rate = 1; rate < outcome.parameters.size(); rate += 2)
        outcome.parameters[rate] /= scale;
    return outcome;
}

} // namespace zelkora::engine
