#pragma once

#include "statistics.h"

#include <QString>
#include <QStringList>

// One row of the summary: a subject fitted with one model.
struct SummaryRow
{
    QString subject;
    QString model; // "one_compartment" or "two_compartment"
    int n = 0;
    QString status; // "ok", or why there is no fit (the fit's own message)
    std::optional<FitStatistics> statistics; // with a fit
    FTest fTest; // two against one compartment, in the two-compartment row
    QString preferred; // the model AICc prefers, in the two-compartment row
};

// The summary's header line (without line end).
QString summaryHeader();
// One line of the summary (without line end), fields quoted where CSV needs it.
QString summaryLine(const SummaryRow& row);
