#pragma once

#include <QString>
#include <QVector>

// Whether a fit is the global optimum over the rate plane: the engine's certificate of an
// accepted fit of a sum of exponential phases (one or two), put in the summary's words.
struct Optimality
{
    QString certified; // "yes" or "no"; empty when there is nothing to certify
    QString certificate; // epsilon and the box, or how far the bound got and why not
};

// What is to be certified: a fit's parameters in model order (amplitude, rate per phase) and
// its weighted residual sum at the samples.
struct OptimalityClaim
{
    QVector<double> parameters;
    QVector<double> times;
    QVector<double> concentrations;
    QVector<double> weights; // all 1 for an unweighted fit
    double rss = 0.0;
};

// No curve with the same number of phases, every amplitude >= 0 and every rate in the box the
// engine searches (widened to the fit's own rates) has a weighted residual sum below
// (1 - epsilon) rss.
// At most cellLimit cells are bounded. When a better curve is found, a fit from it tells
// whether an acceptable fit lies below the claim or only curves the rules reject.
Optimality certifyOptimum(const OptimalityClaim& claim, double epsilon, long cellLimit);

// certifyOptimum for every claim, on up to threads threads; results in the claims' order.
QVector<Optimality> certifyOptima(const QVector<OptimalityClaim>& claims, double epsilon, long cellLimit, int threads);
