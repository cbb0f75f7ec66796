/*
 * Computes the across-subject summary of one parameter: order statistics from a sorted copy, the
 * arithmetic mean, sample SD and CV, and the geometric mean and CV from the logarithms.
 */
#include "studyreport/descriptive.h"

#include <algorithm>
#include <cmath>

namespace zelkora::studyreport {

namespace {

double average(const QVector<double>& values)
{
    double sum = 0.0;
    for (double value : values)
        sum += value;
    // Callers pass at least one value; describe returns before reaching this when there are none.
    return sum / values.size();
}

// The sample standard deviation (n - 1) about the mean given.
double standardDeviation(const QVector<double>& values, double mean)
{
    double squares = 0.0;
    for (double value : values)
        squares += (value - mean) * (value - mean);
    return std::sqrt(squares / (values.size() - 1));
}

} // namespace

Description describe(const QVector<double>& values)
{
    Description d;
    d.n = values.size();
    if (values.isEmpty())
        return d;
    QVector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    d.minimum = sorted.first();
    d.maximum = sorted.last();
    const int middle = sorted.size() / 2;
    // For [1, 3, 4, 8] middle is 2 and the median is (3 + 4) / 2 = 3.5.
    d.median = sorted.size() % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
    const double mean = average(values);
    d.mean = mean;
    // The smallest value being above 0 means all values are, so every logarithm is defined.
    const bool positive = sorted.first() > 0;
    QVector<double> logarithms;
    if (positive)
        for (double value : values)
            logarithms << std::log(value);
    if (positive)
        d.geometricMean = std::exp(average(logarithms));
    if (values.size() < 2)
        return d;
    d.sd = standardDeviation(values, mean);
    if (mean != 0)
        d.cvPercent = 100 * *d.sd / std::fabs(mean);
    if (positive) {
        const double s = standardDeviation(logarithms, average(logarithms));
        // expm1 keeps precision when s is small, where exp(s²) - 1 would lose digits.
        d.geometricCvPercent = 100 * std::sqrt(std::expm1(s * s));
    }
    return d;
}

} // namespace zelkora::studyreport
