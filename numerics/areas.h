#pragma once

#include <QVector>

namespace zelkora {

// The areas under the measured curve: from time 0 (where the model gives
// concentrationAtZero) to the first sample, each sampling interval as a trapezoid, and the
// tail from the last sample to infinity with the terminal rate. n samples give n + 1 areas;
// the times are taken in the order given.
QVector<double> partialAreas(const QVector<double>& times, const QVector<double>& concentrations,
                             double concentrationAtZero, double terminalRate);

} // namespace zelkora
