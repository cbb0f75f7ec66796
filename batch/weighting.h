#pragma once

#include "fitting/curvefitter.h"

#include <QString>
#include <QVector>
#include <optional>

// How the samples of a subject's fit are weighted: the fit minimises sum w (c - model)^2.
enum class Weighting {
    Uniform, // w = 1: the desktop program's fit
    InverseY, // w = 1/y
    InverseY2, // w = 1/y^2
    InversePredicted2, // w = 1/yhat^2 by iterative reweighting from the model's predictions
};

// "uniform", "1/y", "1/y2", "1/yhat2".
QString weightingName(Weighting weighting);
std::optional<Weighting> weightingNamed(const QString& name);

// A subject's fit under a weighting: the samples it used (those of positive weight), their
// final weights (given, as the statistics treat them) and what the weighting left out or how
// it ended.
struct WeightedFit
{
    FitResult result;
    QVector<double> times, concentrations, weights;
    QString note; // e.g. "2 samples with a concentration <= 0 left out (weight 0)"; empty for none
    QString problem; // why the weighting gave no fit although the module fitted (then result is not used)
};

// Fits the model with the weighting. Uniform is fitter.run with the model's own function;
// the others call the fit module's weightedFit from start (model order). 1/yhat2 starts from
// the unweighted fit and refits with w = 1/yhat^2 until no parameter moves by more than 1e-10
// of its size (at most 300 fits).
WeightedFit fitWithWeighting(CurveFitter& fitter, const FitModel& model, const QVector<double>& times,
                             const QVector<double>& concentrations, Weighting weighting, const QVector<double>& start);
