// zelkora-batch: fits every subject of a study with the desktop program's engine and writes a
// summary with the precision of each parameter and a model choice, and with --nca a
// noncompartmental analysis of every subject.
#include "batch/modelchoice.h"
#include "batch/ncaoptions.h"
#include "batch/ncatables.h"
#include "batch/optimality.h"
#include "batch/outputfile.h"
#include "batch/reportnames.h"
#include "batch/statistics.h"
#include "batch/study.h"
#include "batch/studyreportinput.h"
#include "batch/summary.h"
#include "batch/weighting.h"
#include "fitting/curvefitter.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTextStream>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Exit statuses, as --help states them.
enum ExitStatus { Success = 0, UsageOrInputError = 2, FitModuleUnavailable = 3, OutputUnwritable = 4 };

// Given to the parser as its application description, so --help prints it above the list of
// options; the exit statuses it names are the values of ExitStatus.
const char* const helpText = R"(Fits every subject of a study with one or both compartment models and writes a
summary (CSV, one row per subject and model) with standard errors, 95 % limits,
AIC, AICc, BIC, half-lives, AUC and, with both models, the F test of two against
one compartment.

Each accepted fit is certified: the certified column says yes when no curve with
the same number of phases, amplitudes >= 0 and rates in the box the fit searches
(0.01/span to 30/first positive time, widened to the fit's rates) has a residual
sum below (1 - epsilon) times the fit's; the certificate column gives epsilon and
the box, or how far the bound got (at most 50,000 cells a fit) and why not.

FILE.csv is UTF-8 text with a header line. Long format: columns subject (or id),
time and conc (or concentration), in any order; or two columns, time and
concentration, of one subject. Fields may be quoted ("a ""b"", c"), each within
its line. Rows with an empty time or concentration are skipped; any other cell
that is not a finite number stops the run. A study has at most 10,000,000
samples, 100,000 subjects, lines of 1 MiB and subject names of 1,000 characters.

The summary and each report are written whole or not at all; neither may be the
study itself. Text cells that would start a spreadsheet formula (= + - @) begin
with an apostrophe.

--nca FILE (or --nca-long FILE) also writes a noncompartmental analysis of each
subject (CSV, parameters by their CDISC PPTESTCD codes); --model none writes it
alone. It reads a concentration BLQ as 0, and optional study columns dose (per
subject, over --dose) and lambda_z (1 marks a point of the terminal phase).

--study-report FILE.html also writes one HTML page of the whole study: the
options, a table per model and for the analysis (n, mean, SD, CV %, geometric
mean and CV %, median, minimum, maximum), and per subject a semi-logarithmic
plot of the concentrations with the fitted curves (and the lambda z points and
line with --nca), a residual plot, the parameters with their precision and
pharmacokinetic names, and the model chosen. --time-unit and --conc-unit name
the units on its axes and in its tables.

Exit status: 0 when every fit ran (a fit that ends in a message is a row with
that message), 2 for a usage or input error (nothing is written), 3 when the fit
module cannot be loaded, 4 when the summary, a report or an analysis table cannot
be written.)";

// What parseOptions settles from the command line; main reads it only through a Request whose
// options are set, and an empty path means the option was not given.
struct Options
{
    QString file;
    QString delimiter;
    // Points into the list fitModels() returns, in that list's order and not the order the user
    // named them.
    QVector<const FitModel*> models; // in the table's order
    // Unset without --dose; main then passes -1 to the fitter.
    Figure dose;
    // Four values, used only for a model with four parameters; other models start from their own
    // defaultStart.
    QVector<double> start = defaultStart(twoCompartmentModel());
    // The folder for per-subject reports; empty writes none.
    QString reports;
    QString output;
    // Reset by --no-certificate, which skips certifyOptima in every batch.
    std::optional<double> epsilon = 1e-3; // none: no certificates
    Weighting weighting = Weighting::Uniform;
    // Set only when --nca or --nca-long is given.
    std::optional<NcaOptions> nca;
    QString studyReport;
    QString timeUnit, concentrationUnit;
};

// Cells a certificate may bound, at most: about 0.5 s for the hardest fits.
constexpr long certificateCells = 50000;

// What the command line asks for: a run with these options, or an end at once (help, version
// or a usage error) with its status and what to print.
struct Request
{
    // Empty when the run ends at once; output and error then say what to print.
    std::optional<Options> options;
    int exitStatus = Success;
    QString output; // for standard output
    QString error; // for standard error, one line
};

// Prints why the run cannot go on; returns the status it ends with.
int stop(int status, const QString& message)
{
    // Every message gets the program's name as a prefix and ends the line.
    std::fprintf(stderr, "zelkora-batch: %s\n", qPrintable(message));
    return status;
}

// Returns at the first problem, so a usage error names a single option. Help and version are
// answered before the positional argument is checked, so --help works without a study file.
Request parseOptions(const QCoreApplication& application)
{
    const auto usageError = [](const QString& message) {
        return Request{std::nullopt, UsageOrInputError, {}, message};
    };
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromUtf8(helpText));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument("FILE.csv", "The study.");
    // model and weight have defaults, so value() returns "both" or "uniform" when they are unset
    // and their checks below always run.
    parser.addOptions({
        {"model", "Fit one, two or both models, or the models named (default both), or none.",
         "one|two|both|NAMES|none", "both"},
        {"dose", "The administered dose (> 0), for the clearance (default: none).", "D"},
        {"start", "Start of the two-compartment fit (default 1,0.1,1,0.1).", "P1,P2,P3,P4"},
        {"delimiter", "Field delimiter: comma, semicolon or tab (default: detected).", "D"},
        {"reports", "Also write each subject's HTML report per model into DIR (file names in the report column).",
         "DIR"},
        {"output", "Write the summary to FILE (default: standard output).", "FILE"},
        {"epsilon", "Certify each fit to within a share E of its residual sum (0 < E < 1, default 0.001).", "E"},
        {"no-certificate", "Do not certify the fits (the certified and certificate columns stay empty)."},
        {"weight",
         "Weights of the fits: uniform (default), 1/y, 1/y2 (from the concentrations) or 1/yhat2 (from the "
         "predictions, by iterative reweighting).",
         "W", "uniform"},
        {"study-report", "Also write the study report, one HTML page with plots, to FILE.html.", "FILE.html"},
        {"time-unit", "The unit of the times, for the study report (default: none named).", "UNIT"},
        {"conc-unit", "The unit of the concentrations, for the study report (default: none named).", "UNIT"},
    });
    // The analysis options go on the same parser so that one parse() sees them all; ncaRequest
    // reads them afterwards.
    addNcaOptions(parser);
    // Fails on an unknown option or an option missing its value.
    if (!parser.parse(application.arguments()))
        return usageError(parser.errorText());
    if (parser.isSet("help"))
        return {std::nullopt, Success, parser.helpText(), {}};
    if (parser.isSet("version"))
        return {std::nullopt, Success, "zelkora-batch " + QCoreApplication::applicationVersion() + '\n', {}};
    Options options;
    if (parser.positionalArguments().size() != 1)
        return usageError("expected one study file (see --help)");
    options.file = parser.positionalArguments().first();
    const QString model = parser.value("model");
    // Short names expand to model ids; any other value is passed through as a comma-separated list
    // of ids, e.g. "two" becomes "two_compartment".
    const QMap<QString, QString> shortNames{
        {"one", "one_compartment"}, {"two", "two_compartment"}, {"both", "one_compartment,two_compartment"}};
    QStringList modelNames;
    // Only for the error message below.
    for (const FitModel& known : fitModels())
        modelNames << known.id;
    // Fitted in the table's order: each model is compared with the one before it.
    const QStringList chosen = model == "none" ? QStringList() : shortNames.value(model, model).split(',');
    // Iterating the known models, not the chosen names, keeps the table's order and drops names
    // that match no model.
    for (const FitModel& known : fitModels())
        if (chosen.contains(known.id))
            options.models << &known;
    // A count mismatch catches unknown names and duplicates: "one,one" gives two names but one
    // model, and an empty value splits into one empty name and no model. "none" gives zero of each
    // and passes.
    if (options.models.size() != chosen.size())
        return usageError("--model is one, two or both, or model names separated by commas (" + modelNames.join(", ")
                          + "), not '" + model + "'");
    if (parser.isSet("dose")) {
        bool ok = false;
        const double dose = parser.value("dose").toDouble(&ok);
        // Rejects text that is not a number, infinities, NaN, zero and negatives.
        if (!ok || !std::isfinite(dose) || dose <= 0)
            return usageError("--dose is a positive number, not '" + parser.value("dose") + "'");
        options.dose = dose;
    }
    if (parser.isSet("start")) {
        const QStringList values = parser.value("start").split(',');
        // The given values replace the default rather than adding to it.
        options.start.clear();
        for (const QString& value : values) {
            bool ok = false;
            options.start << value.trimmed().toDouble(&ok);
            if (!ok || !std::isfinite(options.start.last()))
                options.start.clear();
        }
        // Exactly four values are required; "1,0.1,1" is a usage error.
        if (options.start.size() != 4)
            return usageError("--start takes four numbers P1,P2,P3,P4, not '" + parser.value("start") + "'");
    }
    if (parser.isSet("delimiter")) {
        const QString given = parser.value("delimiter");
        // Accepts the characters themselves or their names; "\\t" is the two characters a user
        // types for a tab in a shell.
        const QMap<QString, QString> known{{",", ","},   {"comma", ","}, {";", ";"},   {"semicolon", ";"},
                                           {"\t", "\t"}, {"\\t", "\t"},  {"tab", "\t"}};
        if (!known.contains(given))
            return usageError("--delimiter is comma, semicolon or tab, not '" + given + "'");
        options.delimiter = known.value(given);
    }
    if (parser.isSet("epsilon")) {
        bool ok = false;
        const double epsilon = parser.value("epsilon").toDouble(&ok);
        // Written as a negated range so that NaN, for which both comparisons are false, is
        // rejected too.
        if (!ok || !(epsilon > 0 && epsilon < 1))
            return usageError("--epsilon is a number between 0 and 1, not '" + parser.value("epsilon") + "'");
        options.epsilon = epsilon;
    }
    if (parser.isSet("no-certificate")) {
        if (parser.isSet("epsilon"))
            return usageError("--epsilon and --no-certificate exclude each other");
        // No epsilon means no certificates: the certified and certificate columns stay empty.
        options.epsilon.reset();
    }
    // weightingNamed returns nothing for an unknown name; the default "uniform" always has a value
    // to look up.
    if (const auto weighting = weightingNamed(parser.value("weight")))
        options.weighting = *weighting;
    else
        return usageError("--weight is uniform, 1/y, 1/y2 or 1/yhat2, not '" + parser.value("weight") + "'");
    options.reports = parser.value("reports");
    options.output = parser.value("output");
    const NcaRequest nca = ncaRequest(parser);
    if (!nca.error.isEmpty())
        return usageError(nca.error);
    options.nca = nca.options;
    options.studyReport = parser.value("study-report");
    options.timeUnit = parser.value("time-unit");
    options.concentrationUnit = parser.value("conc-unit");
    // Catches an option given with an empty value, which isSet reports but which names no file.
    if (parser.isSet("study-report") && options.studyReport.isEmpty())
        return usageError("--study-report takes a file name");
    // The units are used only by the study report, so without one they are an error rather than
    // silently ignored.
    for (const char* unit : {"time-unit", "conc-unit"})
        if (parser.isSet(unit) && options.studyReport.isEmpty())
            return usageError(
                QStringLiteral("--%1 is an option of the study report; give --study-report too").arg(unit));
    // A non-empty result is the problem found between the study report's path and the other
    // outputs.
    if (const QString clash = studyReportClash(options.studyReport,
                                               {options.output, nca.options ? nca.options->table : QString(),
                                                nca.options ? nca.options->longTable : QString()});
        !clash.isEmpty())
        return usageError(clash);
    // With no model and no analysis there would be nothing to write.
    if (options.models.isEmpty() && !options.nca)
        return usageError("--model none fits nothing; give --nca or --nca-long for the analysis alone");
    if (options.models.isEmpty() && (!options.output.isEmpty() || !options.reports.isEmpty()))
        return usageError("--model none writes no summary and no reports; --output and --reports are for fits");
    return {options, Success, {}, {}};
}

// A file's identity (device and inode), or nothing when it does not exist.
std::optional<std::pair<dev_t, ino_t>> identity(const QString& path)
{
    struct stat status;
    // A path that does not exist yet gives nothing, which never equals the study's identity, so a
    // new output file passes the check.
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    return std::make_pair(status.st_dev, status.st_ino);
}

// Writes all of data to the descriptor; returns 0, or the errno of the write that failed.
int writeAll(int descriptor, const QByteArray& data)
{
    qint64 written = 0;
    while (written < data.size()) {
        const ssize_t count = ::write(descriptor, data.constData() + written, size_t(data.size() - written));
        // A write interrupted by a signal is simply retried.
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return errno;
        written += count;
    }
    return 0;
}

// Writes a whole file beside its target and renames it into place; returns why it could not.
QString saveFile(const QString& path, const QByteArray& contents)
{
    // QSaveFile writes to a temporary file and renames it onto path only at commit(). A short
    // write or failed open returns before commit, and the temporary file is discarded, so the
    // target is left untouched.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size() || !file.commit())
        return QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
    return QString();
}

// Redraws one line on standard error with "\r". With 10 of 40 subjects done, 40 * 10 / 40 = 10 of
// the 40 cells are '#'. It is only called when there are more than five subjects, so total is
// never zero.
void showProgress(int done, int total)
{
    const int width = 40;
    const int filled = width * done / total;
    std::fprintf(stderr, "\r[%s%s] %d/%d", QByteArray(filled, '#').constData(),
                 QByteArray(width - filled, ' ').constData(), done, total);
    if (done == total)
        std::fprintf(stderr, "\n");
}

} // namespace

// Every check that ends with status 2 runs before any file or folder is created, so a usage or
// input error writes nothing. Outputs are opened before fitting and committed only after the last
// subject.
int main(int argc, char* argv[])
{
    // A reader that goes away (| head) makes a write fail with EPIPE instead of ending the
    // process, so that the run ends at that write with its own status.
    std::signal(SIGPIPE, SIG_IGN);
    const std::unique_ptr<QCoreApplication> application = batchApplication(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zelkora-batch"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ZELKORA_VERSION));
    const Request request = parseOptions(*application);
    // Help, version or a usage error: help and version print their text, and an error prints only
    // its message.
    if (!request.options) {
        std::printf("%s", qPrintable(request.output));
        return request.error.isEmpty() ? request.exitStatus : stop(request.exitStatus, request.error);
    }
    const Options& options = *request.options;

    // The analysis asks for a reading that also takes the NCA columns (dose, lambda_z and BLQ
    // concentrations).
    const StudyReading study
        = readStudy(options.file, options.delimiter, {}, options.nca ? StudyUse::Nca : StudyUse::Fit);
    if (!study.error.isEmpty())
        return stop(UsageOrInputError, study.error);

    // Nothing the run writes may replace the study: not the summary, not a report.
    const auto input = identity(options.file);
    if (!options.output.isEmpty() && input && identity(options.output) == input)
        return stop(UsageOrInputError,
                    "--output " + options.output + " is the study " + options.file + "; the summary never replaces it");
    if (options.nca)
        for (const QString& table : {options.nca->table, options.nca->longTable})
            if (!table.isEmpty() && input && identity(table) == input)
                return stop(UsageOrInputError, "the analysis " + table + " would replace the study " + options.file);
    if (!options.studyReport.isEmpty() && input && identity(options.studyReport) == input)
        return stop(UsageOrInputError,
                    "the study report " + options.studyReport + " would replace the study " + options.file);
    QStringList names;
    for (const Subject& subject : study.subjects)
        names << subject.name;
    // One stem per subject, indexed like study.subjects, so reportName(i, ...) is subject i's
    // file.
    const QStringList stems = reportStems(names);
    const auto reportName
        = [&](int subject, const FitModel& model) { return stems[subject] + '_' + model.id + ".html"; };
    // Every report path is checked before any report is written, so a clash stops the run with
    // nothing on disk.
    if (!options.reports.isEmpty())
        for (int i = 0; i < stems.size(); ++i)
            for (const FitModel* model : options.models) {
                const QString path = QDir(options.reports).filePath(reportName(i, *model));
                if (input && identity(path) == input)
                    return stop(UsageOrInputError, "the report " + path + " would replace the study " + options.file);
                if (const QString clash = studyReportClash(options.studyReport, {path}); !clash.isEmpty())
                    return stop(UsageOrInputError, clash);
            }

    CurveFitter fitter;
    // The Python fit module is loaded only when a model is fitted, so --model none runs without
    // it.
    const QString unavailable = options.models.isEmpty()
        ? QString()
        : fitter.pythonInterpreter().loadModule(QStringLiteral("."), QStringLiteral("fit"));
    if (!unavailable.isEmpty())
        return stop(FitModuleUnavailable, unavailable);
    std::signal(SIGPIPE, SIG_IGN); // whatever the interpreter's start made of it
    fitter.setDose(options.dose.value_or(-1.0)); // -1: no dose, as the desktop program without one
    // Only the first four values are passed; the list always holds exactly four.
    fitter.setP1(options.start[0]);
    fitter.setP2(options.start[1]);
    fitter.setP3(options.start[2]);
    fitter.setP4(options.start[3]);

    // The folder is created only after all the usage checks have passed.
    if (!options.reports.isEmpty() && !QDir().mkpath(options.reports))
        return stop(OutputUnwritable, "cannot make the reports folder " + options.reports);
    // The summary goes to standard output as it grows, or to a file that replaces --output
    // only when it is complete; but a device or pipe named as --output (/dev/null, a FIFO) is
    // written as it grows, never replaced by a regular file.
    OutputFile summaryFile(options.output);
    if (!options.output.isEmpty() && !summaryFile.open())
        return stop(OutputUnwritable, summaryFile.problem());
    // Returns 0 or an errno value. A write to the output file reports only success or failure, so
    // its failure is given as EIO and described by summaryFile.problem().
    const auto writeSummary = [&](const QString& text) {
        const QByteArray bytes = text.toUtf8();
        if (!options.output.isEmpty())
            return summaryFile.write(bytes) ? 0 : EIO;
        return writeAll(STDOUT_FILENO, bytes);
    };
    // A failed write of the summary ends the run; a reader that went away (EPIPE) is told nothing.
    const auto writeFailure = [&](int problem) {
        // Status 4 with no message: the reader has gone, and the output has already stopped
        // mattering to it.
        if (problem == EPIPE)
            return int(OutputUnwritable);
        return stop(
            OutputUnwritable,
            options.output.isEmpty()
                ? QStringLiteral("cannot write the summary: %1").arg(QString::fromLocal8Bit(std::strerror(problem)))
                : summaryFile.problem());
    };
    std::optional<NcaTables> nca;
    // The analysis tables and the study report are opened before any fitting, so an unwritable
    // path stops the run before the slow part begins.
    if (options.nca) {
        nca.emplace(*options.nca, options.dose);
        if (const QString problem = nca->open(); !problem.isEmpty())
            return stop(OutputUnwritable, problem);
    }
    std::optional<StudyReportFile> studyReport;
    if (!options.studyReport.isEmpty()) {
        studyReport.emplace(StudyReportRequest{options.studyReport, options.file, options.models, options.dose,
                                               options.start, options.nca, options.reports, options.timeUnit,
                                               options.concentrationUnit, weightingName(options.weighting)});
        if (const QString problem = studyReport->open(); !problem.isEmpty())
            return stop(OutputUnwritable, problem);
    }
    // With --model none no summary is written, not even its header; 0 skips the failure branch.
    if (const int problem = options.models.isEmpty() ? 0 : writeSummary(summaryHeader() + '\n'))
        return writeFailure(problem);

    QString reportProblem; // the first report that could not be written; no report is written after it
    // The bar is drawn only on a terminal, and only when there are enough subjects for it to help.
    const bool progress = isatty(STDERR_FILENO) && study.subjects.size() > 5;
    // hardware_concurrency() may return 0 when it cannot tell; the max keeps at least one thread.
    const int threads = int(std::max(1u, std::thread::hardware_concurrency()));
    // Subjects are fitted in order and their fits certified a batch at a time on every core.
    constexpr int batchSubjects = 32;
    // The rows of the current batch only, cleared each time they are written.
    QVector<SummaryRow> rows;
    // Gathers the rows that have statistics and certifies them in one parallel call, then maps
    // each result back by index. With rows 0 to 3 where row 1 has no statistics, claimed is {0, 2,
    // 3} and results[1] goes to rows[2]. Lines are written in row order and the batch is emptied.
    const auto certifyAndWrite = [&] {
        if (options.epsilon) {
            QVector<OptimalityClaim> claims;
            QVector<int> claimed;
            for (int i = 0; i < rows.size(); ++i)
                if (rows[i].statistics) {
                    claims << OptimalityClaim{rows[i].statistics->parameters, rows[i].times, rows[i].concentrations,
                                              rows[i].weights, rows[i].statistics->rss};
                    claimed << i;
                }
            const QVector<Optimality> results = certifyOptima(claims, *options.epsilon, certificateCells, threads);
            for (int c = 0; c < claimed.size(); ++c)
                rows[claimed[c]].optimality = results[c];
        }
        QString lines;
        for (const SummaryRow& row : rows)
            lines += summaryLine(row) + '\n';
        rows.clear();
        return writeSummary(lines);
    };
    // Subjects are processed in the study's order, so the summary rows follow the study.
    for (int index = 0; index < study.subjects.size(); ++index) {
        const Subject& subject = study.subjects[index];
        // The models are bolus curves: c(0) is C0, which a pre-dose sample does not measure.
        QVector<double> times, concentrations;
        // Only times above 0 are fitted; subject.times and subject.concentrations are parallel
        // lists.
        for (int i = 0; i < subject.times.size(); ++i)
            if (subject.times[i] > 0) {
                times << subject.times[i];
                concentrations << subject.concentrations[i];
            }
        // For 12 samples with one at time 0, preDose is 1.
        const int preDose = subject.times.size() - times.size();
        fitter.setSamples(times, concentrations);
        // Where this subject's rows begin in rows. It stays valid because rows is cleared only
        // after a whole subject has been added.
        const int first = rows.size();
        for (const FitModel* model : options.models) {
            // The --start values apply only to a model whose parameter count is the same as their
            // number.
            const QVector<double> start
                = model->parameterCount == options.start.size() ? options.start : defaultStart(*model);
            const WeightedFit fit = fitWithWeighting(fitter, *model, times, concentrations, options.weighting, start);
            const FitResult& result = fit.result;
            SummaryRow row;
            row.subject = subject.name;
            row.model = model->id;
            row.weighting = weightingName(options.weighting);
            // n counts the samples as the weighted fit returned them; the F test below needs both
            // fits to have the same n.
            row.n = fit.times.size();
            row.times = fit.times;
            row.concentrations = fit.concentrations;
            row.weights = fit.weights;
            // Once one report fails, no later report is attempted, and the failing row keeps an
            // empty report cell.
            if (!options.reports.isEmpty() && reportProblem.isEmpty()) {
                const QString name = reportName(index, *model);
                reportProblem
                    = saveFile(QDir(options.reports).filePath(name), fitter.report(*model, result).text.toUtf8());
                if (reportProblem.isEmpty())
                    row.report = name;
            }
            QStringList notes;
            if (preDose)
                notes << QStringLiteral("%1 at time <= 0 left out (a bolus curve starts at C0)")
                             .arg(preDose == 1 ? QStringLiteral("1 sample")
                                               : QStringLiteral("%1 samples").arg(preDose));
            if (!fit.note.isEmpty())
                notes << fit.note;
            // The status takes the first that applies: parameters the data cannot determine, then
            // a fit problem, then the fitted statistics, then the fitter's own message.
            const QString undetermined = identifiabilityProblem(model->parameterCount, fit.times, fit.concentrations);
            if (!undetermined.isEmpty()) {
                row.status = undetermined;
            } else if (!fit.problem.isEmpty()) {
                row.status = fit.problem;
            } else if (result.fitted()) {
                row.statistics
                    = fitStatistics(result.parameters, fit.times, fit.concentrations, fit.weights, options.dose);
                row.status = fitStatus(*row.statistics);
                // Dropping the statistics leaves the row without a certificate or an F test, and
                // chooseModel then treats the fit as missing.
                if (!row.statistics->identifiabilityProblem.isEmpty()) {
                    row.status = row.statistics->identifiabilityProblem;
                    row.statistics.reset();
                }
            } else {
                row.status = CurveFitter::reportMessage(*model, result);
            }
            // The notes are added after whatever status was chosen, so they appear even on failed
            // fits.
            if (!notes.isEmpty())
                row.status += QStringLiteral("; ") + notes.join(QStringLiteral("; "));
            // A model against the smaller one before it, which it contains.
            if (rows.size() > first) {
                // The previous model of the same subject, because models are fitted in the table's
                // order.
                const SummaryRow& smaller = rows.last();
                // The F test needs both fits to have statistics and the same number of samples.
                if (smaller.statistics && row.statistics && smaller.n == row.n)
                    row.fTest = extraSumOfSquaresTest(*smaller.statistics, *row.statistics);
                const ModelChoice choice = chooseModel(smaller.model, smaller.statistics, row.model, row.statistics);
                row.preferred = choice.preferred;
                row.preferredReason = choice.reason;
            }
            rows << row;
        }
        // The analysis runs on the whole subject, including samples at time 0 or before.
        const auto analysis = nca ? std::optional(nca->add(subject)) : std::nullopt;
        if (studyReport)
            studyReport->add(subject, rows.mid(first), analysis);
        // Flushes every 32 subjects and after the last one: with 70 subjects, after the 32nd, 64th
        // and 70th.
        if ((index + 1) % batchSubjects == 0 || index + 1 == study.subjects.size()) {
            if (const int problem = certifyAndWrite())
                return writeFailure(problem);
            if (progress)
                showProgress(index + 1, study.subjects.size());
        }
    }
    // The summary is committed first, then the tables and the study report, so a report failure is
    // reported last and the summary is already whole on disk.
    if (!options.output.isEmpty() && !summaryFile.commit())
        return stop(OutputUnwritable, summaryFile.problem());
    if (const QString problem = nca ? nca->commit() : QString(); !problem.isEmpty())
        return stop(OutputUnwritable, problem);
    if (const QString problem = studyReport ? studyReport->commit() : QString(); !problem.isEmpty())
        return stop(OutputUnwritable, problem);
    if (!reportProblem.isEmpty())
        return stop(OutputUnwritable, reportProblem + " (the summary is complete; later reports were not written)");
    return Success;
}
