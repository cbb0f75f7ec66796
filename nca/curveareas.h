#pragma once

#include "nca/parameters.h"

#include <QVector>

namespace zelkora::nca {

// The area under a concentration curve and under its first moment (t·c).
struct Areas
{
    double auc = 0.0;
    double aumc = 0.0;
};

// The areas of the segment from (t1, c1) to (t2, c2), t1 <= t2. With LogDown a segment whose
// concentration falls between two values above 0 is integrated as an exponential:
// AUC = Δt·(c1 − c2)/ln(c1/c2), AUMC = Δt·(t1·c1 − t2·c2)/ln(c1/c2) + Δt²·(c1 − c2)/ln(c1/c2)²;
// every other segment as a trapezoid: AUC = Δt·(c1 + c2)/2, AUMC = Δt·(t1·c1 + t2·c2)/2.
Areas segmentAreas(double t1, double c1, double t2, double c2, AucMethod method);

// The areas from the first point to each point of a curve (0 at the first), segment by segment.
QVector<Areas> runningAreas(const QVector<double>& times, const QVector<double>& concentrations, AucMethod method);

} // namespace zelkora::nca
