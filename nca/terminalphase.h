#pragma once

#include <QVector>
#include <optional>

namespace zelkora::nca {

// The least-squares line ln(c) = intercept + slope·t through a profile's terminal points.
struct LogLinearFit
{
    double slope = 0.0;
    double intercept = 0.0;
    double r2 = 0.0; // Sxy²/(Sxx·Syy) of t and ln(c)
    double adjustedR2 = 0.0; // 1 − (1 − R²)(n − 1)/(n − 2)
    int points = 0;
    double firstTime = 0.0;
    double lastTime = 0.0;
};

// The line through the points (at least 2, every concentration above 0) in the order given.
LogLinearFit fitLogLinear(const QVector<double>& times, const QVector<double>& concentrations);

// The adjusted R² within which a regression on more points is preferred to the best one.
constexpr double bestFitTolerance = 1e-4;

// The best fit over points first, first + 1, ... of a profile whose concentrations are all
// above 0: of the regressions on its last 3, 4, ... points that have a negative slope, the one
// with the largest adjusted R², unless one with more points has an adjusted R² less than
// bestFitTolerance below it (then the one with the most such points). Empty when no
// regression has 3 points and a negative slope.
std::optional<LogLinearFit> bestFit(const QVector<double>& times, const QVector<double>& concentrations, int first);

} // namespace zelkora::nca
