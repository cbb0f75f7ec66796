/*
 * Fits a model under one of four weighting schemes and maps the schemes to and from their names.
 * Uniform uses the fitter's plain run with the fitter's own start. 1/y and 1/y2 compute weights
 * from the measured concentrations, drop samples whose weight is not positive and finite, and make
 * one weighted run through the fit module. 1/yhat2 repeats weighted runs, each weighted by the
 * predictions of the last two fits, until the parameters settle or a round limit is reached. Every
 * path returns a WeightedFit holding the samples used, their weights, the result and notes on
 * samples left out.
 */
#include "batch/weighting.h"

#include "numerics/phasemodel.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {

// At most this many reweighted fits follow the first 1/yhat2 fit.
constexpr int reweightingLimit = 300;
// The relative change in each parameter below which two successive fits count as the same.
constexpr double settledShare = 1e-10;

// The samples whose weight is positive and finite, with that weight.
WeightedFit keptSamples(const QVector<double>& times, const QVector<double>& concentrations,
                        const QVector<double>& weights)
{
    WeightedFit kept;
    // The test rejects zero, negatives, infinities and NaN, since NaN fails the > comparison.
    for (int i = 0; i < times.size(); ++i)
        if (weights[i] > 0 && std::isfinite(weights[i])) {
            kept.times << times[i];
            kept.concentrations << concentrations[i];
            kept.weights << weights[i];
        }
    return kept;
}

// A count of 1 with "a concentration <= 0" gives "1 sample with a concentration <= 0 left out
// (weight 0)"; a count of 3 gives "3 samples with ...".
QString samplesLeftOut(int count, const QString& why)
{
    return QStringLiteral("%1 %2 left out (weight 0)")
        .arg(count)
        .arg((count == 1 ? QStringLiteral("sample with ") : QStringLiteral("samples with ")) + why);
}

// Every parameter must change by at most settledShare of its new value; a new value of 2.0 allows
// a change of 2e-10. The negated comparison also fails on NaN, and a parameter that ends at 0
// settles only if it was exactly 0 before.
bool settled(const QVector<double>& before, const QVector<double>& after)
{
    for (int i = 0; i < before.size(); ++i)
        if (!(std::fabs(after[i] - before[i]) <= settledShare * std::fabs(after[i])))
            return false;
    return true;
}

FitResult moduleFit(CurveFitter& fitter, const FitModel& model, const WeightedFit& samples,
                    const QVector<double>& start)
{
    // A failed outcome gets the module function's name put in front of its message, because
    // weighted fits run through that function while uniform fits do not.
    FitResult result = fitter.runWeighted(model, samples.times, samples.concentrations, samples.weights, start);
    if (result.outcome == FitResult::Outcome::Failed)
        result.message
            = "weighted fits need " + CurveFitter::weightedFunction + " in the fit module: " + result.message;
    return result;
}

} // namespace

QString weightingName(Weighting weighting)
{
    // Uniform breaks out of the switch to the shared return at the end, which also names any value
    // outside the cases.
    switch (weighting) {
    case Weighting::Uniform:
        break;
    case Weighting::InverseY:
        return QStringLiteral("1/y");
    case Weighting::InverseY2:
        return QStringLiteral("1/y2");
    case Weighting::InversePredicted2:
        return QStringLiteral("1/yhat2");
    }
    return QStringLiteral("uniform");
}

std::optional<Weighting> weightingNamed(const QString& name)
{
    // An exact, case-sensitive match against the four names; any other text gives no value.
    for (Weighting w : {Weighting::Uniform, Weighting::InverseY, Weighting::InverseY2, Weighting::InversePredicted2})
        if (weightingName(w) == name)
            return w;
    return std::nullopt;
}

WeightedFit fitWithWeighting(CurveFitter& fitter, const FitModel& model, const QVector<double>& times,
                             const QVector<double>& concentrations, Weighting weighting, const QVector<double>& start)
{
    if (weighting == Weighting::Uniform) {
        // Every sample is kept with weight 1, and the caller's start is ignored in favour of the
        // fitter's own start.
        WeightedFit fit{{}, times, concentrations, QVector<double>(times.size(), 1.0), {}, {}};
        fit.result = fitter.run(model, times, concentrations, fitter.startFor(model, times, concentrations));
        return fit;
    }
    if (weighting == Weighting::InverseY || weighting == Weighting::InverseY2) {
        QVector<double> weights;
        for (double y : concentrations)
            weights << (y > 0 ? (weighting == Weighting::InverseY ? 1 / y : 1 / (y * y)) : 0.0);
        WeightedFit fit = keptSamples(times, concentrations, weights);
        // Counted with !(y > 0), so NaN concentrations count here as well, matching the weight
        // rule above; the remaining dropped samples are out-of-range weights.
        const int nonPositive
            = int(std::count_if(concentrations.begin(), concentrations.end(), [](double y) { return !(y > 0); }));
        QStringList notes;
        if (nonPositive)
            notes << samplesLeftOut(nonPositive, QStringLiteral("a concentration <= 0"));
        // 1/y^2 of a concentration beyond about 1e154 (or below 1e-154) is no double.
        if (const int outOfRange = times.size() - fit.times.size() - nonPositive)
            notes << samplesLeftOut(outOfRange, QStringLiteral("a weight beyond the range of a number"));
        fit.note = notes.join(QStringLiteral("; "));
        fit.result = moduleFit(fitter, model, fit, start);
        return fit;
    }
    // 1/yhat^2: from the unweighted fit, the curves of the last two fits weight the next (their
    // mean: a plain iteration can swing between two fits for ever; the settled fit is the same).
    WeightedFit fit{{}, times, concentrations, QVector<double>(times.size(), 1.0), {}, {}};
    // The first fit has weight 1 on every sample but still runs through the module, starting from
    // the caller's start.
    fit.result = moduleFit(fitter, model, fit, start);
    // previous starts equal to the first fit's parameters, so the first round's mean curve is that
    // fit's own curve.
    QVector<double> previous = fit.result.parameters;
    for (int round = 0; round < reweightingLimit && fit.result.fitted(); ++round) {
        const QVector<double> latest = zelkora::PhaseModel(fit.result.parameters).curve(times);
        const QVector<double> before = zelkora::PhaseModel(previous).curve(times);
        QVector<double> weights;
        for (int i = 0; i < times.size(); ++i) {
            // Predictions of 2 and 4 average to 3, which gives a weight of 1/9.
            const double c = (latest[i] + before[i]) / 2;
            weights << (c > 0 ? 1 / (c * c) : 0.0);
        }
        WeightedFit next = keptSamples(times, concentrations, weights);
        // Each refit starts from the last fit's parameters.
        next.result = moduleFit(fitter, model, next, fit.result.parameters);
        // Decided before fit is replaced, by comparing the last accepted parameters with the new
        // ones. A failed refit ends the loop through fitted() and is what gets returned.
        const bool done = next.result.fitted() && settled(fit.result.parameters, next.result.parameters);
        previous = fit.result.parameters;
        fit = next;
        // The note is rewritten each round, so it reports only the samples the last round dropped.
        if (const int left = times.size() - fit.times.size())
            fit.note = samplesLeftOut(left, QStringLiteral("a predicted concentration <= 0"));
        if (done)
            return fit;
    }
    // Only a fit that is still fitted when the limit is reached gets this problem; a failed fit
    // keeps its own message.
    if (fit.result.fitted())
        fit.problem = QStringLiteral("no fit: the 1/yhat2 weights did not settle in %1 fits").arg(reweightingLimit);
    return fit;
}
