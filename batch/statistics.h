#pragma once

#include "numerics/precision.h"

#include <QString>
#include <QVector>

// A figure of the summary; empty where it does not apply or cannot be computed.
using Figure = zelkora::Figure;
using FTest = zelkora::FTest;

// The precision of a least-squares fit of a sum of exponential phases at its optimum, as R's
// summary.nls, AIC and BIC give it for an nls fit.
struct FitStatistics
{
    int n = 0; // samples
    int p = 0; // parameters
    int df = 0; // n - p
    double rss = 0.0;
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
    // Why the half-lives, AUC and clearance are missing: a rate that is not positive, so the
    // fitted curve does not decline; empty when every rate is positive. A half-life whose own
    // rate is positive stays.
    QString declineProblem;
};

// The status cell of a fit with these statistics: "ok", or "ok; " and why the precision is
// missing, or why the derived figures are missing (and the precision, if so).
QString fitStatus(const FitStatistics& statistics);

// parameters in model order (amplitude, rate per phase); dose empty when none was given.
FitStatistics fitStatistics(const QVector<double>& parameters, const QVector<double>& times,
                            const QVector<double>& concentrations, Figure dose);

// The extra sum-of-squares F test of a nested fit against a larger one, as R's anova of the two.
FTest extraSumOfSquaresTest(const FitStatistics& smaller, const FitStatistics& larger);
