/*
 * Provides element-wise arithmetic on QVector<double> through one helper that builds a new vector
 * the length of the first argument, plus sum, dot product and variance as plain loops. The inputs
 * are never modified.
 */
#include "numerics/vectorkit.h"

#include <cmath>

namespace zelkora {

namespace {

// op receives the index rather than the element, so a lambda can read two vectors at the same
// position; the result has v.size() elements, in order.
template <typename Op> QVector<double> elementWise(const QVector<double>& v, Op op)
{
    QVector<double> result;
    result.reserve(v.size());
    for (int i = 0; i < v.size(); ++i)
        result.append(op(i));
    return result;
}

} // namespace

double vectorSum(const QVector<double>& v)
{
    double total = 0.0;
    for (double x : v)
        total += x;
    return total;
}

double vectorDot(const QVector<double>& a, const QVector<double>& b)
{
    double total = 0.0;
    for (int i = 0; i < a.size(); ++i)
        total += a[i] * b[i];
    return total;
}

double vectorVariance(const QVector<double>& v, bool sample)
{
    const double n = v.size();
    // The mean is found first, then the squared deviations from it: for {1, 2, 3} the mean is 2
    // and the squares sum to 2, giving 2/3 as the population variance and 2/2 = 1 as the sample
    // variance.
    const double mean = vectorSum(v) / n;
    double squares = 0.0;
    for (double x : v)
        squares += (x - mean) * (x - mean);
    return squares / (sample ? n - 1.0 : n);
}

double vectorStdDev(const QVector<double>& v, bool sample)
{
    return std::sqrt(vectorVariance(v, sample));
}

QVector<double> vectorSubtract(const QVector<double>& a, const QVector<double>& b)
{
    return elementWise(a, [&](int i) { return a[i] - b[i]; });
}

QVector<double> vectorScale(double s, const QVector<double>& v)
{
    return elementWise(v, [&](int i) { return s * v[i]; });
}

QVector<double> vectorDivide(const QVector<double>& v, double s)
{
    return elementWise(v, [&](int i) { return v[i] / s; });
}

QVector<double> vectorLog(const QVector<double>& v)
{
    return elementWise(v, [&](int i) { return std::log(v[i]); });
}

QVector<double> vectorPow(const QVector<double>& v, int k)
{
    // k is converted to double for std::pow; vectorPow({2, 3}, 2) gives {4, 9}.
    return elementWise(v, [&](int i) { return std::pow(v[i], static_cast<double>(k)); });
}

QVector<double> vectorExp(const QVector<double>& v, double k)
{
    return elementWise(v, [&](int i) { return std::exp(k * v[i]); });
}

} // namespace zelkora
