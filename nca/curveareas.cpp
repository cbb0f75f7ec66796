/*
 * Integrates a sampled concentration curve: segmentAreas gives one segment's AUC and AUMC, and
 * runningAreas adds these up so that entry i holds the areas from the first point to point i.
 */
#include "nca/curveareas.h"

#include <cmath>

namespace zelkora::nca {

Areas segmentAreas(double t1, double c1, double t2, double c2, AucMethod method)
{
    const double width = t2 - t1;
    // Only a fall between two values above 0 keeps ln(c1/c2) finite and positive; rises, plateaus
    // and falls to 0 are integrated as trapezoids.
    if (method == AucMethod::LogDown && c2 < c1 && c2 > 0) {
        const double ratio = std::log(c1 / c2);
        return {width * (c1 - c2) / ratio,
                width * (t1 * c1 - t2 * c2) / ratio + width * width * (c1 - c2) / (ratio * ratio)};
    }
    return {width * (c1 + c2) / 2, width * (t1 * c1 + t2 * c2) / 2};
}

QVector<Areas> runningAreas(const QVector<double>& times, const QVector<double>& concentrations, AucMethod method)
{
    QVector<Areas> running;
    running.reserve(times.size());
    Areas total;
    for (int i = 0; i < times.size(); ++i) {
        if (i > 0) {
            const Areas segment
                = segmentAreas(times[i - 1], concentrations[i - 1], times[i], concentrations[i], method);
            total.auc += segment.auc;
            total.aumc += segment.aumc;
        }
        running.append(total);
    }
    return running;
}

} // namespace zelkora::nca
