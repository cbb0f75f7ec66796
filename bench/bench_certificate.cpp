// Cost of the certificate of the global optimum: 200 noisy synthetic two-phase data sets, each
// fitted here by a dense scan of the projected residual sum over the rate box and a
// Levenberg-Marquardt polish of the four parameters, then certified at epsilon = 1e-3 over the
// box 0.01 / span .. 30 / first time. Prints the median and 95th percentile of the time and of
// the cell count, and the share certified. Usage: bench_certificate [sets] [seed]
#include "engine/certificate.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

using namespace zelkora::engine;

namespace {

// The model and its Jacobian in (a1, k1, a2, k2).
Vector residuals(const Samples& s, const Vector& p)
{
    return s.y - (p[0] * (-p[1] * s.t.array()).exp() + p[2] * (-p[3] * s.t.array()).exp()).matrix();
}

Matrix jacobian(const Samples& s, const Vector& p)
{
    Matrix j(s.t.size(), 4);
    const Eigen::ArrayXd e1 = (-p[1] * s.t.array()).exp(), e2 = (-p[3] * s.t.array()).exp();
    j.col(0) = e1.matrix();
    j.col(1) = (-p[0] * s.t.array() * e1).matrix();
    j.col(2) = e2.matrix();
    j.col(3) = (-p[2] * s.t.array() * e2).matrix();
    return j;
}

// Levenberg-Marquardt from p; keeps the parameters positive.
Vector polish(const Samples& s, Vector p)
{
    double rss = residuals(s, p).squaredNorm(), damping = 1e-3;
    for (int iteration = 0; iteration < 200; ++iteration) {
        const Matrix j = jacobian(s, p);
        const Vector r = residuals(s, p);
        Matrix normal = j.transpose() * j;
        normal.diagonal() *= 1 + damping;
        const Vector step = normal.ldlt().solve(j.transpose() * r);
        const Vector next = p + step;
        const double value = (next.array() > 0).all() ? residuals(s, next).squaredNorm() : 1e300;
        if (value < rss) {
            const bool small = rss - value <= 1e-15 * rss;
            p = next;
            rss = value;
            damping = std::max(damping / 3, 1e-12);
            if (small)
                break;
        } else if ((damping *= 4) > 1e12) {
            break;
        }
    }
    return p;
}

double percentile(std::vector<double> values, double share)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(share * double(values.size())))];
}

} // namespace

int main(int argc, char* argv[])
{
    const int sets = argc > 1 ? std::atoi(argv[1]) : 200;
    std::mt19937_64 random(argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 7);
    std::uniform_real_distribution<double> unit(0, 1);
    std::normal_distribution<double> noise(0, 1);
    std::vector<double> milliseconds, cells;
    int certified = 0, better = 0;
    for (int set = 0; set < sets; ++set) {
        const int n = 8 + int(unit(random) * 8);
        Vector t(n);
        for (int i = 0; i < n; ++i)
            t[i] = 0.25 * std::pow(24 / 0.25, double(i) / (n - 1));
        const double k2 = std::exp(std::log(0.05) + unit(random) * std::log(10.0));
        const double k1 = k2 * std::exp(std::log(4.0) + unit(random) * std::log(10.0));
        const double a1 = 1 + 9 * unit(random), a2 = 1 + 4 * unit(random);
        Vector y = (a1 * (-k1 * t.array()).exp() + a2 * (-k2 * t.array()).exp()).matrix();
        for (int i = 0; i < n; ++i)
            y[i] *= 1 + 0.05 * noise(random);
        const Samples samples = unweighted(t, y);
        CertificateOptions options;
        options.rateMin = 0.01 / (t[n - 1] - t[0]);
        options.rateMax = 30 / t[0];
        options.epsilon = 1e-3;
        // The optimum: the best point of a 80 x 80 scan (k1 >= k2), polished.
        const int grid = 80;
        const double lo = std::log(options.rateMin), hi = std::log(options.rateMax);
        Vector best;
        double bestRss = 1e300;
        for (int u = 0; u < grid; ++u)
            for (int v = 0; v <= u; ++v) {
                Vector rates(2);
                rates << std::exp(lo + (hi - lo) * u / (grid - 1)), std::exp(lo + (hi - lo) * v / (grid - 1));
                const Projection projection = projectNonNegative(samples, rates);
                if (projection.rss < bestRss && u != v) {
                    bestRss = projection.rss;
                    best = (Vector(4) << projection.amplitudes[0], rates[0], projection.amplitudes[1], rates[1])
                               .finished();
                }
            }
        const Vector optimum = polish(samples, best.cwiseMax(1e-12));
        const double rss = std::min(residuals(samples, optimum).squaredNorm(), bestRss);
        const Certificate certificate = certify(samples, 2, rss, options);
        milliseconds.push_back(certificate.seconds * 1e3);
        cells.push_back(double(certificate.cells));
        certified += certificate.certified();
        better += certificate.outcome == Certificate::Outcome::BetterPointFound;
    }
    std::printf("certificate of %d noisy two-phase sets, epsilon 1e-3:\n", sets);
    std::printf("  time   median %.3f ms, 95th percentile %.3f ms, max %.3f ms\n", percentile(milliseconds, 0.5),
                percentile(milliseconds, 0.95), percentile(milliseconds, 1.0));
    std::printf("  cells  median %.0f, 95th percentile %.0f, max %.0f\n", percentile(cells, 0.5),
                percentile(cells, 0.95), percentile(cells, 1.0));
    std::printf("  certified %d of %d (%.1f %%); a better point found (the fit was not the optimum) %d\n", certified,
                sets, 100.0 * certified / sets, better);
    return 0;
}
