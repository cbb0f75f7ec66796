#include "batch/statistics.h"

#include "numerics/phasemodel.h"

#include <QStringList>

#include <cmath>

using namespace zelkora;

FitStatistics fitStatistics(const QVector<double>& parameters, const QVector<double>& times,
                            const QVector<double>& concentrations, Figure dose)
{
    const PhaseModel model(parameters);
    FitStatistics s;
    s.parameters = parameters;
    s.n = times.size();
    s.p = parameters.size();
    s.df = s.n - s.p;
    for (double r : model.residuals(times, concentrations))
        s.rss += r * r;
    const InformationCriteria criteria = informationCriteria(s.rss, s.n, s.p);
    s.logLik = criteria.logLik;
    s.aic = criteria.aic;
    s.aicc = criteria.aicc;
    s.bic = criteria.bic;

    // Derived quantities and their gradients in the parameters, for a curve that declines.
    QStringList rising;
    s.halfLives = s.halfLifeErrors = QVector<Figure>(model.phaseCount());
    const QVector<double> halfLives = model.halfLives();
    for (int phase = 0; phase < model.phaseCount(); ++phase) {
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
    if (rising.isEmpty()) {
        s.auc = model.area();
        for (int phase = 0; phase < model.phaseCount(); ++phase) {
            const double amplitude = model.amplitude(phase), rate = model.rate(phase);
            aucGradient << 1.0 / rate << -amplitude / (rate * rate);
        }
        if (dose)
            s.clearance = *dose / *s.auc;
    }

    s.standardErrors = s.cvPercent = s.lower95 = s.upper95 = QVector<Figure>(s.p);
    if (s.df <= 0) {
        s.precisionProblem = QStringLiteral("no standard errors: n - p = %1").arg(s.df);
        return s;
    }
    s.sigma = std::sqrt(s.rss / s.df);
    const std::optional<Matrix> covariance = parameterCovariance(model.jacobian(times), *s.sigma * *s.sigma);
    if (!covariance) {
        s.precisionProblem = QStringLiteral("no standard errors: J'J is singular at the optimum");
        return s;
    }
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
        if (s.halfLives[phase])
            s.halfLifeErrors[phase] = ln2 / (rate * rate) * *s.standardErrors[2 * phase + 1];
    }
    if (s.auc)
        s.aucSe = std::sqrt(deltaVariance(aucGradient, *covariance));
    return s;
}

FTest extraSumOfSquaresTest(const FitStatistics& smaller, const FitStatistics& larger)
{
    return zelkora::extraSumOfSquaresTest(smaller.rss, smaller.df, larger.rss, larger.df);
}

QString fitStatus(const FitStatistics& statistics)
{
    QStringList parts;
    parts << (statistics.declineProblem.isEmpty() ? QStringLiteral("ok") : statistics.declineProblem);
    if (!statistics.precisionProblem.isEmpty())
        parts << statistics.precisionProblem;
    return parts.join(QStringLiteral("; "));
}
