#pragma once

#include "batch/statistics.h"

#include <QString>
#include <optional>

// The model a subject's data support: the smaller of two nested models unless the larger one
// is determined by the data and its information criterion is lower.
struct ModelChoice
{
    QString preferred; // a model's id; empty when neither is supported
    QString reason; // in words, e.g. "two compartments: AIC -41.2 vs -35.0; all parameters determined"
};

// A fit's parameters are determined when each has a standard error of at most its own size (a
// CV of at most 100 %). Not the Wald 95 % limits: at small df they reach below 0 for second
// phases that the data do support (bench/model_choice.py: the true model for 99 % of
// proportional-error subjects with 1/y2 weights against 88 % with limits above 0).
inline constexpr double determinedCvPercent = 100.0;

// Why a fit's parameters are not all determined (the first that is not, in words), or empty.
QString undeterminedParameter(const FitStatistics& statistics);

// Chooses between the smaller model and the larger one that contains it (either fit may be
// missing).
ModelChoice chooseModel(const QString& smallerId, const std::optional<FitStatistics>& smaller, const QString& largerId,
                        const std::optional<FitStatistics>& larger);
