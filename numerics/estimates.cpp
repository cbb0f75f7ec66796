/*
 * Fits ln(y) against x by closed-form least squares from raw sums, and scales squared residuals by
 * their spread. The slope and the intercept each rebuild the same sums, so calling both computes
 * them twice.
 */
#include "numerics/estimates.h"

#include "numerics/vectorkit.h"

namespace zelkora {

namespace {

struct LogLinearSums
{
    double n;
    double sx;
    double sxx;
    double sl;
    double sxl;

    LogLinearSums(const QVector<double>& x, const QVector<double>& y)
        : n(x.size())
        , sx(vectorSum(x))
        , sxx(vectorSum(vectorPow(x, 2)))
        , sl(vectorSum(vectorLog(y)))
        , sxl(vectorDot(x, vectorLog(y)))
    {}

    // n·Σx² − (Σx)², which is n² times the variance of x; for example, x = 0, 1, 2 gives 3·5 − 9 =
    // 6.
    double denominator() const { return n * sxx - sx * sx; }
};

} // namespace

double logLinearSlope(const QVector<double>& x, const QVector<double>& y)
{
    const LogLinearSums s(x, y);
    return (s.n * s.sxl - s.sx * s.sl) / s.denominator();
}

double logLinearIntercept(const QVector<double>& x, const QVector<double>& y)
{
    const LogLinearSums s(x, y);
    return (s.sxx * s.sl - s.sx * s.sxl) / s.denominator();
}

double scaledResidualSum(const QVector<double>& a, const QVector<double>& b)
{
    const QVector<double> squares = vectorPow(vectorSubtract(b, a), 2);
    const double spread = vectorStdDev(squares, true);
    return vectorSum(vectorDivide(squares, spread));
}

} // namespace zelkora
