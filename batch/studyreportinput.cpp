/*
 * Turns a batch run's options, summary rows and noncompartmental results into the input of the
 * HTML study report, then writes the report. The StudyReportFile constructor fills the report's
 * header fields once from the request: study file, date, program, settings, units and models. open
 * is called before the run. add is then called once per subject and appends a SubjectInput built
 * by studyReportSubject. commit renders the page with studyReportHtml and writes it through
 * OutputFile. batchApplication picks the application object from the raw arguments before any Qt
 * application exists, and studyReportClash refuses a report path that another output of the run
 * also names.
 */
#include "batch/studyreportinput.h"

#include "studyreport/studyreport.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <cstring>

using namespace zelkora::studyreport;
namespace nca = zelkora::nca;

namespace {

// Each value gets six significant digits, joined by a comma and a space: {0.5, 12.3456789} gives
// "0.5, 12.3457".
QString numberList(const QVector<double>& values)
{
    QStringList texts;
    for (double value : values)
        texts << QString::number(value, 'g', 6);
    return texts.join(QStringLiteral(", "));
}

// The infusion text carries its duration at six significant digits; a duration of 2 gives
// "intravenous infusion of 2". The empty string after the switch is returned only for a route
// outside the three cases.
QString routeText(const nca::NcaSettings& settings)
{
    switch (settings.route) {
    case nca::Route::Bolus:
        return QStringLiteral("intravenous bolus");
    case nca::Route::Infusion:
        return QStringLiteral("intravenous infusion of %1").arg(settings.infusionDuration, 0, 'g', 6);
    case nca::Route::Extravascular:
        return QStringLiteral("extravascular");
    }
    return QString();
}

// Builds the report's settings in a fixed order: models, dose, the two-compartment start,
// weighting when a model is fitted, then the analysis rows when an analysis ran.
QVector<StudySetting> settings(const StudyReportRequest& request)
{
    QVector<StudySetting> list;
    QStringList models;
    for (const FitModel* model : request.models)
        models << modelTitle(*model);
    list << StudySetting{QStringLiteral("Models"),
                         models.isEmpty() ? QStringLiteral("none (the analysis alone)")
                                          : models.join(QStringLiteral(", "))};
    // When an analysis ran, the dose row adds that a subject's own dose column overrides this
    // value within the analysis.
    const QString dose = request.dose ? QString::number(*request.dose, 'g', 6) : QStringLiteral("none given");
    list << StudySetting{QStringLiteral("Dose"),
                         request.nca ? dose + QStringLiteral(" (a subject's dose column wins, in the analysis)")
                                     : dose};
    // The start row is appended once for each model with four parameters, so it appears only when
    // such a model is fitted.
    for (const FitModel* model : request.models)
        if (model->parameterCount == 4)
            list << StudySetting{QStringLiteral("Start of the two-compartment fit"), numberList(request.start)};
    // Weighting is described only when a model is fitted. Any name other than uniform and 1/yhat2,
    // that is 1/y or 1/y2, is shown as weighted from the measured concentrations.
    if (!request.models.isEmpty())
        list << StudySetting{QStringLiteral("Weighting"),
                             request.weighting == QLatin1String("uniform")
                                 ? QStringLiteral("none (ordinary least squares)")
                                 : request.weighting == QLatin1String("1/yhat2")
                                 ? QStringLiteral("1/yhat2 (iteratively reweighted from the predictions)")
                                 : request.weighting + QStringLiteral(" (from the measured concentrations)")};
    if (request.nca) {
        const nca::NcaSettings& s = request.nca->settings;
        list << StudySetting{QStringLiteral("Route of the analysis"), routeText(s)};
        list << StudySetting{QStringLiteral("AUC method"),
                             s.aucMethod == nca::AucMethod::Linear ? QStringLiteral("linear trapezoids")
                                                                   : QStringLiteral("linear up, logarithmic down")};
        // A positive point count means a fixed number of last points; zero or less means the
        // best-fit selection.
        list << StudySetting{QStringLiteral("λz"),
                             s.lambdaZPoints > 0 ? QStringLiteral("the last %1 points above 0").arg(s.lambdaZPoints)
                                                 : QStringLiteral("the best fit (a lambda_z column wins)")};
    }
    return list;
}

// A path relative to the study report's folder as a link: each part percent-encoded.
QString relativeLink(const QString& reportPath, const QString& target)
{
    // Both paths are made absolute first, so the link is right whatever the current folder is.
    // Report out/r.html and target out/reports/a b.html give reports/a b.html, encoded as
    // reports/a%20b.html with the slashes kept.
    const QString relative
        = QDir(QFileInfo(reportPath).absolutePath()).relativeFilePath(QFileInfo(target).absoluteFilePath());
    return QString::fromLatin1(QUrl::toPercentEncoding(relative, "/"));
}

// Capitalises the first character and adds a full stop when one is missing: "too few samples"
// becomes "Too few samples.".
QString sentence(QString text)
{
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    if (!text.endsWith(QLatin1Char('.')))
        text += QLatin1Char('.');
    return text;
}

// The link is set only when the row wrote a report. A row without statistics returns early,
// carrying only the model, status and link, with fitted left false.
ModelFit modelFit(const StudyReportRequest& request, const SummaryRow& row)
{
    ModelFit fit;
    fit.model = row.model;
    fit.status = plainStatus(row);
    if (!row.report.isEmpty())
        fit.reportLink = relativeLink(request.path, QDir(request.reportsFolder).filePath(row.report));
    if (!row.statistics)
        return fit;
    const FitStatistics& s = *row.statistics;
    fit.fitted = true;
    fit.parameters = s.parameters;
    fit.standardErrors = s.standardErrors;
    fit.cvPercent = s.cvPercent;
    fit.lower95 = s.lower95;
    fit.upper95 = s.upper95;
    fit.rss = s.rss;
    fit.aic = s.aic;
    fit.aicc = s.aicc;
    fit.bic = s.bic;
    fit.halfLives = s.halfLives;
    fit.halfLifeErrors = s.halfLifeErrors;
    fit.auc = s.auc;
    fit.aucSe = s.aucSe;
    fit.clearance = s.clearance;
    fit.fTest = row.fTest;
    return fit;
}

// Values follow the order of parameterColumns(route), so the report lists the route's parameters
// in the same column order. The terminal regression is attached only when the result has one.
NcaSubject ncaSubject(const nca::NcaResult& result, nca::Route route)
{
    NcaSubject subject;
    for (const nca::ParameterColumn& column : nca::parameterColumns(route))
        subject.values << NcaValue{column.code, column.name, result.values[column.parameter]};
    subject.status = result.status();
    subject.method = result.method;
    if (result.terminal)
        subject.lambdaZ = TerminalRegression{result.terminal->times, result.terminal->concentrations,
                                             result.terminal->line.intercept, result.terminal->line.slope};
    return subject;
}

} // namespace

// Scans argv by hand because no Qt application exists yet to parse it; both the bare flag and the
// "=" form count. The platform variable has to be set before QApplication is constructed, since
// that is when the platform plugin is loaded.
std::unique_ptr<QCoreApplication> batchApplication(int& argc, char** argv)
{
    bool report = false;
    for (int i = 1; i < argc; ++i)
        report = report || std::strcmp(argv[i], "--study-report") == 0
            || std::strncmp(argv[i], "--study-report=", std::strlen("--study-report=")) == 0;
    if (!report)
        return std::make_unique<QCoreApplication>(argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen"); // whatever the session has: the report draws on no display
    return std::make_unique<QApplication>(argc, argv);
}

// Compares absolute paths, so a relative spelling and an absolute spelling of the same file clash.
// Empty outputs are skipped, and an empty report path never clashes.
QString studyReportClash(const QString& report, const QStringList& otherOutputs)
{
    if (report.isEmpty())
        return QString();
    for (const QString& other : otherOutputs)
        if (!other.isEmpty() && QFileInfo(other).absoluteFilePath() == QFileInfo(report).absoluteFilePath())
            return QStringLiteral("--study-report %1 is another output of the run; it needs a file of its own")
                .arg(report);
    return QString();
}

// Without statistics, the convergence-failure status gets a fixed sentence and any other status is
// made into a sentence after "No fit: ". With statistics, the non-empty decline and precision
// problems are joined with "; " after "Fitted; ".
QString plainStatus(const SummaryRow& row)
{
    if (!row.statistics)
        return row.status == convergenceUnreachable
            ? QStringLiteral("No fit: the fit did not converge to an acceptable optimum.")
            : QStringLiteral("No fit: ") + sentence(row.status);
    QStringList problems;
    for (const QString& problem : {row.statistics->declineProblem, row.statistics->precisionProblem})
        if (!problem.isEmpty())
            problems << problem;
    return problems.isEmpty() ? QStringLiteral("Fitted.") : QStringLiteral("Fitted; ") + sentence(problems.join("; "));
}

SubjectInput studyReportSubject(const StudyReportRequest& request, const Subject& subject,
                                const QVector<SummaryRow>& rows, const std::optional<nca::NcaResult>& nca)
{
    SubjectInput input;
    input.name = subject.name;
    input.times = subject.times;
    input.concentrations = subject.concentrations;
    input.dose = request.dose;
    for (const SummaryRow& row : rows) {
        input.fits << modelFit(request, row);
        // The preferred model and its reason come from the last row that carries either one; later
        // rows overwrite earlier ones.
        if (!row.preferred.isEmpty() || !row.preferredReason.isEmpty()) {
            input.preferredModel = row.preferred;
            input.preferredReason = row.preferredReason;
        }
    }
    // Both are needed, because the request's settings supply the route that chooses which
    // parameter columns are listed.
    if (nca && request.nca)
        input.nca = ncaSubject(*nca, request.nca->settings.route);
    return input;
}

StudyReportFile::StudyReportFile(const StudyReportRequest& reportRequest)
    : request(reportRequest)
    , file(reportRequest.path)
{
    input.studyFile = request.studyFile;
    // The date is taken when the object is built, not when commit writes the page.
    input.date = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    input.programVersion
        = QCoreApplication::applicationName() + QLatin1Char(' ') + QCoreApplication::applicationVersion();
    input.settings = settings(request);
    input.timeUnit = request.timeUnit;
    input.concentrationUnit = request.concentrationUnit;
    for (const FitModel* model : request.models)
        input.models << ReportModel{model->id, modelTitle(*model), model->parameterCount};
    input.ncaRan = request.nca.has_value();
}

QString StudyReportFile::open()
{
    return file.open() ? QString() : file.problem();
}

void StudyReportFile::add(const Subject& subject, const QVector<SummaryRow>& rows,
                          const std::optional<nca::NcaResult>& nca)
{
    // Subjects stay in memory in the order added and are written together at commit.
    input.subjects << studyReportSubject(request, subject, rows, nca);
}

QString StudyReportFile::commit()
{
    // When the write fails, commit is not attempted and the file's problem is returned.
    if (!file.write(studyReportHtml(input)) || !file.commit())
        return file.problem();
    return QString();
}
