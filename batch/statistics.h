#pragma once

#include "numerics/precision.h"

#include <QString>
#include <QVector>

// A figure of the summary; empty where it does not apply or cannot be computed.
using Figure = zelkora::Figure;
using FTest = zelkora::FTest;

// The precision of a (weighted) least-squares fit of a sum of exponential phases at its
// optimum, as R's summary.nls, logLik, AIC and BIC give it for an nls fit with weights =:
// sigma^2 = WRSS / df, SE from sigma^2 (J^T W J)^-1, and R's weighted log-likelihood.
struct FitStatistics
{
    int n = 0; // samples
    int p = 0; // parameters
    int df = 0; // n - p
    double rss = 0.0; // weighted: sum w r^2
    Figure sigma; // sqrt(RSS / df)
    Figure logLik; // with sigma estimated by maximum likelihood (RSS / n)
    Figure aic, aicc, bic; // from logLik with p + 1 parameters
    QVector<double> parameters;
    // Standard errors from sigma^2 (J^T J)^-1 with the analytic Jacobian, CV in per cent, and
    // the asymptotic 95 % limits P -+ t(0.975, df) SE.
    QVector<Figure> standardErrors, cvPercent, lower95, upper95;
    // Each phase's half-life ln 2 / k (where k > 0) and its standard error by the delta
    // method, in phase order.
    QVector<Figure> halfLives, halfLifeErrors;
    // The theoretical AUC (the sum of A / k), its standard error, and with a dose the total
    // body clearance dose / AUC.
    Figure auc, aucSe, clearance;
    // Why the standard errors are missing (df <= 0, or J^T J singular); empty when they are not.
    QString precisionProblem;
    // Why the log-likelihood and the information criteria are missing (an exact fit).
    QString likelihoodProblem;
    // Why the data do not determine the parameters (J^T W J singular at the optimum): then no
    // figure of the fit is shown.
    QString identifiabilityProblem;
    // Why the half-lives, AUC and clearance are missing: a rate that is not positive, so the
    // fitted curve does not decline; empty when every rate is positive. A half-life whose own
    // rate is positive stays.
    QString declineProblem;
};

// The status cell of a fit with these statistics: "ok", or "ok; " and why the precision is
// missing, or why the derived figures are missing (and the precision, if so).
QString fitStatus(const FitStatistics& statistics);

// A fit whose (weighted) residual sum is at most this share of the (weighted) sum of squares
// of the concentrations goes through the data: its residuals are rounding noise, and the
// likelihood built on them would be noise too.
inline constexpr double exactFitShare = 1e-20;

// parameters in model order (amplitude, rate per phase), at samples of positive weight (all 1
// for an unweighted fit, the final weights of a reweighted one, taken as given as R's nls
// takes weights =); dose empty when none was given.
FitStatistics fitStatistics(const QVector<double>& parameters, const QVector<double>& times,
                            const QVector<double>& concentrations, const QVector<double>& weights, Figure dose);

// Why samples cannot determine a model of parameterCount parameters whatever the fit: every
// concentration 0, or fewer distinct times than parameters; empty when they may.
QString identifiabilityProblem(int parameterCount, const QVector<double>& times, const QVector<double>& concentrations);

// The extra sum-of-squares F test of a nested fit against a larger one, as R's anova of the two.
FTest extraSumOfSquaresTest(const FitStatistics& smaller, const FitStatistics& larger);
