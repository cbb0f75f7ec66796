#pragma once

#include "nca/analysis.h"

#include <QCommandLineParser>
#include <QString>
#include <optional>

// What the command line asks of the noncompartmental analysis.
struct NcaOptions
{
    zelkora::nca::NcaSettings settings;
    QString table; // --nca: one row per subject
    QString longTable; // --nca-long: the SDTM PP domain's long format
};

// The analysis asked for: none (without --nca and --nca-long), its options, or the usage
// error to stop with.
struct NcaRequest
{
    std::optional<NcaOptions> options;
    QString error;
};

void addNcaOptions(QCommandLineParser& parser);
NcaRequest ncaRequest(const QCommandLineParser& parser);
