#pragma once

#include "batch/ncaoptions.h"
#include "batch/outputfile.h"
#include "batch/study.h"
#include "batch/summary.h"
#include "fitting/fitmodel.h"
#include "studyreport/studyreportinput.h"

#include <QCoreApplication>
#include <QStringList>
#include <memory>
#include <optional>

// The study report of a zelkora-batch run (--study-report): what the run's options, summary
// rows and analyses give it, collected subject by subject and written when the run ends.

// What the command line asked that shapes the report.
struct StudyReportRequest
{
    QString path; // --study-report
    QString studyFile;
    QVector<const FitModel*> models; // in the order fitted
    Figure dose; // --dose
    QVector<double> start; // --start
    std::optional<NcaOptions> nca;
    QString reportsFolder; // --reports, for the links to the desktop reports
    QString timeUnit; // --time-unit
    QString concentrationUnit; // --conc-unit
    QString weighting; // --weight: "uniform", "1/y", "1/y2" or "1/yhat2"
};

// The application a run needs: a QApplication on Qt's offscreen platform when the arguments ask
// for a study report (its plots are Qwt widgets; no display is used), else a QCoreApplication,
// so that a run without the report loads no platform plugin.
std::unique_ptr<QCoreApplication> batchApplication(int& argc, char** argv);

// Why the study report may not be this file (another output of the run names it), or empty.
QString studyReportClash(const QString& report, const QStringList& otherOutputs);

// A subject's part of the report from its summary rows (one per model, in the order fitted)
// and its noncompartmental analysis when one ran.
zelkora::studyreport::SubjectInput studyReportSubject(const StudyReportRequest& request, const Subject& subject,
                                                      const QVector<SummaryRow>& rows,
                                                      const std::optional<zelkora::nca::NcaResult>& nca);

// The fit's status in plain words: "Fitted.", what is missing and why, or why there is no fit.
QString plainStatus(const SummaryRow& row);

class StudyReportFile
{
public:
    explicit StudyReportFile(const StudyReportRequest& request);
    // Opens the file (before the run, so that a file that cannot be written ends it at once);
    // empty, or why it cannot be written.
    QString open();
    void add(const Subject& subject, const QVector<SummaryRow>& rows,
             const std::optional<zelkora::nca::NcaResult>& nca);
    // Writes the page and puts the complete file in place; empty, or why it cannot be written.
    QString commit();

private:
    StudyReportRequest request;
    zelkora::studyreport::StudyReportInput input;
    OutputFile file;
};
