/*
 * Chooses between two nested fits of one subject and states why in words. chooseModel first takes
 * an exact fit of the smaller model, then tests each fit with undeterminedParameter. It keeps the
 * only supported fit when just one is supported, and compares AIC when both are. The helpers in
 * the anonymous namespace only word the reason.
 */
#include "batch/modelchoice.h"

#include "fitting/fitmodel.h"

namespace {

// "two_compartment" -> "two compartments"
QString spoken(const QString& id)
{
    // An id that matches no model is used as it stands.
    const FitModel* model = findFitModel(id);
    return model ? modelTitle(*model) : id;
}

// "two_compartment" -> "two-compartment"
QString adjective(const QString& id)
{
    return QString(id).replace(QLatin1Char('_'), QLatin1Char('-'));
}

// Why a model is not supported, as a clause: "no two-compartment fit", "the two-compartment
// fit's P3 is not determined (CV 120 % > 100 %)".
QString unsupported(const QString& id, const QString& problem)
{
    return problem.isEmpty() ? QStringLiteral("no %1 fit").arg(adjective(id))
                             : QStringLiteral("the %1 fit's %2").arg(adjective(id), problem);
}

QString figure(double value)
{
    // One decimal, with a typographic minus sign: -41.23 gives "−41.2".
    return QString::number(value, 'f', 1).replace(QLatin1Char('-'), QChar(0x2212));
}

} // namespace

// Checks the parameters in order and reports the first that fails. A CV of 120.4 for P3 gives "P3
// is not determined (CV 120 % > 100 %)"; a CV of exactly 100 passes.
QString undeterminedParameter(const FitStatistics& s)
{
    for (int i = 0; i < s.p; ++i) {
        const QString name = QStringLiteral("P%1").arg(i + 1);
        if (!s.standardErrors.value(i))
            return name + QStringLiteral(" has no standard error");
        if (*s.cvPercent.value(i) > determinedCvPercent)
            return QStringLiteral("%1 is not determined (CV %2 % > %3 %)")
                .arg(name, QString::number(*s.cvPercent.value(i), 'f', 0))
                .arg(determinedCvPercent);
    }
    return QString();
}

ModelChoice chooseModel(const QString& smallerId, const std::optional<FitStatistics>& smaller, const QString& largerId,
                        const std::optional<FitStatistics>& larger)
{
    // An exact fit of the smaller model leaves nothing for the larger one to explain.
    if (smaller && !smaller->likelihoodProblem.isEmpty() && smaller->df > 0)
        return {smallerId, QStringLiteral("%1: an exact fit").arg(spoken(smallerId))};
    // Empty: determined; a fit that is missing is not supported either.
    const QString smallerProblem = smaller ? undeterminedParameter(*smaller) : QString();
    const QString largerProblem = larger ? undeterminedParameter(*larger) : QString();
    const bool smallerSupported = smaller && smallerProblem.isEmpty();
    const bool largerSupported = larger && largerProblem.isEmpty();
    // An empty preferred id tells the summary that neither model is chosen.
    if (!smallerSupported && !largerSupported)
        return {QString(),
                QStringLiteral("neither: %1; %2")
                    .arg(unsupported(smallerId, smallerProblem), unsupported(largerId, largerProblem))};
    if (!largerSupported)
        return {smallerId, QStringLiteral("%1: %2").arg(spoken(smallerId), unsupported(largerId, largerProblem))};
    if (!smallerSupported)
        return {largerId, QStringLiteral("%1: %2").arg(spoken(largerId), unsupported(smallerId, smallerProblem))};
    // Both fits are present here, since both are supported.
    const Figure a = smaller->aic, b = larger->aic;
    if (!a || !b)
        return {
            QString(),
            QStringLiteral("neither: no AIC to compare (%1)")
                .arg(!smaller->likelihoodProblem.isEmpty() ? smaller->likelihoodProblem : larger->likelihoodProblem)};
    // A strict comparison, so a tie keeps the smaller model. With AIC −35.0 for the smaller model
    // and −41.2 for the larger, the larger wins: "AIC −41.2 vs −35.0".
    const bool largerWins = *b < *a;
    return {largerWins ? largerId : smallerId,
            QStringLiteral("%1: AIC %2 vs %3; all parameters determined")
                .arg(spoken(largerWins ? largerId : smallerId), figure(largerWins ? *b : *a),
                     figure(largerWins ? *a : *b))};
}
