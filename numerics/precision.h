#pragma once

#include <QVector>
#include <optional>

namespace zelkora {

// A figure of a fit's precision; empty where it does not apply or cannot be computed.
using Figure = std::optional<double>;
// Rows of a matrix: a Jacobian has one row per sample and one column per parameter.
using Matrix = QVector<QVector<double>>;

// The precision of a least-squares fit at its optimum, from its residuals and the Jacobian of
// its model there, for any number of parameters, as R's summary.nls, AIC, BIC and anova of
// nls fits give it. A weighted fit passes residuals and Jacobian rows scaled by the square
// root of each sample's weight.

// -2 log L based figures, with sigma estimated by maximum likelihood (RSS / n) and counted
// as a parameter: k = p + 1. Empty where they do not exist: RSS = 0 (an exact fit), or
// n - k - 1 <= 0 for AICc. A weighted fit passes its weighted RSS and the sum of the logs of
// its (positive) weights: R's logLik of a weighted nls fit, unchanged when every weight is
// scaled by the same factor.
struct InformationCriteria
{
    Figure logLik, aic, aicc, bic;
};
InformationCriteria informationCriteria(double rss, int n, int p, double sumOfLogWeights = 0.0);

// sigma^2 (J^T J)^-1, or nothing when J^T J is singular to working precision.
std::optional<Matrix> parameterCovariance(const Matrix& jacobian, double variance);

// g^T C g: the variance of a derived quantity whose gradient in the parameters is g (the
// delta method).
double deltaVariance(const QVector<double>& gradient, const Matrix& covariance);

// The 0.975 quantile of Student's t with df > 0 degrees of freedom.
double tQuantile975(int df);

// The extra sum-of-squares F test of a nested fit against a larger one, as R's anova of the
// two: F = ((RSS1 - RSS2) / (df1 - df2)) / (RSS2 / df2), P(F(df1 - df2, df2) > F). Empty
// where the test does not apply (no fewer degrees of freedom, or RSS2 = 0).
struct FTest
{
    Figure f, df1, df2, p;
};
FTest extraSumOfSquaresTest(double smallerRss, int smallerDf, double largerRss, int largerDf);

} // namespace zelkora
