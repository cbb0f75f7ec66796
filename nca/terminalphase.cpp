/*
 * Fits the terminal phase: fitLogLinear regresses ln(c) on t by least squares through centred
 * sums, and bestFit fits each tail of the profile and picks among the falling fits by adjusted R².
 */
#include "nca/terminalphase.h"

#include <cmath>

namespace zelkora::nca {

LogLinearFit fitLogLinear(const QVector<double>& times, const QVector<double>& concentrations)
{
    const int n = times.size();
    QVector<double> logs(n);
    double meanTime = 0.0, meanLog = 0.0;
    for (int i = 0; i < n; ++i) {
        logs[i] = std::log(concentrations[i]);
        meanTime += times[i];
        meanLog += logs[i];
    }
    meanTime /= n;
    meanLog /= n;
    double sxx = 0.0, sxy = 0.0, syy = 0.0;
    for (int i = 0; i < n; ++i) {
        const double dx = times[i] - meanTime, dy = logs[i] - meanLog;
        sxx += dx * dx;
        sxy += dx * dy;
        syy += dy * dy;
    }
    LogLinearFit fit;
    fit.slope = sxy / sxx;
    fit.intercept = meanLog - fit.slope * meanTime;
    fit.r2 = fit.slope * sxy / syy;
    fit.adjustedR2 = 1 - (1 - fit.r2) * (n - 1) / (n - 2);
    fit.points = n;
    fit.firstTime = times.first();
    fit.lastTime = times.last();
    return fit;
}

std::optional<LogLinearFit> bestFit(const QVector<double>& times, const QVector<double>& concentrations, int first)
{
    QVector<LogLinearFit> falling;
    // Fits arrive in order of 3, 4, ... points: with 6 points and first = 2, starts 3 and 2 fit
    // the last 3 and the last 4 points.
    for (int start = times.size() - 3; start >= first && start >= 0; --start) {
        const int count = times.size() - start;
        const LogLinearFit fit = fitLogLinear(times.mid(start, count), concentrations.mid(start, count));
        if (fit.slope < 0)
            falling.append(fit);
    }
    if (falling.isEmpty())
        return std::nullopt;
    double largest = falling.first().adjustedR2;
    for (const LogLinearFit& fit : falling)
        largest = std::max(largest, fit.adjustedR2);
    std::optional<LogLinearFit> chosen;
    // Later fits within the tolerance replace earlier ones, so the near-best fit with the most
    // points wins; the best fit itself always qualifies.
    for (const LogLinearFit& fit : falling) // in order of more and more points
        if (largest - fit.adjustedR2 < bestFitTolerance)
            chosen = fit;
    return chosen;
}

} // namespace zelkora::nca
