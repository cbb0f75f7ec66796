#pragma once

#include "numerics/precision.h"

#include <QVector>

namespace zelkora::studyreport {

// The summary of one parameter across subjects, in the layout of NCA summary tables.
// A figure is empty where it is not defined: SD and CV with fewer than 2 values, the
// geometric figures where a value is not above 0, everything without values.
struct Description
{
    int n = 0;
    Figure mean, sd, cvPercent; // SD with n - 1; CV = 100 SD / mean
    // exp(mean of ln x) and 100 sqrt(exp(s²) - 1), s the SD of ln x
    Figure geometricMean, geometricCvPercent;
    Figure median, minimum, maximum;
};

Description describe(const QVector<double>& values);

} // namespace zelkora::studyreport
