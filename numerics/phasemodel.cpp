#include "numerics/phasemodel.h"

#include <cmath>

namespace zelkora {

double PhaseModel::at(double t) const
{
    if (phaseCount() == 0)
        return 0.0;
    double sum = amplitude(0) * std::exp(-rate(0) * t);
    for (int phase = 1; phase < phaseCount(); ++phase)
        sum += amplitude(phase) * std::exp(-rate(phase) * t);
    return sum;
}

QVector<double> PhaseModel::curve(const QVector<double>& times) const
{
    QVector<double> values;
    values.reserve(times.size());
    for (double t : times)
        values.append(at(t));
    return values;
}

QVector<double> PhaseModel::residuals(const QVector<double>& times, const QVector<double>& concentrations) const
{
    QVector<double> values;
    values.reserve(times.size());
    for (int i = 0; i < times.size(); ++i)
        values.append(concentrations[i] - at(times[i]));
    return values;
}

QVector<QVector<double>> PhaseModel::jacobian(const QVector<double>& times) const
{
    QVector<QVector<double>> rows;
    rows.reserve(times.size());
    for (double t : times) {
        QVector<double> row;
        row.reserve(2 * phaseCount());
        for (int phase = 0; phase < phaseCount(); ++phase) {
            const double e = std::exp(-rate(phase) * t);
            row << e << -amplitude(phase) * t * e;
        }
        rows.append(row);
    }
    return rows;
}

double PhaseModel::area() const
{
    if (phaseCount() == 0)
        return 0.0;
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
