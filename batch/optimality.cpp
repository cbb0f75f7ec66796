/*
 * Decides whether an accepted fit of one or two exponential phases is the global optimum over the
 * rate plane, and gives a yes or no with its reason in words. certifyOptimum checks the claim's
 * parameters and builds the engine's rate box from the samples, widened to take in the fit's own
 * rates. It then runs engine::certify and turns each outcome into text. When a better curve turns
 * up, betterPointText refits from that curve to tell whether an acceptable fit lies below the
 * claim. certifyOptima runs certifyOptimum over many claims on a small pool of threads that share
 * an atomic index.
 */
#include "batch/optimality.h"

#include "engine/certificate.h"
#include "engine/phasefit.h"

#include <QStringList>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace engine = zelkora::engine;

namespace {

engine::Vector toVector(const QVector<double>& values)
{
    // The map only views the QVector's storage; converting it to the returned Vector copies the
    // values.
    return Eigen::Map<const engine::Vector>(values.data(), values.size());
}

QString figure(double value)
{
    // Four significant digits are enough for message text, unlike the 15 used in tables.
    return QString::number(value, 'g', 4);
}

QString rateList(const engine::Vector& rates)
{
    QStringList names;
    for (Eigen::Index j = 0; j < rates.size(); ++j)
        names << figure(rates[j]);
    return names.join(QStringLiteral(" and "));
}

QString boxText(const engine::Certificate& c)
{
    return QStringLiteral("epsilon %1; rates %2 to %3").arg(figure(c.epsilon), figure(c.rateMin), figure(c.rateMax));
}

// Where the better curve leads: an acceptable fit below the claim, or only rejected curves.
QString betterPointText(const engine::Certificate& c, const engine::Samples& samples, int phases)
{
    // The percentage is 100 (1 - witness RSS / claimed RSS): a claimed 2.0 and a witness 1.5 give
    // 25 % below.
    QString text = QStringLiteral("a curve with rates %1 has a residual sum %2 % below this fit's (%3)")
                       .arg(rateList(c.witnessRates), figure(100 * (1 - c.witnessRss / c.claimedRss)), boxText(c));
    // Lays the witness out in model order, amplitude then rate for each phase, which is how
    // fitPhases takes its start.
    engine::Vector start(2 * phases);
    for (int j = 0; j < phases; ++j) {
        start[2 * j] = c.witnessAmplitudes[j];
        start[2 * j + 1] = c.witnessRates[j];
    }
    // With two phases the rates sit at indices 1 and 3; if the first is slower, the pairs are
    // swapped, so rates 0.1 and 0.9 start as 0.9 then 0.1.
    if (phases == 2 && start[1] < start[3]) // model order: the fast phase first
        start = (engine::Vector(4) << start[2], start[3], start[0], start[1]).finished();
    const engine::FitOutcome better = engine::fitPhases(samples, phases, start);
    // Only a refit that the engine accepts and whose RSS is under the certificate's threshold
    // counts as an acceptable fit below the claim; anything else is reported as the refit
    // returning here or ending with the engine's message.
    if (better.accepted() && better.rss < c.threshold) {
        QStringList values;
        for (Eigen::Index i = 0; i < better.parameters.size(); ++i)
            values << figure(better.parameters[i]);
        return text
            + QStringLiteral("; an acceptable fit lies below: RSS %1 at %2").arg(figure(better.rss), values.join(' '));
    }
    return text
        + QStringLiteral("; a fit started from that curve finds no better acceptable fit (%1)")
              .arg(better.accepted() ? QStringLiteral("it returns to this one")
                                     : "it ends: " + QString::fromStdString(better.message));
}

} // namespace

Optimality certifyOptimum(const OptimalityClaim& claim, double epsilon, long cellLimit)
{
    const int phases = int(claim.parameters.size()) / 2;
    // Parameters come in amplitude and rate pairs: 3 parameters give phases 1 but fail the size
    // test, and 0 or 6 fail the phase count. The empty Optimality leaves certified empty, meaning
    // there is nothing to certify.
    if ((phases != 1 && phases != 2) || claim.parameters.size() != 2 * phases)
        return {};
    const engine::Samples samples{toVector(claim.times), toVector(claim.concentrations), toVector(claim.weights)};
    const engine::RateBox box = engine::rateBox(samples);
    engine::CertificateOptions options;
    options.epsilon = epsilon;
    options.maxCells = cellLimit;
    options.rateMin = box.low;
    options.rateMax = box.high;
    for (int j = 0; j < phases; ++j) {
        const double amplitude = claim.parameters[2 * j], rate = claim.parameters[2 * j + 1];
        // The negated comparisons also catch NaN, which fails both >= 0 and > 0.
        if (!(amplitude >= 0))
            return {"no", QStringLiteral("an amplitude is negative: the certificate covers amplitudes >= 0 only")};
        if (!(rate > 0))
            return {"no", QStringLiteral("a rate is not positive: the certificate covers positive rates only")};
        // Widening the box to the fit's rates keeps the claimed point inside the region the
        // certificate searches.
        options.rateMin = std::min(options.rateMin, rate);
        options.rateMax = std::max(options.rateMax, rate);
    }
    const engine::Certificate c = engine::certify(samples, phases, claim.rss, options);
    switch (c.outcome) {
    case engine::Certificate::Outcome::Certified:
        return {"yes", boxText(c)};
    case engine::Certificate::Outcome::ExactFit:
        return {"yes", QStringLiteral("exact fit (residual sum 0)")};
    case engine::Certificate::Outcome::BetterPointFound:
        return {"no", betterPointText(c, samples, phases)};
    case engine::Certificate::Outcome::CellLimitReached:
    // Both outcomes share one text and differ only in the reason. The lowest bound is shown as a
    // share of the claimed RSS, clamped to 0 to 100 %, followed by the rate intervals still
    // unresolved.
    case engine::Certificate::Outcome::CellsTooSmall: {
        QStringList open;
        for (Eigen::Index j = 0; j < c.unresolvedRateMin.size(); ++j)
            open << QStringLiteral("%1 to %2").arg(figure(c.unresolvedRateMin[j]), figure(c.unresolvedRateMax[j]));
        const QString why = c.outcome == engine::Certificate::Outcome::CellLimitReached
            ? QStringLiteral("%1 cells bounded").arg(c.cells)
            : QStringLiteral("cells too narrow to split");
        return {"no",
                QStringLiteral("unresolved (%1): no curve has a residual sum below %2 % of this fit's; "
                               "rates %3 still open (%4)")
                    .arg(why, figure(100 * std::min(1.0, std::max(0.0, c.lowestBound / c.claimedRss))),
                         open.join(QStringLiteral("; ")), boxText(c))};
    }
    case engine::Certificate::Outcome::InvalidInput:
        // Invalid input leaves the switch and reports the engine's own reason.
        break;
    }
    return {"no", QString::fromStdString(c.reason)};
}

QVector<Optimality> certifyOptima(const QVector<OptimalityClaim>& claims, double epsilon, long cellLimit, int threads)
{
    // Each slot is written only by the thread that drew its index, so the threads need no lock,
    // and the results keep the claims' order.
    std::vector<Optimality> results(std::size_t(claims.size()));
    std::atomic<int> next{0};
    const auto work = [&] {
        // next++ is atomic, so each index is handed out once; a thread stops once the index it
        // draws is past the end.
        for (int i = next++; i < claims.size(); i = next++)
            results[std::size_t(i)] = certifyOptimum(claims[i], epsilon, cellLimit);
    };
    std::vector<std::thread> pool;
    // Starts threads - 1 helpers, and fewer when there are fewer claims, because the calling
    // thread works too: threads 4 with 10 claims gives 3 helpers plus the caller. With threads <=
    // 1, or a single claim, everything runs on the caller.
    for (int t = 1; t < std::min(threads, int(claims.size())); ++t)
        pool.emplace_back(work);
    work();
    for (std::thread& thread : pool)
        thread.join();
    return QVector<Optimality>(results.begin(), results.end());
}
