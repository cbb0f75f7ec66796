/*
 * Turns a fitted multi-phase model into the named rows of a study report: each fitted parameter
 * with its fit statistics, then derived figures (C0 when there are several phases, a half-life per
 * phase, AUC, and with a dose also CL and V). Names follow each phase's rank by rate, not its
 * place in the parameter list, so the same curve is labelled alike whatever order the fit gave.
 * unitText then gives each row's unit from its dimension.
 */
#include "studyreport/pharmacokinetics.h"

#include "numerics/phasemodel.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace zelkora::studyreport {

namespace {

// The symbols of the amplitude and the rate of each phase, by rank of rate (fastest first).
struct PhaseSymbols
{
    QString amplitude, rate, halfLife;
};

PhaseSymbols symbolsOfRank(int rank, int phases)
{
    // One phase uses C0 and k, two phases the A/α and B/β convention, and more phases numbered
    // symbols; for three phases rank 1 gives A2, λ2 and t½,2.
    if (phases == 1)
        return {QStringLiteral("C0"), QStringLiteral("k"), QStringLiteral("t½")};
    if (phases == 2)
        return rank == 0 ? PhaseSymbols{QStringLiteral("A"), QStringLiteral("α"), QStringLiteral("t½α")}
                         : PhaseSymbols{QStringLiteral("B"), QStringLiteral("β"), QStringLiteral("t½β")};
    const QString index = QString::number(rank + 1);
    return {QStringLiteral("A") + index, QStringLiteral("λ") + index, QStringLiteral("t½,") + index};
}

} // namespace

QVector<NamedQuantity> namedQuantities(const ModelFit& fit, Figure dose)
{
    QVector<NamedQuantity> quantities;
    if (!fit.fitted)
        return quantities;
    const PhaseModel model(fit.parameters);
    const int phases = model.phaseCount();
    // Phases ranked by rate, fastest first: the fit module gives them so, but the names must
    // not depend on it.
    QVector<int> byRate(phases);
    std::iota(byRate.begin(), byRate.end(), 0);
    std::stable_sort(byRate.begin(), byRate.end(), [&](int a, int b) { return model.rate(a) > model.rate(b); });
    // rankOf inverts byRate. With rates 0.1 and 2.0 for phases 0 and 1, byRate is [1, 0] and
    // rankOf is [1, 0], so phase 0 is named B, β and elimination.
    QVector<int> rankOf(phases);
    for (int rank = 0; rank < phases; ++rank)
        rankOf[byRate[rank]] = rank;

    // Parameters come in pairs per phase, amplitude then rate, so i / 2 is the phase and an even i
    // marks the amplitude.
    for (int i = 0; i < fit.parameters.size(); ++i) {
        const int phase = i / 2;
        const PhaseSymbols symbols = symbolsOfRank(rankOf[phase], phases);
        const bool amplitude = i % 2 == 0;
        NamedQuantity q{QStringLiteral("P%1").arg(i + 1),
                        amplitude ? symbols.amplitude : symbols.rate,
                        amplitude ? (phases == 1 ? QStringLiteral("concentration at time 0")
                                                 : QStringLiteral("coefficient of the %1 phase"))
                                  : (phases == 1 ? QStringLiteral("elimination rate constant")
                                                 : QStringLiteral("rate constant of the %1 phase")),
                        amplitude ? Dimension::Concentration : Dimension::PerTime,
                        fit.parameters[i],
                        fit.standardErrors.value(i),
                        fit.cvPercent.value(i),
                        fit.lower95.value(i),
                        fit.upper95.value(i),
                        i};
        // The meaning's placeholder takes distribution or elimination for two phases and an
        // ordinal such as "2." for more; the one-phase texts have no placeholder.
        if (phases == 2)
            q.meaning
                = q.meaning.arg(rankOf[phase] == 0 ? QStringLiteral("distribution") : QStringLiteral("elimination"));
        else if (phases > 2)
            q.meaning = q.meaning.arg(QStringLiteral("%1.").arg(rankOf[phase] + 1));
        quantities << q;
    }
    const double c0 = model.at(0.0);
    // With one phase C0 is already the first parameter, so it is listed separately only for more
    // phases.
    if (phases > 1)
        quantities << NamedQuantity{QStringLiteral("C0"),
                                    QStringLiteral("C0"),
                                    QStringLiteral("concentration at time 0"),
                                    Dimension::Concentration,
                                    c0,
                                    {},
                                    {},
                                    {},
                                    {},
                                    -1};
    for (int rank = 0; rank < phases; ++rank) {
        // Half-lives are listed by rank, the slowest last as terminal, but looked up by phase in
        // halfLives; every non-terminal one carries the distribution label.
        const int phase = byRate[rank];
        const bool terminal = rank == phases - 1;
        quantities << NamedQuantity{
            terminal ? QStringLiteral("t_half_terminal") : QStringLiteral("t_half_%1").arg(rank + 1),
            symbolsOfRank(rank, phases).halfLife,
            terminal ? QStringLiteral("terminal half-life") : QStringLiteral("half-life of the distribution phase"),
            Dimension::Time,
            fit.halfLives.value(phase),
            fit.halfLifeErrors.value(phase),
            {},
            {},
            {},
            -1};
    }
    quantities << NamedQuantity{QStringLiteral("AUC"),
                                QStringLiteral("AUC"),
                                QStringLiteral("area under the curve from 0 to infinity"),
                                Dimension::Area,
                                fit.auc,
                                fit.aucSe,
                                {},
                                {},
                                {},
                                -1};
    // Clearance and volume appear only with a dose; V stays empty unless C0 is above 0.
    if (dose) {
        quantities << NamedQuantity{QStringLiteral("CL"),
                                    QStringLiteral("CL"),
                                    QStringLiteral("total body clearance"),
                                    Dimension::Clearance,
                                    fit.clearance,
                                    {},
                                    {},
                                    {},
                                    {},
                                    -1};
        quantities << NamedQuantity{QStringLiteral("V"),
                                    QStringLiteral("V"),
                                    phases == 1 ? QStringLiteral("volume of distribution, dose / C0")
                                                : QStringLiteral("volume of the central compartment, dose / C0"),
                                    Dimension::Volume,
                                    c0 > 0 ? Figure(*dose / c0) : Figure(),
                                    {},
                                    {},
                                    {},
                                    {},
                                    -1};
    }
    // Derived rows (parameter -1) get a CV from their SE when they have both, a nonzero value and
    // no CV yet; fitted parameters keep the fit's CV. An AUC of 50 with SE 5 gives 10.
    for (NamedQuantity& q : quantities)
        if (q.value && q.standardError && *q.value != 0 && !q.cvPercent && q.parameter < 0)
            q.cvPercent = 100 * *q.standardError / std::fabs(*q.value);
    return quantities;
}

QString unitText(Dimension dimension, const QString& timeUnit, const QString& concentrationUnit)
{
    switch (dimension) {
    case Dimension::Concentration:
        return concentrationUnit;
    case Dimension::PerTime:
        // A time unit of h gives 1/h; a missing unit yields empty text rather than a partial one.
        return timeUnit.isEmpty() ? QString() : QStringLiteral("1/") + timeUnit;
    case Dimension::Time:
        return timeUnit;
    case Dimension::Area:
        // mg/L and h give mg/L·h.
        return timeUnit.isEmpty() || concentrationUnit.isEmpty() ? QString()
                                                                 : concentrationUnit + QStringLiteral("·") + timeUnit;
    case Dimension::Clearance:
    case Dimension::Volume:
        break; // the dose's unit is not known
    }
    return QString();
}

} // namespace zelkora::studyreport
