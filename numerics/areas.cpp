/*
 * Splits the area under a sampled curve into n + 1 pieces, the last being the tail C_last / k from
 * the last sample to infinity.
 */
#include "numerics/areas.h"

namespace zelkora {

QVector<double> partialAreas(const QVector<double>& times, const QVector<double>& concentrations,
                             double concentrationAtZero, double terminalRate)
{
    QVector<double> areas;
    const int n = times.size();
    if (n == 0)
        return areas;
    areas.reserve(n + 1);
    areas.append((concentrationAtZero + concentrations[0]) * 0.5 * times[0]);
    for (int i = 1; i < n; ++i) {
        const double width = times[i] - times[i - 1];
        // The rectangle at the earlier height minus the triangle of the fall, which equals the
        // trapezoid width·(c[i−1] + c[i])/2.
        areas.append(concentrations[i - 1] * width - (concentrations[i - 1] - concentrations[i]) * 0.5 * width);
    }
    areas.append(concentrations[n - 1] / terminalRate);
    return areas;
}

} // namespace zelkora
