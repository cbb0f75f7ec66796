/*
 * Computes the summary figures of a least-squares fit of exponential phases: the residual sum, the
 * likelihood and information criteria, the half-lives, AUC, clearance, standard errors and 95 %
 * limits. Each group that cannot be computed is left empty, and a text field says why.
 * fitStatistics fills the groups in order and returns early when df <= 0 or the covariance cannot
 * be formed, so the groups after that point stay empty. identifiabilityProblem screens the samples
 * before any fit, and fitStatus joins the problem texts into the status cell.
 */
#include "batch/statistics.h"

#include "numerics/phasemodel.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

using namespace zelkora;

FitStatistics fitStatistics(const QVector<double>& parameters, const QVector<double>& times,
                            const QVector<double>& concentrations, const QVector<double>& weights, Figure dose)
{
    const PhaseModel model(parameters);
    FitStatistics s;
    s.parameters = parameters;
    s.n = times.size();
    s.p = parameters.size();
    s.df = s.n - s.p;
    const QVector<double> residuals = model.residuals(times, concentrations);
    double sumOfSquares = 0.0, sumOfLogWeights = 0.0;
    for (int i = 0; i < s.n; ++i) {
        s.rss += weights[i] * residuals[i] * residuals[i];
        sumOfSquares += weights[i] * concentrations[i] * concentrations[i];
        // The log weights enter the weighted log-likelihood, so every weight must be positive, as
        // the header requires.
        sumOfLogWeights += std::log(weights[i]);
    }
    // The limit scales with the data: a weighted sum of squares of 100 makes any RSS up to 1e-18
    // an exact fit, which has no likelihood.
    if (s.rss <= exactFitShare * sumOfSquares) {
        s.likelihoodProblem = QStringLiteral("exact fit: the residual sum is at most %1 of the sum of squares of "
                                             "the concentrations, so there is no likelihood")
                                  .arg(exactFitShare);
    } else {
        const InformationCriteria criteria = informationCriteria(s.rss, s.n, s.p, sumOfLogWeights);
        s.logLik = criteria.logLik;
        s.aic = criteria.aic;
        s.aicc = criteria.aicc;
        s.bic = criteria.bic;
    }

    // Derived quantities and their gradients in the parameters, for a curve that declines.
    QStringList rising;
    s.halfLives = s.halfLifeErrors = QVector<Figure>(model.phaseCount());
    const QVector<double> halfLives = model.halfLives();
    for (int phase = 0; phase < model.phaseCount(); ++phase) {
        // A rate that is not positive is named by its parameter number: the rates sit at indices
        // 1, 3, …, so phase 0's rate is P2 and phase 1's is P4.
        if (model.rate(phase) > 0)
            s.halfLives[phase] = halfLives[phase];
        else
            rising << QStringLiteral("P%1 = %2").arg(2 * phase + 2).arg(model.rate(phase), 0, 'g', 6);
    }
    if (!rising.isEmpty())
        s.declineProblem = rising.size() == 1
            ? QStringLiteral("no decline: %1 is not positive, so its half-life, the AUC and the clearance are empty")
                  .arg(rising.first())
            : QStringLiteral("no decline: %1 are not positive, so their half-lives, the AUC and the clearance are "
                             "empty")
                  .arg(rising.join(QStringLiteral(" and ")));
    QVector<double> aucGradient;
    // The AUC is the sum of A / k only when every rate is positive; its gradient holds 1/k and
    // -A/k² for each phase, in the same order as the covariance.
    if (rising.isEmpty()) {
        s.auc = model.area();
        for (int phase = 0; phase < model.phaseCount(); ++phase) {
            const double amplitude = model.amplitude(phase), rate = model.rate(phase);
            aucGradient << 1.0 / rate << -amplitude / (rate * rate);
        }
        // The clearance needs both a dose and the AUC, so it stays empty for a curve that does not
        // decline.
        if (dose)
            s.clearance = *dose / *s.auc;
    }

    // All four vectors are sized p with empty figures before the early returns, so callers always
    // find p entries.
    s.standardErrors = s.cvPercent = s.lower95 = s.upper95 = QVector<Figure>(s.p);
    if (s.df <= 0) {
        s.precisionProblem = QStringLiteral("no standard errors: n - p = %1").arg(s.df);
        return s;
    }
    s.sigma = std::sqrt(s.rss / s.df);
    Matrix jacobian = model.jacobian(times);
    // Scaling row i by sqrt(w_i) makes the product of the Jacobian with itself J'WJ, as a weighted
    // nls fit uses.
    for (int i = 0; i < s.n; ++i)
        for (double& entry : jacobian[i])
            entry *= std::sqrt(weights[i]);
    // An empty result means J'WJ is singular; then both the precision and the identifiability
    // messages are set, and no standard error is filled.
    const std::optional<Matrix> covariance = parameterCovariance(jacobian, *s.sigma * *s.sigma);
    if (!covariance) {
        s.precisionProblem = QStringLiteral("no standard errors: J'J is singular at the optimum");
        s.identifiabilityProblem
            = QStringLiteral("not identifiable: J'J is singular at the optimum, so the data do not determine the "
                             "parameters");
        return s;
    }
    // The 0.975 quantile of t with df degrees of freedom gives the two-sided 95 % limits.
    const double t975 = tQuantile975(s.df);
    for (int i = 0; i < s.p; ++i) {
        const double se = std::sqrt((*covariance)[i][i]);
        s.standardErrors[i] = se;
        s.cvPercent[i] = 100.0 * se / std::fabs(parameters[i]);
        s.lower95[i] = parameters[i] - t975 * se;
        s.upper95[i] = parameters[i] + t975 * se;
    }
    for (int phase = 0; phase < model.phaseCount(); ++phase) {
        const double rate = model.rate(phase);
        // Delta method for t = ln 2 / k: |dt/dk| = ln 2 / k², times the rate's SE at index 2·phase
        // + 1. With k 0.5 and SE 0.05 this gives 0.693 / 0.25 · 0.05 ≈ 0.139.
        if (s.halfLives[phase])
            s.halfLifeErrors[phase] = ln2 / (rate * rate) * *s.standardErrors[2 * phase + 1];
    }
    if (s.auc)
        s.aucSe = std::sqrt(deltaVariance(aucGradient, *covariance));
    return s;
}

QString identifiabilityProblem(int parameterCount, const QVector<double>& times, const QVector<double>& concentrations)
{
    if (times.isEmpty())
        return QStringLiteral("not identifiable: no sample left to fit");
    // Concentrations that are all 0 carry no information about any rate, whatever the times.
    if (std::all_of(concentrations.begin(), concentrations.end(), [](double c) { return c == 0; }))
        return QStringLiteral("not identifiable: every concentration is 0");
    QVector<double> distinct = times;
    std::sort(distinct.begin(), distinct.end());
    // Counts the distinct times: 0, 1, 1 and 2 give 3, enough for 2 parameters but not for 4.
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    if (distinct.size() < parameterCount)
        return QStringLiteral("not identifiable: %1 for %2 parameters")
            .arg(distinct.size() == 1 ? QStringLiteral("all samples at one time")
                                      : QStringLiteral("%1 distinct sample times").arg(distinct.size()))
            .arg(parameterCount);
    return QString();
}

FTest extraSumOfSquaresTest(const FitStatistics& smaller, const FitStatistics& larger)
{
    // Only the residual sums and degrees of freedom of the two fits are used.
    return zelkora::extraSumOfSquaresTest(smaller.rss, smaller.df, larger.rss, larger.df);
}

QString fitStatus(const FitStatistics& statistics)
{
    QStringList parts;
    // The cell starts with "ok" or the decline problem, then adds the precision and likelihood
    // problems, joined by "; "; the identifiability problem is not part of it.
    parts << (statistics.declineProblem.isEmpty() ? QStringLiteral("ok") : statistics.declineProblem);
    if (!statistics.precisionProblem.isEmpty())
        parts << statistics.precisionProblem;
    if (!statistics.likelihoodProblem.isEmpty())
        parts << statistics.likelihoodProblem;
    return parts.join(QStringLiteral("; "));
}
