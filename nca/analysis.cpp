/*
 * Computes the non-compartmental parameters of one concentration-time profile. analyseProfile
 * drops samples before time 0, reads Cmax, Tmax and Clast from the observed samples, builds the
 * integrated curve with a point at time 0 chosen by route, and takes the areas to Clast from
 * runningAreas. It then finds the terminal phase in one of three ways: the points marked in the
 * lambda_z column, the last N points above 0, or bestFit from Cmax on. Each way returns either a
 * fit or its reason as text. With a fit, the areas are extrapolated to infinity twice, from the
 * observed Clast and from Clast as the line predicts it; steps left out add notes, which status()
 * joins.
 */
#include "nca/analysis.h"

#include "nca/curveareas.h"
#include "nca/terminalphase.h"

#include <algorithm>
#include <cmath>

namespace zelkora::nca {

namespace {

// The terminal phase of a profile, or why it has none.
struct TerminalPhase
{
    // Set only when a fit with a negative slope was found; problem is empty then.
    std::optional<NcaResult::Terminal> terminal;
    QString problem;
};

// The concentrations above 0 and their times, in order.
struct PositivePoints
{
    QVector<double> times;
    QVector<double> concentrations;
};

// Count with its noun in the right number: 1 gives "1 point", 3 gives "3 points".
QString pointCount(int count)
{
    return count == 1 ? QStringLiteral("1 point") : QStringLiteral("%1 points").arg(count);
}

// Regresses only the marked samples above 0; marked samples at or below 0 are counted into a note,
// not an error. At least 3 remaining points and a negative slope are needed.
TerminalPhase markedPhase(const QVector<double>& times, const QVector<double>& concentrations,
                          const QVector<bool>& marks, QStringList& notes)
{
    PositivePoints marked;
    int zeros = 0;
    for (int i = 0; i < times.size(); ++i) {
        // marks has the same length as times, since analyseProfile appends to both in the same
        // loop.
        if (!marks[i])
            continue;
        if (concentrations[i] > 0) {
            marked.times.append(times[i]);
            marked.concentrations.append(concentrations[i]);
        } else {
            ++zeros;
        }
    }
    if (zeros > 0)
        notes << QStringLiteral("%1 marked in lambda_z with a concentration of 0 left out of the regression")
                     .arg(pointCount(zeros));
    if (marked.times.size() < 3)
        return {std::nullopt,
                QStringLiteral("the lambda_z column marks %1 with a concentration above 0; 3 are needed")
                    .arg(pointCount(marked.times.size()))};
    const LogLinearFit fit = fitLogLinear(marked.times, marked.concentrations);
    // Written as a negation so that a NaN slope is rejected as well as 0 or a positive one.
    if (!(fit.slope < 0))
        return {std::nullopt, QStringLiteral("the slope of the points marked in lambda_z is not negative")};
    return {NcaResult::Terminal{fit, marked.times, marked.concentrations}, {}};
}

// Regresses the last count points above 0, which end at Clast because positive stops there.
TerminalPhase lastPointsPhase(const PositivePoints& positive, int count)
{
    if (positive.times.size() < count)
        return {std::nullopt,
                QStringLiteral("--lambda-z-points asks for %1, and %2 above 0")
                    .arg(pointCount(count))
                    .arg(positive.times.size() == 1
                             ? QStringLiteral("only 1 concentration is")
                             : QStringLiteral("only %1 concentrations are").arg(positive.times.size()))};
    // For 6 positive points and count 3, start is 3 and the fit uses points 3, 4 and 5.
    const int start = positive.times.size() - count;
    const QVector<double> times = positive.times.mid(start, count),
                          concentrations = positive.concentrations.mid(start, count);
    const LogLinearFit fit = fitLogLinear(times, concentrations);
    if (!(fit.slope < 0))
        return {std::nullopt, QStringLiteral("the slope of the last %1 is not negative").arg(pointCount(count))};
    return {NcaResult::Terminal{fit, times, concentrations}, {}};
}

// first is the index of the first point equal to Cmax among the positive points. For 7 positive
// points with Cmax at index 2 and an extravascular route, first becomes 3 and 4 candidates remain.
TerminalPhase bestFitPhase(const PositivePoints& positive, double cmax, const NcaSettings& settings)
{
    // From Cmax on for a bolus, after it otherwise; never before the end of an infusion.
    int first = int(std::find(positive.concentrations.begin(), positive.concentrations.end(), cmax)
                    - positive.concentrations.begin());
    QString where = QStringLiteral("from Cmax on");
    if (settings.route != Route::Bolus) {
        ++first;
        where = QStringLiteral("after Cmax");
    }
    if (settings.route == Route::Infusion) {
        while (first < positive.times.size() && positive.times[first] < settings.infusionDuration)
            ++first;
        where = QStringLiteral("after Cmax and the end of the infusion");
    }
    // first can pass the end: when Cmax is the last point and the route is not a bolus, first
    // equals the size and candidates is 0, not negative.
    const int candidates = std::max(0, int(positive.times.size()) - first);
    if (candidates < 3)
        return {std::nullopt,
                QStringLiteral("%1 above 0 %2; 3 are needed")
                    .arg(candidates == 1 ? QStringLiteral("1 concentration")
                                         : QStringLiteral("%1 concentrations").arg(candidates),
                         where)};
    const std::optional<LogLinearFit> fit = bestFit(positive.times, positive.concentrations, first);
    if (!fit)
        return {
            std::nullopt,
            QStringLiteral("no regression on the last 3 or more concentrations %1 has a negative slope").arg(where)};
    const int start = positive.times.size() - fit->points; // the best fit ends at the last point
    return {NcaResult::Terminal{*fit, positive.times.mid(start), positive.concentrations.mid(start)}, {}};
}

QString aucMethodName(AucMethod method)
{
    return method == AucMethod::Linear ? QStringLiteral("linear") : QStringLiteral("log-down");
}

} // namespace

// "ok" when nothing was left out or missing, otherwise every note in the order it was added.
QString NcaResult::status() const
{
    return notes.isEmpty() ? QStringLiteral("ok") : notes.join(QStringLiteral("; "));
}

NcaResult analyseProfile(const Profile& profile, const NcaSettings& settings)
{
    using P = Parameter;
    NcaResult result;
    // One true mark makes the whole profile manual, which overrides lambdaZPoints.
    const bool manual
        = std::find(profile.lambdaZMarks.begin(), profile.lambdaZMarks.end(), true) != profile.lambdaZMarks.end();
    // For example "linear; last 4 points"; any method other than Linear is named log-down.
    result.method = aucMethodName(settings.aucMethod) + QStringLiteral("; ")
        + (manual                       ? QStringLiteral("lambda_z column")
               : settings.lambdaZPoints ? QStringLiteral("last %1 points").arg(settings.lambdaZPoints)
                                        : QStringLiteral("best fit"));
    ParameterValues& v = result.values;

    // The samples from time 0 on.
    QVector<double> times, concentrations;
    QVector<bool> marks;
    // lambdaZMarks is read only when manual, thanks to the short-circuit, so it may be shorter or
    // empty otherwise.
    for (int i = 0; i < profile.times.size(); ++i) {
        if (profile.times[i] < 0)
            continue;
        times.append(profile.times[i]);
        concentrations.append(profile.concentrations[i]);
        marks.append(manual && profile.lambdaZMarks[i]);
    }
    const int early = profile.times.size() - times.size();
    if (early > 0)
        result.notes << QStringLiteral("%1 before time 0 left out")
                            .arg(early == 1 ? QStringLiteral("1 sample") : QStringLiteral("%1 samples").arg(early));
    if (times.isEmpty()) {
        result.notes << QStringLiteral("no sample at or after time 0");
        return result;
    }
    const bool bolus = settings.route == Route::Bolus;
    const std::optional<double> dose = profile.dose;

    // Cmax and Tmax from the observed samples, the first of equal maxima.
    const int peak = int(std::max_element(concentrations.begin(), concentrations.end()) - concentrations.begin());
    const double cmax = concentrations[peak];
    v.set(P::Cmax, cmax);
    v.set(P::Tmax, times[peak]);
    if (dose)
        v.set(P::CmaxPerDose, cmax / *dose);

    // last is the index of the last concentration above 0; the negation also passes over NaN.
    int last = times.size() - 1;
    while (last >= 0 && !(concentrations[last] > 0))
        --last;
    // With no concentration above 0, only Cmax, Tmax, C0-free values and AUCall (0) are set before
    // returning.
    if (last < 0) {
        v.set(P::AucAll, 0.0);
        result.notes << QStringLiteral("every concentration is 0: no Tlag, Clast, AUClast or lambda z");
        return result;
    }
    const double clast = concentrations[last], tlast = times[last];
    v.set(P::Clast, clast);
    v.set(P::Tlast, tlast);

    // The curve the areas integrate: for a bolus from (0, C0), C0 back-extrapolated by the line
    // through the first two points when they fall, else the first concentration above 0; for
    // the other routes from (0, 0) when no sample is at time 0.
    QVector<double> curveTimes = times, curveConcentrations = concentrations;
    int shift = 0;
    if (bolus) {
        // C0 is the line through the first two log concentrations evaluated at time 0. For times 1
        // and 2 with 8 and 4: the slope is ln(1/2), so C0 = exp(ln 2 + ln 8) = 16. The fallback
        // search always finds a value, since last >= 0.
        const double c0 = times.size() >= 2 && concentrations[0] > concentrations[1] && concentrations[1] > 0
            ? std::exp(-times[0] * (std::log(concentrations[1]) - std::log(concentrations[0])) / (times[1] - times[0])
                       + std::log(concentrations[0]))
            : *std::find_if(concentrations.begin(), concentrations.end(), [](double c) { return c > 0; });
        v.set(P::C0, c0);
        curveTimes.prepend(0.0);
        curveConcentrations.prepend(c0);
        // shift maps an index of times to the same point on the curve, as in running[last +
        // shift].
        shift = 1;
    } else if (times[0] > 0) {
        curveTimes.prepend(0.0);
        curveConcentrations.prepend(0.0);
        shift = 1;
    }
    if (settings.route == Route::Extravascular) {
        // The time of the point before the first concentration above 0 (0 when that is the first).
        const int firstPositive
            = int(std::find_if(curveConcentrations.begin(), curveConcentrations.end(), [](double c) { return c > 0; })
                  - curveConcentrations.begin());
        // For the curve (0, 0), (0.5, 0), (1, 3), firstPositive is 2 and Tlag is 0.5.
        v.set(P::Tlag, curveTimes[std::max(0, firstPositive - 1)]);
    }
    const QVector<Areas> running = runningAreas(curveTimes, curveConcentrations, settings.aucMethod);
    // AUClast stops at Clast; running.last() also covers the trailing zeros after it, which gives
    // AUCall.
    const Areas toLast = running[last + shift];
    v.set(P::AucLast, toLast.auc);
    v.set(P::AucAll, running.last().auc);
    v.set(P::AumcLast, toLast.aumc);
    // Half the infusion duration is subtracted from each MRT; for other routes nothing is.
    const double infusionCorrection = settings.route == Route::Infusion ? settings.infusionDuration / 2 : 0.0;
    v.set(P::MrtLast, toLast.aumc / toLast.auc - infusionCorrection);

    // The terminal phase.
    PositivePoints positive;
    // Only points up to Clast are candidates for the terminal phase.
    for (int i = 0; i <= last; ++i)
        if (concentrations[i] > 0) {
            positive.times.append(times[i]);
            positive.concentrations.append(concentrations[i]);
        }
    // Marks win over lambdaZPoints, which wins over the best fit.
    const TerminalPhase phase = manual ? markedPhase(times, concentrations, marks, result.notes)
        : settings.lambdaZPoints > 0   ? lastPointsPhase(positive, settings.lambdaZPoints)
                                       : bestFitPhase(positive, cmax, settings);
    if (!phase.terminal) {
        v.set(P::LambdaZPoints, 0);
        result.notes << QStringLiteral("no lambda z (%1): the parameters to infinity are empty").arg(phase.problem);
    } else {
        const LogLinearFit& fit = phase.terminal->line;
        result.terminal = phase.terminal;
        const double lambda = -fit.slope;
        // Clast as the fitted line gives it at tlast, used for the predicted set of parameters.
        const double clastPredicted = std::exp(fit.intercept - lambda * tlast);
        v.set(P::LambdaZ, lambda);
        v.set(P::HalfLife, std::log(2.0) / lambda);
        v.set(P::LambdaZPoints, fit.points);
        v.set(P::LambdaZLower, fit.firstTime);
        v.set(P::LambdaZUpper, fit.lastTime);
        v.set(P::R2, fit.r2);
        v.set(P::R2Adjusted, fit.adjustedR2);
        v.set(P::CorrelationXY, -std::sqrt(fit.r2));
        v.set(P::ClastPredicted, clastPredicted);
        // Observed and predicted: from Clast, or from Clast as the line predicts it.
        const struct
        {
            double clast;
            P auc, aucExtrapolated, aumc, aumcExtrapolated, mrt, backExtrapolated, clearance, vz, vss, aucPerDose;
        } ways[] = {{clast, P::AucInfObserved, P::AucExtrapolatedObserved, P::AumcInfObserved,
                     P::AumcExtrapolatedObserved, P::MrtInfObserved, P::AucBackExtrapolatedObserved,
                     P::ClearanceObserved, P::VzObserved, P::VssObserved, P::AucInfObservedPerDose},
                    {clastPredicted, P::AucInfPredicted, P::AucExtrapolatedPredicted, P::AumcInfPredicted,
                     P::AumcExtrapolatedPredicted, P::MrtInfPredicted, P::AucBackExtrapolatedPredicted,
                     P::ClearancePredicted, P::VzPredicted, P::VssPredicted, P::AucInfPredictedPerDose}};
        for (const auto& way : ways) {
            // For AUClast 100, Clast 2 and lambda 0.1, AUCinf is 120, and the extrapolated share
            // at 489 is (1 - 100/120) * 100 ≈ 16.7 %.
            const double auc = toLast.auc + way.clast / lambda;
            const double aumc = toLast.aumc + way.clast * tlast / lambda + way.clast / (lambda * lambda);
            const double mrt = aumc / auc - infusionCorrection;
            v.set(way.auc, auc);
            v.set(way.aucExtrapolated, (1 - toLast.auc / auc) * 100);
            v.set(way.aumc, aumc);
            v.set(way.aumcExtrapolated, (1 - toLast.aumc / aumc) * 100);
            v.set(way.mrt, mrt);
            // running[1] is the area from time 0 to the first sample, since a bolus curve always
            // starts with the prepended (0, C0).
            if (bolus) // the share of the area from time 0 to the first sample
                v.set(way.backExtrapolated, running[1].auc / auc * 100);
            if (dose) {
                v.set(way.aucPerDose, auc / *dose);
                v.set(way.clearance, *dose / auc);
                v.set(way.vz, *dose / (lambda * auc));
                // Vss is left empty for an extravascular route; clearance and Vz are set for every
                // route with a dose.
                if (settings.route != Route::Extravascular)
                    v.set(way.vss, mrt * *dose / auc);
            }
        }
    }
    // CmaxPerDose and every dose-based value of the loop stay unset without a dose.
    if (!dose)
        result.notes << QStringLiteral("no dose: the clearances, volumes and dose-normalised values are empty");
    return result;
}

} // namespace zelkora::nca
