#include "statistics.h"

#include "phasemodel.h"

#include <QStringList>

#include <boost/math/distributions/fisher_f.hpp>
#include <boost/math/distributions/students_t.hpp>
#include <cmath>

namespace {

using Matrix = QVector<QVector<double>>;

// The model's residuals and Jacobian at the parameters.
void residualsAndJacobian(const QVector<double>& parameters, const QVector<double>& times,
                          const QVector<double>& concentrations, QVector<double>& residuals, Matrix& jacobian)
{
    const int n = times.size();
    residuals.fill(0.0, n);
    jacobian = Matrix(n, QVector<double>(parameters.size(), 0.0));
    for (int i = 0; i < n; ++i) {
        double model = 0.0;
        for (int k = 0; k + 1 < parameters.size(); k += 2) {
            const double e = std::exp(-parameters[k + 1] * times[i]);
            model += parameters[k] * e;
            jacobian[i][k] = e;
            jacobian[i][k + 1] = -parameters[k] * times[i] * e;
        }
        residuals[i] = concentrations[i] - model;
    }
}

// The inverse of a symmetric positive definite matrix, or nothing when it is singular to
// working precision. Solved on the matrix scaled to a unit diagonal, with partial pivoting.
std::optional<Matrix> inverse(const Matrix& matrix)
{
    const int m = matrix.size();
    QVector<double> scale(m);
    for (int i = 0; i < m; ++i) {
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

// g^T C g: the variance of a derived quantity with gradient g.
double quadraticForm(const QVector<double>& g, const Matrix& covariance)
{
    double sum = 0.0;
    for (int i = 0; i < g.size(); ++i)
        for (int j = 0; j < g.size(); ++j)
            sum += g[i] * covariance[i][j] * g[j];
    return sum;
}

} // namespace

FitStatistics fitStatistics(const QVector<double>& parameters, const QVector<double>& times,
                            const QVector<double>& concentrations, Figure dose)
{
    FitStatistics s;
    s.parameters = parameters;
    s.n = times.size();
    s.p = parameters.size();
    s.df = s.n - s.p;
    QVector<double> residuals;
    Matrix jacobian;
    residualsAndJacobian(parameters, times, concentrations, residuals, jacobian);
    for (double r : residuals)
        s.rss += r * r;

    const int k = s.p + 1; // the variance is estimated too
    if (s.rss > 0 && s.n > 0) {
        s.logLik = -0.5 * s.n * (std::log(2 * M_PI) + 1.0 + std::log(s.rss / s.n));
        s.aic = -2 * *s.logLik + 2.0 * k;
        s.bic = -2 * *s.logLik + std::log(double(s.n)) * k;
        if (s.n - k - 1 > 0)
            s.aicc = *s.aic + 2.0 * k * (k + 1) / (s.n - k - 1);
    }

    // Derived quantities and their gradients in the parameters, for a curve that declines.
    const double ln2 = zelkora::ln2;
    QStringList rising;
    for (int rate = 1; rate < s.p; rate += 2)
        if (!(parameters[rate] > 0))
            rising << QStringLiteral("P%1 = %2").arg(rate + 1).arg(parameters[rate], 0, 'g', 6);
    if (!rising.isEmpty())
        s.declineProblem = rising.size() == 1
            ? QStringLiteral("no decline: %1 is not positive, so its half-life, the AUC and the clearance are empty")
                  .arg(rising.first())
            : QStringLiteral("no decline: %1 are not positive, so their half-lives, the AUC and the clearance are "
                             "empty")
                  .arg(rising.join(QStringLiteral(" and ")));
    if (parameters[1] > 0)
        s.halfLife1 = ln2 / parameters[1];
    if (s.p == 4 && parameters[3] > 0)
        s.halfLife2 = ln2 / parameters[3];
    QVector<double> aucGradient;
    if (rising.isEmpty()) {
        double auc = 0.0;
        for (int term = 0; term + 1 < s.p; term += 2) {
            const double amplitude = parameters[term], rate = parameters[term + 1];
            auc += amplitude / rate;
            aucGradient << 1.0 / rate << -amplitude / (rate * rate);
        }
        s.auc = auc;
        if (dose)
            s.clearance = *dose / auc;
    }

    s.standardErrors = s.cvPercent = s.lower95 = s.upper95 = QVector<Figure>(s.p);
    if (s.df <= 0) {
        s.precisionProblem = QStringLiteral("no standard errors: n - p = %1").arg(s.df);
        return s;
    }
    s.sigma = std::sqrt(s.rss / s.df);
    Matrix normal(s.p, QVector<double>(s.p, 0.0));
    for (const QVector<double>& row : jacobian)
        for (int i = 0; i < s.p; ++i)
            for (int j = 0; j < s.p; ++j)
                normal[i][j] += row[i] * row[j];
    const std::optional<Matrix> inverted = inverse(normal);
    if (!inverted) {
        s.precisionProblem = QStringLiteral("no standard errors: J'J is singular at the optimum");
        return s;
    }
    Matrix covariance = *inverted;
    const double variance = *s.sigma * *s.sigma;
    for (QVector<double>& row : covariance)
        for (double& value : row)
            value *= variance;

    const double t975 = boost::math::quantile(boost::math::students_t(s.df), 0.975);
    for (int i = 0; i < s.p; ++i) {
        const double se = std::sqrt(covariance[i][i]);
        s.standardErrors[i] = se;
        s.cvPercent[i] = 100.0 * se / std::fabs(parameters[i]);
        s.lower95[i] = parameters[i] - t975 * se;
        s.upper95[i] = parameters[i] + t975 * se;
    }
    if (s.halfLife1)
        s.halfLife1Se = ln2 / (parameters[1] * parameters[1]) * *s.standardErrors[1];
    if (s.halfLife2)
        s.halfLife2Se = ln2 / (parameters[3] * parameters[3]) * *s.standardErrors[3];
    if (s.auc)
        s.aucSe = std::sqrt(quadraticForm(aucGradient, covariance));
    return s;
}

FTest extraSumOfSquaresTest(const FitStatistics& smaller, const FitStatistics& larger)
{
    const int df1 = smaller.df - larger.df;
    const int df2 = larger.df;
    if (df1 <= 0 || df2 <= 0 || !(larger.rss > 0))
        return {};
    const double f = ((smaller.rss - larger.rss) / df1) / (larger.rss / df2);
    FTest test{f, double(df1), double(df2), std::nullopt};
    if (std::isfinite(f)) // a larger model that fits worse: F < 0, p = 1, as R gives it
        test.p = f <= 0 ? 1.0 : boost::math::cdf(boost::math::complement(boost::math::fisher_f(df1, df2), f));
    return test;
}

QString fitStatus(const FitStatistics& statistics)
{
    QStringList parts;
    parts << (statistics.declineProblem.isEmpty() ? QStringLiteral("ok") : statistics.declineProblem);
    if (!statistics.precisionProblem.isEmpty())
        parts << statistics.precisionProblem;
    return parts.join(QStringLiteral("; "));
}
