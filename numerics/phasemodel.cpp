/*
 * Evaluates a sum of exponential phases by handing its times and parameters to the engine's
 * phaseCurve and phaseDerivatives as vectors, then converting the results back. The area and the
 * half-lives are read directly from the amplitude and rate pairs.
 */
#include "numerics/phasemodel.h"

#include "engine/projection.h"

#include <cmath>

namespace zelkora {

namespace {

engine::Vector toVector(const QVector<double>& values)
{
    return Eigen::Map<const engine::Vector>(values.constData(), values.size());
}

QVector<double> toQVector(const engine::Vector& values)
{
    return QVector<double>(values.data(), values.data() + values.size());
}

} // namespace

double PhaseModel::at(double t) const
{
    return curve({t}).first();
}

QVector<double> PhaseModel::curve(const QVector<double>& times) const
{
    return toQVector(engine::phaseCurve(toVector(times), toVector(parameters)));
}

QVector<double> PhaseModel::residuals(const QVector<double>& times, const QVector<double>& concentrations) const
{
    return toQVector(toVector(concentrations) - engine::phaseCurve(toVector(times), toVector(parameters)));
}

QVector<QVector<double>> PhaseModel::jacobian(const QVector<double>& times) const
{
    const engine::Matrix derivatives = engine::phaseDerivatives(toVector(times), toVector(parameters));
    QVector<QVector<double>> rows;
    rows.reserve(times.size());
    for (Eigen::Index row = 0; row < derivatives.rows(); ++row)
        rows.append(toQVector(derivatives.row(row).transpose()));
    return rows;
}

double PhaseModel::area() const
{
    if (phaseCount() == 0)
        return 0.0;
    // A/k is the integral of A e^(−kt) from 0 to infinity, which holds for k > 0; for example, A =
    // 10 and k = 0.5 give 20.
    double sum = amplitude(0) / rate(0);
    for (int phase = 1; phase < phaseCount(); ++phase)
        sum += amplitude(phase) / rate(phase);
    return sum;
}

QVector<double> PhaseModel::halfLives() const
{
    QVector<double> values;
    for (int phase = 0; phase < phaseCount(); ++phase)
        values.append(ln2 / rate(phase));
    return values;
}

} // namespace zelkora
