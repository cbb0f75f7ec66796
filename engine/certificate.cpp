#include "engine/certificate.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <queue>
#include <vector>

// The relaxations. For a cell of log-rates u_j in [lo_j, hi_j] the basis value of phase j at
// sample i is phi_ij(u_j) = exp(-e^(u_j) t_i), monotone in u_j.
//
// Zero order: phi_ij lies in [L_ij, U_ij] (its values at the cell's ends). With a >= 0 the model
// at t_i lies in [a.L_i, a.U_i], so its squared distance to y_i is at least
//     (a.L_i - y_i)_+^2 + (y_i - a.U_i)_+^2
// (at most one term is positive since a.L_i <= a.U_i).
//
// First order: about the centre u0_j with half width h_j, phi(u0 + d) = phi0 + phi1 d + R with
// phi1 = -s0 e^(-s0), s0 = e^(u0) t, and R = phi''(xi) d^2 / 2 in [h^2 min(g, 0) / 2,
// h^2 max(g, 0) / 2] where phi'' = g(s) = s (s - 1) e^(-s) over the cell's range of s = k t.
// With b_j = a_j d_j, |b_j| <= h_j a_j, and p_j = (a_j + b_j / h_j) / 2, q_j = (a_j - b_j / h_j)
// / 2 (both >= 0, both <= a_j) the model is sum_j p_j (phi0 + h phi1 + R) + q_j (phi0 - h phi1
// + R): the same interval form in 2 p non-negative variables, whose relaxation gap shrinks
// with h^2 instead of h.
//
// Both are min_{0 <= x <= X} f(x), f(x) = sum_i w_i [(x.L_i - y_i)_+^2 + (y_i - x.U_i)_+^2]. The
// caps X come from the claim: a point whose residual sum is at most RSS* has
// ||sqrt(W) V a|| <= ||sqrt(W) y|| + sqrt(RSS*), and since all terms are >= 0,
// a_j ||sqrt(W) L_j|| <= ||sqrt(W) V a||.
//
// The bound is a dual value, valid whatever the minimiser's accuracy: (z)_+^2 >= 2 lambda z -
// lambda^2 for every lambda >= 0, so for any lambda, mu >= 0 and 0 <= x <= X
//     f(x) >= sum_i w_i (-2 lambda_i y_i - lambda_i^2 + 2 mu_i y_i - mu_i^2) + 2 x.c,
//     c = sum_i w_i (lambda_i L_i - mu_i U_i),
// and x.c >= sum_j min(0, c_j) X_j. lambda and mu are the hinge residuals at the approximate
// minimiser, where the bound equals f up to the minimiser's KKT error. Its rounding error is
// bounded from the sums of absolute values and subtracted; the basis values are widened by
// their own rounding error.

namespace zelkora::engine {
namespace {

template <typename S> using Vec = Eigen::Matrix<S, Eigen::Dynamic, 1>;
template <typename S> using Mat = Eigen::Matrix<S, Eigen::Dynamic, Eigen::Dynamic>;
// Amplitude-sized vectors (at most two per phase, two phases) live on the stack: a cell's bound
// runs many small steps, and heap traffic would dominate them.
template <typename S> using Amp = Eigen::Matrix<S, Eigen::Dynamic, 1, 0, 4, 1>;
template <typename S> using Columns = Eigen::Matrix<S, Eigen::Dynamic, Eigen::Dynamic, 0, Eigen::Dynamic, 4>;

template <typename S> struct Problem
{
    Vec<S> t, y, w, rootW;
    S normY = 0; // ||sqrt(W) y||
    S claim = 0;
};

template <typename S> Problem<S> problemOf(const Samples& samples, double claim)
{
    Problem<S> problem;
    problem.t = samples.t.cast<S>();
    problem.y = samples.y.cast<S>();
    problem.w = samples.w.cast<S>();
    problem.rootW = problem.w.array().sqrt().matrix();
    problem.normY = problem.rootW.cwiseProduct(problem.y).norm();
    problem.claim = S(claim);
    return problem;
}

// min over 0 <= x <= cap of f; paired: columns 2j and 2j + 1 are the p and q of one phase.
template <typename S> struct Relaxation
{
    Columns<S> lower, upper;
    Amp<S> cap;
    bool paired = false;

    // The model's lower and upper values at sample i for amplitudes x.
    S lowAt(Eigen::Index i, const Amp<S>& x) const { return rowTimes(lower, i, x); }
    S upAt(Eigen::Index i, const Amp<S>& x) const { return rowTimes(upper, i, x); }
    static S rowTimes(const Columns<S>& m, Eigen::Index i, const Amp<S>& x)
    {
        S sum = 0;
        for (Eigen::Index j = 0; j < x.size(); ++j)
            sum += m(i, j) * x[j];
        return sum;
    }
};

template <typename S> S eps()
{
    return std::numeric_limits<S>::epsilon();
}

template <typename S> S hingeValue(const Problem<S>& problem, const Relaxation<S>& relaxation, const Amp<S>& x)
{
    S f = 0;
    for (Eigen::Index i = 0; i < problem.y.size(); ++i) {
        const S low = relaxation.lowAt(i, x);
        const S r = low > problem.y[i] ? low - problem.y[i] : std::max(problem.y[i] - relaxation.upAt(i, x), S(0));
        f += problem.w[i] * r * r;
    }
    return f;
}

// The minimiser of the piecewise quadratic f over x >= 0 (the caps only serve the bound), by
// the active-set scheme of non-negative least squares: Newton steps on the free variables
// (those not held at 0), each the least-squares solve of the current piece of f, cut where a
// free variable reaches 0 (which then leaves the free set) and halved until f decreases; when
// no step decreases f, the held variable with the most negative gradient is freed. A pair of
// free p, q columns is solved through their sum and difference, so that the step stays
// accurate when the cell is narrow. Its accuracy decides how tight the bound is, never whether
// it is valid.
template <typename S>
Amp<S> newtonTarget(const Problem<S>& problem, const Relaxation<S>& relaxation, const Amp<S>& x,
                    const std::vector<Eigen::Index>& free)
{
    const Eigen::Index n = problem.y.size();
    const Eigen::Index k = Eigen::Index(free.size());
    Columns<S> jacobian(n, k);
    Vec<S> rhs(n);
    Eigen::Index rows = 0;
    for (Eigen::Index i = 0; i < n; ++i) {
        if (!(problem.w[i] > 0))
            continue;
        const S low = relaxation.lowAt(i, x);
        const bool isLow = low > problem.y[i];
        const S up = isLow ? low : relaxation.upAt(i, x);
        if (!isLow && !(up < problem.y[i]))
            continue;
        const Columns<S>& side = isLow ? relaxation.lower : relaxation.upper;
        for (Eigen::Index c = 0; c < k; ++c)
            jacobian(rows, c) = problem.rootW[i] * side(i, free[std::size_t(c)]);
        rhs[rows] = problem.rootW[i] * (problem.y[i] - up);
        ++rows;
    }
    Amp<S> target = x;
    if (rows == 0)
        return target;
    Columns<S> active = jacobian.topRows(rows);
    std::vector<Eigen::Index> pairs;
    if (relaxation.paired)
        for (Eigen::Index c = 0; c + 1 < k; ++c)
            if (free[std::size_t(c)] % 2 == 0 && free[std::size_t(c + 1)] == free[std::size_t(c)] + 1) {
                const Vec<S> plus = active.col(c), minus = active.col(c + 1);
                active.col(c) = (plus + minus) / 2;
                active.col(c + 1) = (plus - minus) / 2;
                pairs.push_back(c);
            }
    Amp<S> scale(k);
    for (Eigen::Index c = 0; c < k; ++c) {
        const S norm = active.col(c).norm();
        scale[c] = norm > 0 ? 1 / norm : S(1);
        active.col(c) *= scale[c];
    }
    Amp<S> step = Eigen::ColPivHouseholderQR<Columns<S>>(active).solve(Vec<S>(rhs.head(rows)));
    step = step.cwiseProduct(scale);
    for (const Eigen::Index c : pairs) {
        const S sum = step[c], difference = step[c + 1];
        step[c] = (sum + difference) / 2;
        step[c + 1] = (sum - difference) / 2;
    }
    for (Eigen::Index c = 0; c < k; ++c)
        target[free[std::size_t(c)]] += step[c];
    return target;
}

template <typename S> Amp<S> hingeGradient(const Problem<S>& problem, const Relaxation<S>& relaxation, const Amp<S>& x)
{
    Amp<S> gradient = Amp<S>::Zero(x.size());
    for (Eigen::Index i = 0; i < problem.y.size(); ++i) {
        if (!(problem.w[i] > 0))
            continue;
        const S low = relaxation.lowAt(i, x);
        if (low > problem.y[i]) {
            gradient += problem.w[i] * (low - problem.y[i]) * relaxation.lower.row(i).transpose();
            continue;
        }
        const S up = relaxation.upAt(i, x);
        if (up < problem.y[i])
            gradient -= problem.w[i] * (problem.y[i] - up) * relaxation.upper.row(i).transpose();
    }
    return gradient;
}

template <typename S> Amp<S> minimiseHinge(const Problem<S>& problem, const Relaxation<S>& relaxation, Amp<S> x)
{
    const Eigen::Index m = x.size();
    x = x.cwiseMax(S(0));
    if (!x.allFinite())
        x.setZero();
    std::vector<bool> isFree(std::size_t(m), false);
    for (Eigen::Index j = 0; j < m; ++j)
        isFree[std::size_t(j)] = x[j] > 0;
    S f = hingeValue(problem, relaxation, x);
    int steps = 0;
    for (int outer = 0; outer < 4 * int(m) + 4 && f > 0; ++outer) {
        for (; steps < 40 && f > 0; ++steps) {
            std::vector<Eigen::Index> free;
            for (Eigen::Index j = 0; j < m; ++j)
                if (isFree[std::size_t(j)])
                    free.push_back(j);
            if (free.empty())
                break;
            const Amp<S> direction = newtonTarget(problem, relaxation, x, free) - x;
            if (!direction.allFinite())
                break;
            // Along the step f falls at most by about -gradient.direction / 2: where that is
            // below rounding, x is the piece's minimiser and no halving can help.
            const Amp<S> gradient = hingeGradient(problem, relaxation, x);
            S slope = 0;
            for (const Eigen::Index j : free)
                slope += gradient[j] * direction[j];
            if (-slope <= 32 * eps<S>() * f)
                break;
            S longest = 1;
            Eigen::Index blocking = -1;
            for (const Eigen::Index j : free)
                if (direction[j] < 0 && x[j] < -longest * direction[j]) {
                    longest = x[j] / -direction[j];
                    blocking = j;
                }
            bool improved = false;
            S length = longest;
            for (int halving = 0; halving < 30 && length > 0; ++halving, length /= 2) {
                Amp<S> next = (x + length * direction).cwiseMax(S(0));
                if (halving == 0 && blocking >= 0)
                    next[blocking] = 0;
                const S value = hingeValue(problem, relaxation, next);
                if (value < f || (value == f && halving == 0 && blocking >= 0)) {
                    const S decrease = f - value;
                    improved = decrease > 16 * eps<S>() * f || (halving == 0 && blocking >= 0);
                    x = next;
                    f = value;
                    if (halving == 0 && blocking >= 0)
                        isFree[std::size_t(blocking)] = false;
                    break;
                }
            }
            if (!improved)
                break;
        }
        // Free the held variable whose gradient is the most negative.
        const Amp<S> gradient = hingeGradient(problem, relaxation, x);
        Eigen::Index entering = -1;
        for (Eigen::Index j = 0; j < m; ++j)
            if (!isFree[std::size_t(j)] && gradient[j] < 0 && (entering < 0 || gradient[j] < gradient[entering]))
                entering = j;
        if (entering < 0)
            break;
        isFree[std::size_t(entering)] = true;
    }
    return x;
}

// The dual bound at the hinge residuals of x, lowered by a bound of its rounding error.
template <typename S> S dualBound(const Problem<S>& problem, const Relaxation<S>& relaxation, const Amp<S>& x)
{
    const Eigen::Index n = problem.y.size();
    const Eigen::Index m = x.size();
    const S gamma = S(4 * (n + m + 8)) * eps<S>();
    S value = 0, valueError = 0;
    Amp<S> c = Amp<S>::Zero(m), cAbsolute = Amp<S>::Zero(m);
    for (Eigen::Index i = 0; i < n; ++i) {
        const S w = problem.w[i], y = problem.y[i];
        if (!(w > 0))
            continue;
        const S lambda = std::max(S(0), relaxation.lowAt(i, x) - y);
        const S mu = std::max(S(0), y - relaxation.upAt(i, x));
        if (lambda > 0) {
            value -= w * lambda * (2 * y + lambda);
            valueError += w * lambda * (2 * std::abs(y) + lambda);
            for (Eigen::Index j = 0; j < m; ++j) {
                c[j] += w * lambda * relaxation.lower(i, j);
                cAbsolute[j] += w * lambda * std::abs(relaxation.lower(i, j));
            }
        }
        if (mu > 0) {
            value += w * mu * (2 * y - mu);
            valueError += w * mu * (2 * std::abs(y) + mu);
            for (Eigen::Index j = 0; j < m; ++j) {
                c[j] -= w * mu * relaxation.upper(i, j);
                cAbsolute[j] += w * mu * std::abs(relaxation.upper(i, j));
            }
        }
    }
    S penalty = 0;
    for (Eigen::Index j = 0; j < m; ++j) {
        const S lowest = c[j] - gamma * cAbsolute[j];
        if (lowest < 0) {
            if (!std::isfinite(relaxation.cap[j]))
                return -std::numeric_limits<S>::infinity();
            penalty += 2 * lowest * relaxation.cap[j];
        }
    }
    const S bound = value - gamma * valueError + penalty * (1 + gamma);
    return std::isfinite(bound) ? bound : -std::numeric_limits<S>::infinity();
}

// The caps of the amplitudes from the zero-order lower basis bounds.
template <typename S> Amp<S> amplitudeCaps(const Problem<S>& problem, const Columns<S>& lower)
{
    Amp<S> caps(lower.cols());
    const S numerator = (problem.normY + std::sqrt(problem.claim)) * (1 + 1024 * eps<S>());
    for (Eigen::Index j = 0; j < lower.cols(); ++j) {
        const S denominator = problem.rootW.cwiseProduct(lower.col(j)).norm() * (1 - 1024 * eps<S>());
        caps[j] = denominator > 0 ? numerator / denominator : std::numeric_limits<S>::infinity();
    }
    return caps;
}

template <typename S> Relaxation<S> zeroOrder(const Problem<S>& problem, const Vector& logLow, const Vector& logHigh)
{
    const Eigen::Index n = problem.t.size(), p = logLow.size();
    Relaxation<S> relaxation;
    relaxation.lower.resize(n, p);
    relaxation.upper.resize(n, p);
    for (Eigen::Index j = 0; j < p; ++j) {
        const S kLow = std::exp(S(logLow[j])), kHigh = std::exp(S(logHigh[j]));
        for (Eigen::Index i = 0; i < n; ++i) {
            const S s1 = kLow * problem.t[i], s2 = kHigh * problem.t[i];
            const S e1 = std::exp(-s1), e2 = std::exp(-s2);
            const S widen = (8 + 4 * std::max(std::abs(s1), std::abs(s2))) * eps<S>();
            relaxation.lower(i, j) = std::min(e1, e2) * (1 - widen);
            relaxation.upper(i, j) = std::max(e1, e2) * (1 + widen) + std::numeric_limits<S>::denorm_min();
        }
    }
    relaxation.cap = amplitudeCaps(problem, relaxation.lower);
    return relaxation;
}

// g(s) = s (s - 1) e^(-s), the second derivative of exp(-e^u t) in u, s = e^u t.
template <typename S> S curvature(S s)
{
    return s * (s - 1) * std::exp(-s);
}

template <typename S>
Relaxation<S> firstOrder(const Problem<S>& problem, const Vector& logLow, const Vector& logHigh, const Amp<S>& caps)
{
    const Eigen::Index n = problem.t.size(), p = logLow.size();
    const S root5 = std::sqrt(S(5));
    const S critical[2] = {(3 - root5) / 2, (3 + root5) / 2};
    Relaxation<S> relaxation;
    relaxation.paired = true;
    relaxation.lower.resize(n, 2 * p);
    relaxation.upper.resize(n, 2 * p);
    relaxation.cap.resize(2 * p);
    for (Eigen::Index j = 0; j < p; ++j) {
        const S lo = S(logLow[j]), hi = S(logHigh[j]);
        const S centre = (lo + hi) / 2;
        const S h = std::max(hi - centre, centre - lo) * (1 + 4 * eps<S>());
        const S kLow = std::exp(lo), kHigh = std::exp(hi), k0 = std::exp(centre);
        for (Eigen::Index i = 0; i < n; ++i) {
            const S t = problem.t[i];
            const S s0 = k0 * t;
            const S phi0 = std::exp(-s0), phi1 = -s0 * phi0;
            const S sa = std::min(kLow * t, kHigh * t), sb = std::max(kLow * t, kHigh * t);
            S gMin = std::min(curvature(sa), curvature(sb)), gMax = std::max(curvature(sa), curvature(sb));
            for (const S s : critical)
                if (s > sa && s < sb) {
                    gMin = std::min(gMin, curvature(s));
                    gMax = std::max(gMax, curvature(s));
                }
            const S gError = 32 * (1 + std::abs(sb) + std::abs(sa)) * (1 + std::abs(sa) + std::abs(sb))
                * std::max(S(1), std::exp(-sa)) * eps<S>();
            const S remainderLow = h * h * std::min(gMin - gError, S(0)) / 2;
            const S remainderHigh = h * h * std::max(gMax + gError, S(0)) / 2;
            const S plus = phi0 + h * phi1, minus = phi0 - h * phi1;
            const S error = (16 + 8 * std::abs(s0)) * eps<S>()
                    * (std::abs(phi0) + h * std::abs(phi1) + std::abs(remainderLow) + std::abs(remainderHigh))
                + std::numeric_limits<S>::denorm_min();
            relaxation.lower(i, 2 * j) = plus + remainderLow - error;
            relaxation.lower(i, 2 * j + 1) = minus + remainderLow - error;
            relaxation.upper(i, 2 * j) = plus + remainderHigh + error;
            relaxation.upper(i, 2 * j + 1) = minus + remainderHigh + error;
        }
        relaxation.cap[2 * j] = relaxation.cap[2 * j + 1] = caps[j];
    }
    return relaxation;
}

// Widths (in ln k) below which the first-order relaxation is tried.
constexpr double firstOrderWidth = 3.0;

template <typename S> struct CellResult
{
    S bound;
    Amp<S> amplitudes; // the zero-order minimiser: a warm start for the cell's halves
};

template <typename S>
CellResult<S> boundCell(const Problem<S>& problem, const Vector& logLow, const Vector& logHigh, const Amp<S>& start,
                        S threshold)
{
    const Relaxation<S> zero = zeroOrder(problem, logLow, logHigh);
    CellResult<S> result;
    result.amplitudes = minimiseHinge(problem, zero, start);
    result.bound = dualBound(problem, zero, result.amplitudes);
    if (result.bound >= threshold || (logHigh - logLow).maxCoeff() > firstOrderWidth)
        return result;
    const Relaxation<S> first = firstOrder(problem, logLow, logHigh, zero.cap);
    Amp<S> x(2 * logLow.size());
    for (Eigen::Index j = 0; j < logLow.size(); ++j)
        x[2 * j] = x[2 * j + 1] = result.amplitudes[j] / 2;
    x = minimiseHinge(problem, first, x);
    result.bound = std::max(result.bound, dualBound(problem, first, x));
    return result;
}

// The non-negative least-squares fit at fixed rates: the zero-order relaxation of a cell of
// width 0.
template <typename S> Projection nonNegative(const Problem<S>& problem, const Vector& rates, const Amp<S>& start)
{
    Relaxation<S> exact;
    exact.lower.resize(problem.t.size(), rates.size());
    for (Eigen::Index j = 0; j < rates.size(); ++j)
        exact.lower.col(j) = (-S(rates[j]) * problem.t.array()).exp().matrix();
    exact.upper = exact.lower;
    const Amp<S> amplitudes = minimiseHinge(problem, exact, start);
    Projection projection;
    projection.amplitudes = amplitudes.template cast<double>();
    projection.rss = double(hingeValue(problem, exact, amplitudes));
    projection.solved = true;
    return projection;
}

struct Cell
{
    double low[2];
    double high[2];
    double bound;
    double amplitudes[2];
};

struct LargerBound
{
    bool operator()(const Cell& a, const Cell& b) const { return a.bound > b.bound; }
};

template <typename S>
void branchAndBound(const Samples& samples, int phases, const CertificateOptions& options, Certificate& certificate)
{
    const Problem<S> problem = problemOf<S>(samples, certificate.claimedRss);
    const S threshold = S(certificate.threshold) * (1 + 4 * eps<S>());
    const double logMin = std::log(options.rateMin), logMax = std::log(options.rateMax);
    const double smallest = 1e-12 * std::max(1.0, std::max(std::abs(logMin), std::abs(logMax)));
    std::priority_queue<Cell, std::vector<Cell>, LargerBound> queue;
    std::vector<Cell> stuck;
    double lowestDropped = std::numeric_limits<double>::infinity();

    auto evaluate = [&](Cell cell) {
        const Vector low = Eigen::Map<const Vector>(cell.low, phases);
        const Vector high = Eigen::Map<const Vector>(cell.high, phases);
        const Amp<S> start = Eigen::Map<const Vector>(cell.amplitudes, phases).cast<S>();
        const CellResult<S> result = boundCell(problem, low, high, start, threshold);
        ++certificate.cells;
        cell.bound = double(result.bound);
        for (int j = 0; j < phases; ++j)
            cell.amplitudes[j] = double(result.amplitudes[j]);
        if (result.bound >= threshold)
            lowestDropped = std::min(lowestDropped, cell.bound);
        else
            queue.push(cell);
    };

    Cell first{};
    for (int j = 0; j < phases; ++j) {
        first.low[j] = logMin;
        first.high[j] = logMax;
        first.amplitudes[j] = 0;
    }
    evaluate(first);
    while (!queue.empty()) {
        if (certificate.cells >= options.maxCells) {
            certificate.outcome = Certificate::Outcome::CellLimitReached;
            break;
        }
        const Cell cell = queue.top();
        queue.pop();
        // A point of the cell that beats the threshold ends the search.
        Vector centre(phases);
        for (int j = 0; j < phases; ++j)
            centre[j] = std::exp((cell.low[j] + cell.high[j]) / 2);
        const Projection point = nonNegative(
            problem, centre, Amp<S>(Eigen::Map<const Vector>(cell.amplitudes, phases).cast<S>().cwiseMax(S(0))));
        if (S(point.rss) * (1 + 1e-9) < threshold) {
            certificate.outcome = Certificate::Outcome::BetterPointFound;
            certificate.witnessRates = centre;
            certificate.witnessAmplitudes = point.amplitudes;
            certificate.witnessRss = point.rss;
            queue.push(cell);
            break;
        }
        int side = 0;
        for (int j = 1; j < phases; ++j)
            if (cell.high[j] - cell.low[j] > cell.high[side] - cell.low[side])
                side = j;
        if (cell.high[side] - cell.low[side] <= smallest) {
            stuck.push_back(cell);
            continue;
        }
        const double middle = (cell.low[side] + cell.high[side]) / 2;
        Cell lower = cell, upper = cell;
        lower.high[side] = middle;
        upper.low[side] = middle;
        for (const Cell& half : {lower, upper}) {
            // Two phases: the half k1 < k2 holds the same curves as k1 > k2.
            if (phases == 2 && half.high[0] < half.low[1])
                continue;
            evaluate(half);
        }
    }
    for (const Cell& cell : stuck)
        queue.push(cell);
    if (queue.empty()) {
        certificate.outcome = Certificate::Outcome::Certified;
        certificate.lowestBound = lowestDropped;
        return;
    }
    if (certificate.outcome == Certificate::Outcome::InvalidInput)
        certificate.outcome = Certificate::Outcome::CellsTooSmall;
    certificate.lowestBound = queue.top().bound;
    certificate.unresolvedCells = long(queue.size());
    certificate.unresolvedRateMin = Vector::Constant(phases, std::numeric_limits<double>::infinity());
    certificate.unresolvedRateMax = Vector::Constant(phases, -std::numeric_limits<double>::infinity());
    while (!queue.empty()) {
        const Cell& cell = queue.top();
        for (int j = 0; j < phases; ++j) {
            certificate.unresolvedRateMin[j] = std::min(certificate.unresolvedRateMin[j], std::exp(cell.low[j]));
            certificate.unresolvedRateMax[j] = std::max(certificate.unresolvedRateMax[j], std::exp(cell.high[j]));
        }
        queue.pop();
    }
}

std::string invalidInput(const Samples& samples, int phases, double claimedRss, const CertificateOptions& options)
{
    if (phases != 1 && phases != 2)
        return "The number of phases must be 1 or 2.";
    if (samples.t.size() != samples.y.size() || samples.t.size() != samples.w.size())
        return "The times, concentrations and weights differ in length.";
    if (!samples.t.allFinite() || !samples.y.allFinite() || !samples.w.allFinite())
        return "The samples hold a value that is not a finite number.";
    if ((samples.w.array() < 0).any())
        return "A weight is negative.";
    if (!(options.rateMin > 0) || !(options.rateMax >= options.rateMin) || !std::isfinite(options.rateMax))
        return "The rate box must satisfy 0 < rateMin <= rateMax < infinity.";
    if (!(options.epsilon > 0 && options.epsilon < 1))
        return "epsilon must lie strictly between 0 and 1.";
    if (!(claimedRss >= 0) || !std::isfinite(claimedRss))
        return "The claimed residual sum must be a finite number >= 0.";
    return {};
}

// The bound's rounding error is about n eps ||sqrt(W) y|| sqrt(RSS*); where that is not small
// beside epsilon RSS*, long double arithmetic is used.
bool needsExtendedPrecision(const Samples& samples, double claimedRss, double epsilon)
{
    const double normY = samples.w.cwiseSqrt().cwiseProduct(samples.y).norm();
    return 4.0 * double(samples.t.size() + 12) * std::numeric_limits<double>::epsilon() * normY
        > 1e-3 * epsilon * std::sqrt(claimedRss);
}

} // namespace

Certificate certify(const Samples& samples, int phases, double claimedRss, const CertificateOptions& options)
{
    const auto started = std::chrono::steady_clock::now();
    Certificate certificate;
    certificate.phases = phases;
    certificate.epsilon = options.epsilon;
    certificate.rateMin = options.rateMin;
    certificate.rateMax = options.rateMax;
    certificate.claimedRss = claimedRss;
    certificate.reason = invalidInput(samples, phases, claimedRss, options);
    if (!certificate.reason.empty())
        return certificate;
    certificate.threshold = (1 - options.epsilon) * claimedRss;
    if (claimedRss == 0) {
        certificate.outcome = Certificate::Outcome::ExactFit;
        certificate.lowestBound = 0;
        certificate.reason = "The claimed residual sum is 0: no residual sum lies below it.";
        return certificate;
    }
    certificate.extendedPrecision = needsExtendedPrecision(samples, claimedRss, options.epsilon);
    if (certificate.extendedPrecision)
        branchAndBound<long double>(samples, phases, options, certificate);
    else
        branchAndBound<double>(samples, phases, options, certificate);
    switch (certificate.outcome) {
    case Certificate::Outcome::Certified:
        certificate.reason = "Every cell of the box has a lower bound at or above (1 - epsilon) times the claim.";
        break;
    case Certificate::Outcome::BetterPointFound:
        certificate.reason = "A point of the box has a residual sum below (1 - epsilon) times the claim.";
        break;
    case Certificate::Outcome::CellLimitReached:
        certificate.reason = "The cell limit was reached with cells whose lower bound is below the threshold.";
        break;
    default:
        certificate.reason = "Cells too narrow to split kept a lower bound below the threshold.";
        break;
    }
    certificate.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return certificate;
}

double cellLowerBound(const Samples& samples, const Vector& logLow, const Vector& logHigh, double claimedRss)
{
    if (needsExtendedPrecision(samples, claimedRss, 1e-3)) {
        const Problem<long double> problem = problemOf<long double>(samples, claimedRss);
        const long double bound = boundCell(problem, logLow, logHigh, Amp<long double>::Zero(logLow.size()).eval(),
                                            std::numeric_limits<long double>::infinity())
                                      .bound;
        return std::nextafter(double(bound), -std::numeric_limits<double>::infinity()); // rounded down
    }
    const Problem<double> problem = problemOf<double>(samples, claimedRss);
    return boundCell(problem, logLow, logHigh, Amp<double>::Zero(logLow.size()).eval(),
                     std::numeric_limits<double>::infinity())
        .bound;
}

Projection projectNonNegative(const Samples& samples, const Vector& rates)
{
    const Problem<double> problem = problemOf<double>(samples, 0.0);
    const Projection free = project(samples, rates);
    return nonNegative(problem, rates, Amp<double>(free.amplitudes.cwiseMax(0.0)));
}

} // namespace zelkora::engine
