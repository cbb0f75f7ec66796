#pragma once

#include "batch/optimality.h"
#include "batch/statistics.h"

#include <QString>
#include <QStringList>

// One row of the summary: a subject fitted with one model.
struct SummaryRow
{
    QString subject;
    QString model; // "one_compartment" or "two_compartment"
    QString weighting; // "uniform", "1/y", "1/y2" or "1/yhat2"
    int n = 0;
    QString status; // "ok", or why there is no fit (the fit's own message)
    std::optional<FitStatistics> statistics; // with a fit
    FTest fTest; // two against one compartment, in the two-compartment row
    QString preferred; // the model the data support, in the two-compartment row (see chooseModel)
    QString preferredReason; // why, in words
    QString report; // the file name of the row's HTML report in the reports folder, when one was written
    Optimality optimality; // the fit's certificate, with a fit
    // The samples the fit used (time > 0, weight > 0) and their final weights.
    QVector<double> times, concentrations, weights;
};

// The summary's header line (without line end).
QString summaryHeader();
// One line of the summary (without line end): numbers as they are, text cells with an
// apostrophe before a first character that would start a spreadsheet formula (= + - @ tab
// carriage return), then quoted where CSV needs it.
QString summaryLine(const SummaryRow& row);
// A text cell of a CSV file a spreadsheet will open, as summaryLine writes it.
QString textCell(const QString& text);
