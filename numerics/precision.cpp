/*
 * Computes a least-squares fit's precision figures: information criteria from the RSS, the
 * parameter covariance from a Gauss–Jordan inverse of JᵀJ, delta-method variances, and t and F
 * quantities from boost's distributions.
 */
#include "numerics/precision.h"

#include <boost/math/distributions/fisher_f.hpp>
#include <boost/math/distributions/students_t.hpp>
#include <cmath>

namespace zelkora {

namespace {

// The inverse of a symmetric positive definite matrix, or nothing when it is singular to
// working precision. Solved on the matrix scaled to a unit diagonal, with partial pivoting.
std::optional<Matrix> inverse(const Matrix& matrix)
{
    const int m = matrix.size();
    QVector<double> scale(m);
    for (int i = 0; i < m; ++i) {
        // A non-positive or non-finite diagonal entry cannot belong to a positive definite matrix,
        // and it has no real square root for the scaling.
        if (!(matrix[i][i] > 0) || !std::isfinite(matrix[i][i]))
            return std::nullopt;
        scale[i] = 1.0 / std::sqrt(matrix[i][i]);
    }
    Matrix a(m, QVector<double>(2 * m, 0.0));
    for (int i = 0; i < m; ++i) {
        for (int j = 0; j < m; ++j)
            a[i][j] = matrix[i][j] * scale[i] * scale[j];
        a[i][m + i] = 1.0;
    }
    for (int column = 0; column < m; ++column) {
        int pivot = column;
        for (int row = column + 1; row < m; ++row)
            if (std::fabs(a[row][column]) > std::fabs(a[pivot][column]))
                pivot = row;
        // Scaling to a unit diagonal makes the pivots start near 1, so this fixed threshold is
        // measured against that scale.
        if (std::fabs(a[pivot][column]) < 1e-13)
            return std::nullopt;
        std::swap(a[pivot], a[column]);
        const double divisor = a[column][column];
        for (double& value : a[column])
            value /= divisor;
        for (int row = 0; row < m; ++row) {
            if (row == column)
                continue;
            const double factor = a[row][column];
            for (int j = 0; j < 2 * m; ++j)
                a[row][j] -= factor * a[column][j];
        }
    }
    Matrix result(m, QVector<double>(m));
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < m; ++j)
            result[i][j] = a[i][m + j] * scale[i] * scale[j];
    return result;
}

} // namespace

InformationCriteria informationCriteria(double rss, int n, int p, double sumOfLogWeights)
{
    InformationCriteria criteria;
    if (!(rss > 0) || n <= 0)
        return criteria;
    const int k = p + 1; // the variance is estimated too
    // The Gaussian log-likelihood at σ² = RSS/n; subtracting sumOfLogWeights/n inside the bracket
    // adds half the sum of the log weights.
    const double logLik = -0.5 * n * (std::log(2 * M_PI) + 1.0 + std::log(rss / n) - sumOfLogWeights / n);
    criteria.logLik = logLik;
    criteria.aic = -2 * logLik + 2.0 * k;
    criteria.bic = -2 * logLik + std::log(double(n)) * k;
    // AICc needs n − k − 1 > 0; for example, n = 5 and p = 3 give k = 4 and no AICc.
    if (n - k - 1 > 0)
        criteria.aicc = *criteria.aic + 2.0 * k * (k + 1) / (n - k - 1);
    return criteria;
}

std::optional<Matrix> parameterCovariance(const Matrix& jacobian, double variance)
{
    const int p = jacobian.isEmpty() ? 0 : jacobian.first().size();
    Matrix normal(p, QVector<double>(p, 0.0));
    for (const QVector<double>& row : jacobian)
        for (int i = 0; i < p; ++i)
            for (int j = 0; j < p; ++j)
                normal[i][j] += row[i] * row[j];
    std::optional<Matrix> covariance = inverse(normal);
    if (covariance)
        for (QVector<double>& row : *covariance)
            for (double& value : row)
                value *= variance;
    return covariance;
}

double deltaVariance(const QVector<double>& gradient, const Matrix& covariance)
{
    double sum = 0.0;
    for (int i = 0; i < gradient.size(); ++i)
        for (int j = 0; j < gradient.size(); ++j)
            sum += gradient[i] * covariance[i][j] * gradient[j];
    return sum;
}

double tQuantile975(int df)
{
    return boost::math::quantile(boost::math::students_t(df), 0.975);
}

FTest extraSumOfSquaresTest(double smallerRss, int smallerDf, double largerRss, int largerDf)
{
    const int df1 = smallerDf - largerDf;
    const int df2 = largerDf;
    if (df1 <= 0 || df2 <= 0 || !(largerRss > 0))
        return {};
    // df2 is the larger model's residual df; for example, RSS1 = 10 on 8 df and RSS2 = 6 on 6 df
    // give F = (4/2)/(6/6) = 2 on (2, 6) df.
    const double f = ((smallerRss - largerRss) / df1) / (largerRss / df2);
    FTest test{f, double(df1), double(df2), std::nullopt};
    if (std::isfinite(f)) // a larger model that fits worse: F < 0, p = 1, as R gives it
        test.p = f <= 0 ? 1.0 : boost::math::cdf(boost::math::complement(boost::math::fisher_f(df1, df2), f));
    return test;
}

} // namespace zelkora
