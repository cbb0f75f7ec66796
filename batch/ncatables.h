#pragma once

#include "batch/ncaoptions.h"
#include "batch/outputfile.h"
#include "batch/study.h"

#include <QString>
#include <optional>

// The noncompartmental analysis as zelkora-batch writes it. The table has one row per subject:
// subject, the parameters of the route by their PPTESTCD codes, status and method. The long
// table has the SDTM PP domain's columns USUBJID, PPTESTCD, PPTEST and PPORRES, one row per
// subject and parameter (PPORRES empty where the parameter could not be computed). Numbers have
// 15 significant digits; text cells are written as in the summary.
QString ncaHeader(zelkora::nca::Route route);
QString ncaLine(const QString& subject, const zelkora::nca::NcaResult& result, zelkora::nca::Route route);
QString ncaLongHeader();
QString ncaLongLines(const QString& subject, const zelkora::nca::NcaResult& result, zelkora::nca::Route route);

// The analysis of each subject of a run, written to the files asked for, each whole when the
// run completes.
class NcaTables
{
public:
    // dose: --dose, for the subjects without one of their own.
    NcaTables(const NcaOptions& options, std::optional<double> dose);
    // Opens the files; empty, or why one cannot be written.
    QString open();
    // Analyses the subject and writes its rows; returns the analysis.
    zelkora::nca::NcaResult add(const Subject& subject);
    // Puts the complete files in place; empty, or why one cannot be written.
    QString commit();

private:
    NcaOptions options;
    std::optional<double> dose;
    std::optional<OutputFile> table, longTable;
    QString problem; // the first write that failed
};
